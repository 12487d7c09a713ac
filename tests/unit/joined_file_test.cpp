// Whole runs against the in-memory host while other programs change what
// stands at the names: the joined file is only ever the one this run created,
// held by it, and nothing found in its place is written, cut or deleted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_platform.hpp"
#include "join/call_sites.hpp"
#include "program/program.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

using testing::Call;
using testing::FakeFile;
using testing::FakePlatform;

// The size is read before the string is moved from, because its length afterwards is unspecified.
// The file is its own (no link) and its serial stays 0 here; FakePlatform::put() is what numbers a
// file.
FakeFile file_of(std::string bytes) {
  FakeFile file;
  file.allocated = bytes.size();
  file.bytes = std::move(bytes);
  return file;
}

// An empty file that another run holds open.
FakeFile held_by_another_run() {
  FakeFile held;
  held.held_elsewhere = true;
  return held;
}

// No test here puts a file at the target, so the link dangles: a lookup that follows it finds
// nothing, although the name itself is taken.
FakeFile link_to_nothing_yet() {
  FakeFile link;
  link.link_to = "/ELSEWHERE/TARGET";
  return link;
}

// The place is four hex digits, compared as text. Tests compare the whole console with this where
// the error must be the only output, and only its end where other output may come first.
std::string report(const std::string& text, const std::string& place) {
  return "\r\n" + text + " in module SEAMVOL  at address 1000:" + place + "\r\n";
}

// Gives whole log lines in call order, so a test checks the number of opens and creations, their
// order, and the access and holding logged with them.
std::vector<std::string> opens_of(const FakePlatform& host, const std::string& name) {
  std::vector<std::string> opens;
  for (const std::string& line : host.log) {
    // The leading space keeps out names that merely end in this one; a longer name that begins
    // with it would still match.
    const bool names_it = line.find(" " + name) != std::string::npos;
    if (names_it && (line.starts_with("open ") || line.starts_with("create "))) {
      opens.push_back(line);
    }
  }
  return opens;
}

TEST(JoinedFileTest, IsHeldFromEachCreationAndNeverOpenedAgainByItsName) {
  FakePlatform host;
  host.add("DEMO.KR1", "one");
  EXPECT_EQ(run_program(host), 0);
  // The first creation is the probe's, deleted again; the second is the joined file. An "open"
  // line for the name would make the list longer and fail the comparison.
  EXPECT_EQ(opens_of(host, "DEMO.KRZ"),
            (std::vector<std::string>{"create DEMO.KRZ held", "create DEMO.KRZ held"}));
  EXPECT_EQ(opens_of(host, "DEMO.KR1"), (std::vector<std::string>{"open rw DEMO.KR1"}));
  EXPECT_EQ(host.bytes("DEMO.KRZ"), "one");
}

// A row's number is the expected exit code and also selects the message: 70 gives "Permission
// denied", any other number "Path/File access error".
struct ReplacedCase {
  const char* what;
  Call after;
  int occurrence;
  FakeFile found;
  int number;
  std::string place;
};

class ReplacedJoinedFileTest : public ::testing::TestWithParam<ReplacedCase> {};

TEST_P(ReplacedJoinedFileTest, EndsTheRunAndLeavesWhatWasFoundAsItWas) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(40000, 'p'));
  // With Call::remove and occurrence 1, the name is taken right after the probe deletes its own
  // file, before the run creates the joined one.
  host.replace_after(GetParam().after, "DEMO.KRZ", GetParam().found, GetParam().occurrence);
  EXPECT_EQ(run_program(host), GetParam().number);
  const std::string text = GetParam().number == 70 ? "Permission denied" : "Path/File access error";
  EXPECT_TRUE(host.console.ends_with(report(text, GetParam().place))) << host.console;
  ASSERT_TRUE(host.has("DEMO.KRZ"));
  EXPECT_EQ(host.bytes("DEMO.KRZ"), GetParam().found.bytes);
  // The link row has no bytes, so the comparison above would also pass for a plain empty file; the
  // link's target tells them apart.
  EXPECT_EQ(host.files.at(FakePlatform::path("DEMO.KRZ")).link_to, GetParam().found.link_to);
  EXPECT_EQ(host.bytes("DEMO.KR1"), std::string(40000, 'p'));
  // Counts writes to every file, not just DEMO.KRZ, so a write that reached a link's target under
  // another name would fail here too.
  EXPECT_EQ(std::count_if(host.log.begin(), host.log.end(),
                          [](const std::string& line) { return line.starts_with("write "); }),
            0);
  EXPECT_EQ(host.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplacedJoinedFileTest,
    ::testing::Values(ReplacedCase{"a link put there after the probe deleted the name",
                                   Call::remove, 1, link_to_nothing_yet(), 75, "0053"},
                      ReplacedCase{"a file with content put there after the probe deleted the name",
                                   Call::remove, 1, file_of(std::string(1000, 'x')), 75, "0053"},
                      ReplacedCase{"an empty file put there after the probe deleted the name",
                                   Call::remove, 1, file_of(""), 75, "0053"}),
    testing::RowName{});

// Holds the site instead of a ready offset: the test asks place_of() for the place of that site's
// open step.
struct ReplacedPartCase {
  const char* what;
  std::string part;
  FakeFile found;
  Site site;
};

class ReplacedPartTest : public ::testing::TestWithParam<ReplacedPartCase> {};

// Whatever takes a part's name between the look at it and its open, a link
// to a file the user never named among them, is not what was looked at:
// nothing of it reaches the joined file.
TEST_P(ReplacedPartTest, IsRefusedAtItsOpenAndNothingOfItIsJoined) {
  FakePlatform host;
  host.add("DEMO.KR1", "part one");
  host.add("DEMO.KR2", std::string(40, '2'));
  host.add("SECRET", "not a part");
  // Acts after the first status of the part's path. A status of an open handle is a separate kind,
  // Call::status_of_open, and does not trigger it.
  host.replace_after(Call::status, GetParam().part, GetParam().found);
  EXPECT_EQ(run_program(host), 75);
  // Four hex digits and the terminating null fill the array exactly.
  char place[5];
  std::snprintf(place, sizeof place, "%04X", place_of(GetParam().site, Step::open).offset);
  EXPECT_TRUE(host.console.ends_with(report("Path/File access error", place))) << host.console;
  EXPECT_EQ(host.bytes("SECRET"), "not a part");
  EXPECT_EQ(host.files.at(FakePlatform::path(GetParam().part)).link_to, GetParam().found.link_to);
  // Part 1 is joined before part 2 is opened, so its "part one" remains when part 2 is refused;
  // when part 1 itself is refused, nothing is joined. A missing DEMO.KRZ counts as empty below.
  const std::string joined = GetParam().part == "DEMO.KR2" ? "part one" : "";
  EXPECT_EQ(host.has("DEMO.KRZ") ? host.bytes("DEMO.KRZ") : "", joined);
  EXPECT_EQ(host.open_handles(), 0);
}

// Unlike link_to_nothing_yet(), this leads to a file the test adds, so following it would succeed
// and yield readable bytes.
FakeFile link_to_secret() {
  FakeFile link;
  link.link_to = FakePlatform::path("SECRET");
  return link;
}

// The file saved over part 2 has 40 bytes, as the original does, so its length alone cannot give
// the replacement away.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplacedPartTest,
    ::testing::Values(ReplacedPartCase{"a link put at part 1", "DEMO.KR1", link_to_secret(),
                                       Site::probe_first_part},
                      ReplacedPartCase{"a link put at a later part", "DEMO.KR2", link_to_secret(),
                                       Site::probe_later_part},
                      ReplacedPartCase{"a file saved over a later part", "DEMO.KR2",
                                       file_of(std::string(40, 'x')), Site::probe_later_part}),
    testing::RowName{});

// The held file is empty, so only the hold sets it apart from a leftover empty one. Comparing the
// whole console shows that nothing was printed before the error.
TEST(HeldFileTest, AJoinedFileAnotherRunHoldsEndsThisRunAtItsProbeBeforeAnyPart) {
  FakePlatform host;
  host.add("DEMO.KR1", "one");
  host.put(FakePlatform::path("DEMO.KRZ"), held_by_another_run());
  EXPECT_EQ(run_program(host), 70);
  EXPECT_EQ(host.console, report("Permission denied", "0012"));
  EXPECT_TRUE(host.has("DEMO.KRZ"));
  EXPECT_TRUE(opens_of(host, "DEMO.KR1").empty());
}

// Part 1 is already joined when the run meets the held part, hence the "one" in DEMO.KRZ and the
// check of only the console's end.
TEST(HeldFileTest, AnEmptyPartAnotherRunHoldsIsNotDeleted) {
  FakePlatform host;
  host.add("DEMO.KR1", "one");
  host.put(FakePlatform::path("DEMO.KR2"), held_by_another_run());
  EXPECT_EQ(run_program(host), 70);
  EXPECT_TRUE(host.console.ends_with(report("Permission denied", "0087")));
  EXPECT_TRUE(host.has("DEMO.KR2"));
  EXPECT_EQ(host.bytes("DEMO.KRZ"), "one");
}

// A creation mask that takes the owner's write leaves the run's own files
// read-only: each is given its owner's read and write again as it is taken.
TEST(OwnerAccessTest, EveryFileTheRunCreatesIsGivenItsOwnersReadAndWrite) {
  FakePlatform host;
  host.mask_takes_owner_write = true;
  host.add("DEMO.KR1", "one");
  // The first 32 bytes of a later part do not reach the joined file, while part 1 is taken whole:
  // "one" and "two" give "onetwo".
  host.add("DEMO.KR2", std::string(32, 'h') + "two");
  EXPECT_EQ(run_program(host), 0) << host.console;
  EXPECT_EQ(host.bytes("DEMO.KRZ"), "onetwo");
  EXPECT_FALSE(host.files.at(FakePlatform::path("DEMO.KRZ")).read_only);
  // The probe's DEMO.KRZ and DEMO.KR3, deleted again, and the joined file.
  EXPECT_EQ(std::count_if(host.log.begin(), host.log.end(),
                          [](const std::string& line) { return line.starts_with("give-access "); }),
            3);
  EXPECT_FALSE(host.has("DEMO.KR3"));
}

// The counterpart of the test above: without the mask, created files are not read-only and the
// call is not made for any file.
TEST(OwnerAccessTest, AFileCreatedWithItsOwnersAccessIsLeftAsItIs) {
  FakePlatform host;
  host.add("DEMO.KR1", "one");
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.calls(Call::give_access), 0);
}

TEST(OwnerAccessTest, AccessThatCannotBeGivenEndsTheRunWhereTheCreatedFileIsTaken) {
  FakePlatform host;
  host.mask_takes_owner_write = true;
  host.add("DEMO.KR1", "one");
  // The first such call on DEMO.KRZ belongs to the probe's creation, so the run ends before part 1
  // is opened. The handle from that creation must still be closed.
  host.fail(Call::give_access, "DEMO.KRZ", platform::Fault::access_denied);
  EXPECT_EQ(run_program(host), 75);
  EXPECT_EQ(host.console, report("Path/File access error", "0014"));
  EXPECT_EQ(host.open_handles(), 0);
  EXPECT_TRUE(opens_of(host, "DEMO.KR1").empty());
}

}  // namespace
}  // namespace seamvol
