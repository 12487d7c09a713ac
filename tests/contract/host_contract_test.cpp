// What every host gives the program, case by case, run against the in-memory
// host of the unit tests and against the real host of this build alike. The
// program's rules are written once above the platform on the strength of
// these answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../unit/test_support.hpp"
#include "host_setup.hpp"
#include "subject.hpp"

namespace seamvol::contract {
namespace {

using platform::Access;
using platform::Fault;
using platform::Holding;
using platform::Links;

// Goes with GTEST_SKIP where make_link answers false. The skip leaves the test body at that point,
// so checks on plain files that stand before it have already counted.
constexpr const char* no_links = "links cannot be made on this host here";

// Holds a factory rather than a subject: SetUp calls it anew for each test, and the parameter
// itself stays a plain pair of pointers that GoogleTest can copy freely.
struct SubjectCase {
  const char* what;
  std::unique_ptr<Subject> (*make)();
};

// GoogleTest finds this by argument-dependent lookup and prints a parameter through it, where it
// would otherwise show the struct's raw bytes.
void PrintTo(const SubjectCase& subject, std::ostream* out) {
  *out << subject.what;
}

class HostContractTest : public ::testing::TestWithParam<SubjectCase> {
 protected:
  void SetUp() override { subject = GetParam().make(); }

  platform::Platform& host() { return subject->host(); }
  std::string path(const std::string& name) { return subject->path(name); }

  // Opens the entry for reading and writing, as the probe first tries.
  platform::File open(const std::string& name, Links links = Links::follow,
                      Holding holding = Holding::shared) {
    // A failed open is recorded but does not end the test: the ASSERT macros return without a
    // value, so a helper that gives back a File cannot use them. The caller then gets a default
    // File.
    const platform::Result<platform::Handle> opened =
        host().open(path(name), Access::read_write, links, holding);
    EXPECT_EQ(opened.fault, Fault::none) << name;
    return opened.ok() ? platform::File(host(), opened.value) : platform::File();
  }
  // Deletes the entry if it is the file its name leads to now, as a probe that
  // has just looked at it does.
  Fault remove(const std::string& name) {
    // The fault of the lookup is left unread, so what comes back is the answer of the deletion
    // itself. For a name that is not there the id is that of a default Status, and the deletion
    // has to say not_found by its own finding.
    return host().remove(path(name), host().status(path(name)).value.id);
  }
  platform::Status status(const std::string& name) {
    const platform::Result<platform::Status> found = host().status(path(name));
    EXPECT_EQ(found.fault, Fault::none) << name;
    return found.value;
  }
  std::string read(platform::Handle handle, std::int64_t position, std::size_t size,
                   Fault expected = Fault::none) {
    // The buffer starts at the full size and is cut to the count moved. Asking for 10 bytes of
    // "12345" thus gives a string of 5, not 5 characters and 5 zero bytes, and can be compared
    // directly.
    std::string bytes(size, '\0');
    const platform::Transfer moved =
        host().read_at(handle, position, std::as_writable_bytes(std::span(bytes)));
    EXPECT_EQ(moved.fault, expected);
    bytes.resize(moved.count);
    return bytes;
  }
  bool linked(const std::string& name, const std::string& target) {
    return subject->make_link(name, target);
  }

  // Outlives the locals of a test body, so a File declared there is destroyed while the host it
  // was given still exists.
  std::unique_ptr<Subject> subject;
};

TEST_P(HostContractTest, AMissingNameIsNotFoundInADirectoryThatIsThereAndAMissingPathElsewhere) {
  EXPECT_EQ(host().status(path("NOTHING")).fault, Fault::not_found);
  EXPECT_EQ(host().status(host().child(path("MISSING"), "NOTHING")).fault, Fault::path_not_found);
  const auto opened =
      host().open(path("NOTHING"), Access::read_only, Links::follow, Holding::shared);
  EXPECT_EQ(opened.fault, Fault::not_found);
  // FILE stands, but it is no directory. POSIX hosts have an error of their own for this, ENOTDIR,
  // which has to arrive here as path_not_found like a missing directory.
  subject->make_file("FILE", "x");
  EXPECT_EQ(host().status(host().child(path("FILE"), "NOTHING")).fault, Fault::path_not_found)
      << "no path leads through a file";
}

TEST_P(HostContractTest, SaysWhatStandsAtAName) {
  subject->make_file("PLAIN", "12345");
  subject->make_file("READONLY", "x", true);
  subject->make_directory("FOLDER");
  const platform::Status plain = status("PLAIN");
  EXPECT_EQ(plain.kind, platform::Kind::regular);
  EXPECT_EQ(plain.length, 5);
  EXPECT_FALSE(plain.read_only);
  EXPECT_FALSE(plain.hidden);
  EXPECT_TRUE(status("READONLY").read_only);
  EXPECT_EQ(status("FOLDER").kind, platform::Kind::directory);
}

TEST_P(HostContractTest, ACreationIsExclusiveAndGivesTheEmptyFileItMadeOpen) {
  const platform::Result<platform::Handle> created = host().create(path("NEW"), Holding::shared);
  ASSERT_EQ(created.fault, Fault::none);
  // The File owns the handle from here on. The ASSERT before it ends the test on a failed
  // creation, so no invalid handle is ever wrapped.
  platform::File file(host(), created.value);
  const platform::Status made = status("NEW");
  EXPECT_EQ(host().status(file.handle()).value.id, made.id);
  EXPECT_EQ(made.length, 0);
  EXPECT_FALSE(made.read_only);
  // Open for reading and writing.
  const std::string written = "new";
  EXPECT_EQ(host().write_at(file.handle(), 0, std::as_bytes(std::span(written))).count, 3U);
  EXPECT_EQ(read(file.handle(), 0, 3), "new");
  EXPECT_EQ(file.close(), Fault::none);
  // The file was closed just before, so it is the name standing there that refuses the second
  // creation, not a handle still open on it.
  EXPECT_EQ(host().create(path("NEW"), Holding::shared).fault, Fault::already_exists);
  EXPECT_EQ(host().create(host().child(path("MISSING"), "NEW"), Holding::shared).fault,
            Fault::path_not_found);
}

TEST_P(HostContractTest, AFileMadeUnderAMaskThatTakesEverythingCanBeGivenItsOwnersReadAndWrite) {
  platform::Result<platform::Handle> created;
  // Only the creation runs under the mask, and its result is declared outside so that it outlives
  // the call. The handle is open already, so the permissions can be given through it even where a
  // new open by name would be refused.
  with_creation_mask_taking_everything(
      [&] { created = host().create(path("MASKED"), Holding::shared); });
  ASSERT_EQ(created.fault, Fault::none);
  platform::File file(host(), created.value);
  EXPECT_EQ(host().give_owner_read_write(file.handle()), Fault::none);
  EXPECT_TRUE(host().status(file.handle()).value.owner_may_read_and_write);
  EXPECT_EQ(file.close(), Fault::none);
  EXPECT_FALSE(status("MASKED").read_only);
  // Its owner can open it again for reading and writing, as its probe's deletion needs.
  EXPECT_TRUE(open("MASKED").is_open());
}

TEST_P(HostContractTest, AReadOnlyFileSaysItsOwnerMayNotWriteItUntilItIsGivenThat) {
  subject->make_file("SEALED", "kept", true);
  EXPECT_TRUE(status("SEALED").read_only);
  EXPECT_FALSE(status("SEALED").owner_may_read_and_write);
  // Opened for reading only, since the file does not yet let its owner write. Giving the
  // permission must therefore work through a handle that cannot itself write data.
  const platform::Result<platform::Handle> opened =
      host().open(path("SEALED"), Access::read_only, Links::follow, Holding::shared);
  ASSERT_EQ(opened.fault, Fault::none);
  platform::File file(host(), opened.value);
  EXPECT_EQ(host().give_owner_read_write(file.handle()), Fault::none);
  EXPECT_EQ(file.close(), Fault::none);
  EXPECT_FALSE(status("SEALED").read_only);
  EXPECT_TRUE(status("SEALED").owner_may_read_and_write);
  EXPECT_EQ(subject->bytes_of("SEALED"), "kept");
}

TEST_P(HostContractTest, AFileCreatedHeldIsHeldFromItsCreation) {
  const platform::Result<platform::Handle> created = host().create(path("HELD"), Holding::held);
  ASSERT_EQ(created.fault, Fault::none);
  platform::File file(host(), created.value);
  // Reading alone is asked for, yet the request is refused, because it also asks to hold the file.
  EXPECT_EQ(host().open(path("HELD"), Access::read_only, Links::follow, Holding::held).fault,
            Fault::sharing_violation);
  // The file is empty and its id is the right one, so nothing but the hold stands against this
  // deletion. The same call succeeds once the handle is closed.
  EXPECT_EQ(remove("HELD"), Fault::sharing_violation);
  EXPECT_EQ(file.close(), Fault::none);
  EXPECT_EQ(remove("HELD"), Fault::none);
}

TEST_P(HostContractTest, AHeldCreationIsTheFileAtItsNameAndFindsWhatStandsThereAlready) {
  const platform::Result<platform::Handle> created = host().create(path("HELD"), Holding::held);
  ASSERT_EQ(created.fault, Fault::none);
  platform::File file(host(), created.value);
  EXPECT_EQ(status("HELD").id, host().status(file.handle()).value.id);
  EXPECT_EQ(status("HELD").length, 0);
  EXPECT_EQ(file.close(), Fault::none);
  subject->make_file("TAKEN", "content");
  EXPECT_EQ(host().create(path("TAKEN"), Holding::held).fault, Fault::already_exists);
  EXPECT_EQ(host().create(path("HELD"), Holding::held).fault, Fault::already_exists);
  // The link is an entry in its own right although it leads nowhere, so an exclusive creation must
  // find its name taken and must not make NOWHERE through it.
  const bool links = linked("DANGLING", "NOWHERE");
  if (links) {
    EXPECT_EQ(host().create(path("DANGLING"), Holding::held).fault, Fault::already_exists);
  }
  EXPECT_EQ(host().create(host().child(path("MISSING"), "NEW"), Holding::held).fault,
            Fault::path_not_found);
  EXPECT_EQ(subject->bytes_of("TAKEN"), "content");
  // Nothing is left beside them, named or not.
  std::vector<std::string> names;
  for (const std::string& name : host().list(subject->directory()).value) {
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{"HELD", "TAKEN"};
  // The names found are sorted, so the expected list has to be in order too: DANGLING comes before
  // HELD and TAKEN, hence the insertion at the front.
  if (links) expected.insert(expected.begin(), "DANGLING");
  EXPECT_EQ(names, expected);
}

TEST_P(HostContractTest, AHeldCreationGivesTheFileThePermissionsAnyCreationGivesUnderTheMask) {
  std::vector<platform::Status> made;
  // The order of this loop fixes the indices used below: made[0] is the shared creation, the
  // yardstick, and made[1] the held one. They are compared with each other and not with fixed
  // values, because what a creation mask does depends on the host.
  for (const Holding holding : {Holding::shared, Holding::held}) {
    const std::string name = holding == Holding::held ? "HELD" : "SHARED";
    platform::Result<platform::Handle> created;
    with_creation_mask_taking_everything([&] { created = host().create(path(name), holding); });
    ASSERT_EQ(created.fault, Fault::none);
    platform::File file(host(), created.value);
    made.push_back(host().status(file.handle()).value);
    EXPECT_EQ(file.close(), Fault::none);
  }
  EXPECT_EQ(made[1].owner_may_read_and_write, made[0].owner_may_read_and_write);
  EXPECT_EQ(made[1].read_only, made[0].read_only);
}

TEST_P(HostContractTest, ACreationFindsALinkThatLeadsNowhere) {
  if (!linked("DANGLING", "NOWHERE")) GTEST_SKIP() << no_links;
  EXPECT_EQ(host().create(path("DANGLING"), Holding::shared).fault, Fault::already_exists);
  // A creation that followed the link would have made the file at its target and left it there,
  // which the answer alone would not show.
  EXPECT_EQ(host().status(path("NOWHERE")).fault, Fault::not_found) << "nothing was made there";
}

TEST_P(HostContractTest, AnOpenFileSaysWhatItsNameSaid) {
  subject->make_file("PART", "12345");
  const platform::File file = open("PART");
  // Asked through the handle, while the lookup below goes by the name. The two take different ways
  // through the platform and must agree on id, length and kind.
  const platform::Result<platform::Status> held = host().status(file.handle());
  ASSERT_EQ(held.fault, Fault::none);
  const platform::Status named = status("PART");
  EXPECT_EQ(held.value.id, named.id);
  EXPECT_EQ(held.value.length, named.length);
  EXPECT_EQ(held.value.kind, named.kind);
  EXPECT_EQ(host().length(file.handle()).value, 5);
}

TEST_P(HostContractTest, IdsAreEqualThroughALinkAndDifferForACopy) {
  subject->make_file("ORIGINAL", "same");
  // Both files have the same bytes and the same length, so an id drawn from either of these would
  // wrongly make them equal.
  subject->make_file("COPY", "same");
  EXPECT_NE(status("ORIGINAL").id, status("COPY").id);
  if (!linked("LINK", "ORIGINAL")) GTEST_SKIP() << no_links;
  EXPECT_EQ(status("LINK").id, status("ORIGINAL").id);
  const platform::File through = open("LINK");
  EXPECT_EQ(host().status(through.handle()).value.id, status("ORIGINAL").id);
}

TEST_P(HostContractTest, AnOpenThatRefusesLinksNeverReachesWhatALinkLeadsTo) {
  subject->make_file("TARGET", "bytes");
  if (!linked("LINK", "TARGET")) GTEST_SKIP() << no_links;
  // Two answers keep the rule: the host refuses the open, or it opens the link as an entry with an
  // id of its own. Either way a caller that compares ids cannot take what it got for the target.
  const auto opened = host().open(path("LINK"), Access::read_write, Links::refuse, Holding::shared);
  if (opened.ok()) {
    // Where the host opens the link itself, it is not the file it leads to.
    const platform::File link(host(), opened.value);
    EXPECT_NE(host().status(link.handle()).value.id, status("TARGET").id);
  } else {
    EXPECT_EQ(opened.fault, Fault::is_link);
  }
  const platform::File plain = open("TARGET", Links::refuse);
  EXPECT_TRUE(plain.is_open()) << "a file that is no link opens as always";
}

TEST_P(HostContractTest, AListingHoldsEveryEntryOfTheDirectory) {
  subject->make_file("a.kr1", "x");
  subject->make_file("DEMO.KR2", "");
  subject->make_directory("Sub");
  // Not const, because it is sorted in place further down to be compared with the second listing,
  // whatever order the host gave each of them in.
  platform::Result<std::vector<std::string>> listed = host().list(subject->directory());
  ASSERT_EQ(listed.fault, Fault::none);
  std::vector<std::string> names;
  std::copy_if(listed.value.begin(), listed.value.end(), std::back_inserter(names),
               [](const std::string& name) { return name != "." && name != ".."; });
  std::sort(names.begin(), names.end());
  // The sort goes by byte value, so capitals come before small letters: D, then S, then a. The
  // empty file and the directory are listed like the file with content, each in the case it was
  // made in.
  EXPECT_EQ(names, (std::vector<std::string>{"DEMO.KR2", "Sub", "a.kr1"}));
  EXPECT_EQ(host().list(path("MISSING")).fault, Fault::path_not_found);
  // Asked again, as after a listing that failed, it lists every entry again.
  platform::Result<std::vector<std::string>> again = host().list(subject->directory());
  ASSERT_EQ(again.fault, Fault::none);
  std::sort(again.value.begin(), again.value.end());
  std::sort(listed.value.begin(), listed.value.end());
  EXPECT_EQ(again.value, listed.value);
}

TEST_P(HostContractTest, AFolderSaidToFoldCaseFindsEachEntryInEveryCaseOfItsName) {
  subject->make_file("Demo.Kr1", "x");
  const platform::Result<bool> folds = host().folds_case(subject->directory());
  ASSERT_EQ(folds.fault, Fault::none);
  if (!folds.value) GTEST_SKIP() << "this folder keeps the cases of names apart";
  // The lookup then takes a name's absence in one case for its absence in all.
  const platform::Result<platform::Status> found = host().status(path("dEMO.kR1"));
  ASSERT_EQ(found.fault, Fault::none);
  EXPECT_EQ(found.value.id, status("Demo.Kr1").id);
  // Folding must not loosen the match beyond case: the last digit differs, and the name is simply
  // not there.
  EXPECT_EQ(host().status(path("dEMO.kR2")).fault, Fault::not_found);
}

TEST_P(HostContractTest, AFolderOnceWorkedInIsTheOneEveryLaterCallInItReaches) {
  subject->make_directory("SUB");
  subject->make_file("SUB/PART", "original");
  const std::string part = host().child(path("SUB"), "PART");
  // This call comes before the rename, so it settles which folder SUB means for the calls that
  // follow. Had the host not met the folder yet, they could only go by the path and would reach
  // the replacement.
  EXPECT_EQ(host().status(part).value.length, 8);
  // Renamed and replaced by another folder of the same name, or held by the
  // host so that it cannot be renamed at all.
  if (subject->move("SUB", "SUB.REAL")) {
    subject->make_directory("SUB");
    subject->make_file("SUB/PART", "impostor");
    subject->make_file("SUB/OTHER", "");
  }
  EXPECT_EQ(host().status(part).value.length, 8);
  const platform::Result<platform::Handle> opened =
      host().open(part, Access::read_only, Links::follow, Holding::shared);
  ASSERT_EQ(opened.fault, Fault::none);
  const platform::File file(host(), opened.value);
  // "original" and "impostor" are both eight bytes long, so the length checked above is the same
  // for either file. The content is what tells them apart.
  EXPECT_EQ(read(file.handle(), 0, 16), "original");
  const platform::Result<std::vector<std::string>> listing = host().list(path("SUB"));
  ASSERT_EQ(listing.fault, Fault::none);
  // OTHER was made only in the replacement, so finding it would mean that the listing went by the
  // path again.
  EXPECT_EQ(std::count(listing.value.begin(), listing.value.end(), "OTHER"), 0);
}

TEST_P(HostContractTest, AFolderFirstWorkedInAfterAnotherWasLookedAtIsReachedAllTheSame) {
  subject->make_directory("SUB");
  subject->make_directory("OTHER");
  subject->make_file("OTHER/PART", "other");
  // The look at one folder says nothing of the next one the run goes into.
  EXPECT_EQ(status("SUB").kind, platform::Kind::directory);
  // SUB was looked at last, but the entry lies in OTHER. A host that remembers the directory it
  // looked at must match it against the folder of this path before using it, or PART would be
  // sought in SUB.
  const platform::Result<platform::Status> found =
      host().status(host().child(path("OTHER"), "PART"));
  ASSERT_EQ(found.fault, Fault::none);
  EXPECT_EQ(found.value.length, 5);
}

TEST_P(HostContractTest, AFolderLetGoOfCanBeRenamedAndALaterCallInItGoesByItsPathAgain) {
  subject->make_directory("SUB");
  subject->make_file("SUB/PART", "original");
  const std::string part = host().child(path("SUB"), "PART");
  EXPECT_EQ(host().status(part).value.length, 8);
  {
    // An open works in the folder on every host.
    const platform::Result<platform::Handle> opened =
        host().open(part, Access::read_only, Links::follow, Holding::shared);
    ASSERT_EQ(opened.fault, Fault::none);
    // The inner block ends this File's life before the folder is let go of. On Windows an open
    // file inside a folder can keep the folder from being renamed, and the move below would fail
    // for that reason instead.
    const platform::File file(host(), opened.value);
  }
  host().release_folders();
  ASSERT_TRUE(subject->move("SUB", "SUB.REAL"));
  subject->make_directory("SUB");
  subject->make_file("SUB/PART", "the new one");
  // "the new one" has 11 bytes and "original" has 8, so here the length alone shows which folder
  // was reached.
  EXPECT_EQ(host().status(part).value.length, 11);
}

TEST_P(HostContractTest, AReadMovesWhatIsThereAndNothingAtTheEndWithoutAFault) {
  subject->make_file("PART", "12345");
  const platform::File file = open("PART");
  EXPECT_EQ(read(file.handle(), 0, 10), "12345") << "a read may be short";
  EXPECT_EQ(read(file.handle(), 3, 2), "45");
  // A stale error of an earlier call must not be read into a read that
  // moves nothing.
  errno = EIO;
  EXPECT_EQ(read(file.handle(), 5, 10), "");
  // A start far past the end is answered like one exactly at it: a count of zero and no fault. A
  // caller can therefore take zero as the end without first asking for the length.
  EXPECT_EQ(read(file.handle(), 1000, 10), "");
}

TEST_P(HostContractTest, AnOpenDeviceSaysItIsNoFileOfBytes) {
  const platform::Result<platform::Handle> opened =
      host().open(subject->null_device(), Access::read_only, Links::follow, Holding::shared);
  ASSERT_EQ(opened.fault, Fault::none);
  const platform::File device(host(), opened.value);
  const platform::Result<platform::Status> status = host().status(device.handle());
  EXPECT_EQ(status.fault, Fault::none);
  // The open succeeds, so a caller cannot tell a device from a file by that answer. The kind,
  // asked through the handle, is what sets them apart.
  EXPECT_EQ(status.value.kind, platform::Kind::other);
}

TEST_P(HostContractTest, GivesTheDeviceNamesItKeeps) {
  const std::span<const std::string_view> names = host().device_names();
  // The span is copied into a vector because std::span has no equality operator. The comparison
  // goes element by element, so the order of the names counts as well.
  EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), device_names_here());
}

TEST_P(HostContractTest, TheLengthOfAnEmptyFileIsZeroAlsoOfOneEmptiedWhileOpen) {
  subject->make_file("EMPTY", "");
  subject->make_file("EMPTIED", "bytes");
  const platform::File empty = open("EMPTY");
  const platform::File emptied = open("EMPTIED");
  // The handle was opened while the file had five bytes. A zero from it shows that the length is
  // asked of the host at the call and not remembered from the open.
  subject->make_file("EMPTIED", "");
  // Pointers let the loop borrow the two files, so their handles are neither copied nor moved.
  for (const platform::File* file : {&empty, &emptied}) {
    const platform::Result<std::int64_t> length = host().length(file->handle());
    EXPECT_EQ(length.fault, Fault::none);
    EXPECT_EQ(length.value, 0);
  }
}

TEST_P(HostContractTest, AWriteAtAPositionLeavesTheRestAsItWas) {
  subject->make_file("JOINED", "abcdef");
  {
    const platform::File file = open("JOINED");
    const std::string bytes = "XY";
    const platform::Transfer moved =
        host().write_at(file.handle(), 2, std::as_bytes(std::span(bytes)));
    EXPECT_EQ(moved.fault, Fault::none);
    EXPECT_EQ(moved.count, 2U);
    // Position 6 is exactly the end of the six bytes, so this write lengthens the file. The first
    // turned "abcdef" into "abXYef" without changing its length; this one makes it "abXYefXY",
    // eight bytes.
    const platform::Transfer past_the_end =
        host().write_at(file.handle(), 6, std::as_bytes(std::span(bytes)));
    EXPECT_EQ(past_the_end.count, 2U);
    EXPECT_EQ(host().length(file.handle()).value, 8);
  }
  EXPECT_EQ(subject->bytes_of("JOINED"), "abXYefXY");
}

TEST_P(HostContractTest, PositionsAndLengthsPastFourGibibytesAreExact) {
  if (!subject->keeps_sparse_files()) GTEST_SKIP() << "this host keeps every byte in memory";
  // The position is 4294967306. Cut to 32 bits it would be 10, and the file would end up 12 bytes
  // long instead of 4294967308. The cast comes before the shift because shifting a 32-bit int by
  // 32 is undefined.
  constexpr std::int64_t past_four_gibibytes = (std::int64_t{1} << 32) + 10;
  const platform::Result<platform::Handle> created = host().create(path("LARGE"), Holding::shared);
  ASSERT_EQ(created.fault, Fault::none);
  const platform::File file(host(), created.value);
  const std::string bytes = "XY";
  const platform::Transfer moved =
      host().write_at(file.handle(), past_four_gibibytes, std::as_bytes(std::span(bytes)));
  ASSERT_EQ(moved.count, 2U);
  EXPECT_EQ(host().length(file.handle()).value, past_four_gibibytes + 2);
  EXPECT_EQ(status("LARGE").length, past_four_gibibytes + 2);
  // The read starts one byte before the written ones, in the gap that was never written and reads
  // as zero. Ten bytes are asked for and three are there: the zero, X and Y.
  EXPECT_EQ(read(file.handle(), past_four_gibibytes - 1, 10), std::string(1, '\0') + "XY");
}

TEST_P(HostContractTest, ARefusedConsoleWriteIsSaidToBeRefused) {
  // Starts as true, so that only an answer from the host can turn it false; a callback that was
  // never run would fail the test.
  bool taken = true;
  subject->with_refusing_console([&] { taken = host().write_console("refused"); });
  EXPECT_FALSE(taken);
}

TEST_P(HostContractTest, RoomSetAsideNeverChangesTheLengthAndIsGivenBack) {
  const platform::Result<platform::Handle> created = host().create(path("JOINED"), Holding::held);
  ASSERT_EQ(created.fault, Fault::none);
  platform::File file(host(), created.value);
  // Best effort: a host that cannot set room aside says so, and that is all;
  // room it did set aside it gives back.
  const Fault reserved = host().reserve(file.handle(), 1 << 20);
  EXPECT_EQ(host().length(file.handle()).value, 0);
  // Called whatever reserve answered, since a host may have noted the file even when it could set
  // nothing aside: on Windows the handle is noted before the room is asked for. The answer counts
  // only where there was room to give back.
  const Fault given_back = host().release_reserved(file.handle());
  if (reserved == Fault::none) {
    EXPECT_EQ(given_back, Fault::none);
  }
  EXPECT_EQ(host().length(file.handle()).value, 0);
  EXPECT_EQ(file.close(), Fault::none);
  EXPECT_EQ(status("JOINED").length, 0);
}

TEST_P(HostContractTest, AHeldFileIsNeitherHeldAgainNorDeletedUntilItIsClosed) {
  // The file being empty matters for the read-only request below. On Windows a held file with
  // content may still be opened for a look when reading is asked for, while an empty one stays a
  // sharing violation.
  subject->make_file("DEMO.KRZ", "");
  platform::File held = open("DEMO.KRZ", Links::follow, Holding::held);
  ASSERT_TRUE(held.is_open());
  for (const Access access : {Access::read_write, Access::write_only, Access::read_only}) {
    EXPECT_EQ(host().open(path("DEMO.KRZ"), access, Links::follow, Holding::held).fault,
              Fault::sharing_violation);
  }
  EXPECT_EQ(remove("DEMO.KRZ"), Fault::sharing_violation);
  EXPECT_EQ(held.close(), Fault::none);
  EXPECT_EQ(remove("DEMO.KRZ"), Fault::none);
  EXPECT_EQ(host().status(path("DEMO.KRZ")).fault, Fault::not_found);
}

TEST_P(HostContractTest, ADeletionFreesTheNameAtOnceThoughAnotherProgramHoldsTheFileSharingIt) {
  subject->make_file("DEMO.KRZ", "");
  subject->with_file_held_sharing_deletion("DEMO.KRZ", [&] {
    EXPECT_EQ(remove("DEMO.KRZ"), Fault::none);
    EXPECT_EQ(host().status(path("DEMO.KRZ")).fault, Fault::not_found);
    // Made while the other program still has its handle. Under the classic Windows rule a deleted
    // file keeps its name until its last handle is closed, and a host that left it at that would
    // refuse this creation.
    const platform::Result<platform::Handle> created =
        host().create(path("DEMO.KRZ"), Holding::held);
    ASSERT_EQ(created.fault, Fault::none) << "the creation that follows makes a new file";
    // No File owns this handle, so it is closed by hand. Left open, it would still hold DEMO.KRZ
    // after the callback.
    EXPECT_EQ(host().close(created.value), Fault::none);
  });
  // Once the other program has let go, nothing of the deleted file is left, under any name.
  const platform::Result<std::vector<std::string>> listed = host().list(subject->directory());
  std::vector<std::string> names;
  for (const std::string& name : listed.value) {
    if (name != "." && name != "..") names.push_back(name);
  }
  // The one name left is that of the new file. A host that frees the name by moving the deleted
  // file aside would show it here if it stayed behind.
  EXPECT_EQ(names, std::vector<std::string>{"DEMO.KRZ"});
}

TEST_P(HostContractTest, ADeletionTakesTheNameAndALinkRatherThanWhatItLeadsTo) {
  subject->make_file("EMPTY", "");
  EXPECT_EQ(remove("EMPTY"), Fault::none);
  EXPECT_EQ(host().status(path("EMPTY")).fault, Fault::not_found);
  EXPECT_EQ(remove("EMPTY"), Fault::not_found);
  subject->make_file("TARGET", "kept");
  if (!linked("LINK", "TARGET")) GTEST_SKIP() << no_links;
  // The id handed over is the one status gives through the link, which is TARGET's own. Even so,
  // the file it names must keep its four bytes.
  EXPECT_EQ(remove("LINK"), Fault::none);
  EXPECT_EQ(subject->bytes_of("TARGET"), "kept");
}

TEST_P(HostContractTest, ADeletionKeepsWhatIsNotTheEmptyFileThatWasChecked) {
  subject->make_file("EMPTY", "");
  subject->make_file("OTHER", "");
  subject->make_file("FULL", "content");
  const platform::FileId other = status("OTHER").id;
  // Declining to delete is no fault: the answer is none although EMPTY stays. A caller that must
  // know whether the name is free has to look at it again, as is done below.
  EXPECT_EQ(host().remove(path("EMPTY"), other), Fault::none);
  // Here the id is the right one and only the seven bytes of content stand against the deletion,
  // so the two conditions are tried one at a time.
  EXPECT_EQ(host().remove(path("FULL"), status("FULL").id), Fault::none);
  EXPECT_EQ(status("EMPTY").length, 0) << "another file's id deletes nothing";
  EXPECT_EQ(subject->bytes_of("FULL"), "content") << "a file with content is never deleted";
  // Nothing is left behind beside them, under another name.
  const platform::Result<std::vector<std::string>> listed = host().list(subject->directory());
  std::vector<std::string> names;
  for (const std::string& name : listed.value) {
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"EMPTY", "FULL", "OTHER"}));
}

TEST_P(HostContractTest, AHandleIsClosedOnceAndAClosedOneIsRefused) {
  subject->make_file("PART", "x");
  platform::File file = open("PART");
  EXPECT_EQ(file.close(), Fault::none);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.close(), Fault::none) << "closing an owned file again asks the host nothing";
  // A handle value no open gives.
  EXPECT_NE(host().close(platform::Handle{0x7ffff000}), Fault::none);
}

// Each test above runs once per row, so a skip or failure on one host leaves the results of the
// others standing. Another host joins by a row with its label and factory, without a change to the
// tests.
INSTANTIATE_TEST_SUITE_P(Hosts, HostContractTest,
                         ::testing::Values(SubjectCase{"the in-memory host", fake_subject},
                                           SubjectCase{"the in-memory host that folds case",
                                                       fake_folding_subject},
                                           SubjectCase{"this build's host", real_subject}),
                         testing::RowName{});

}  // namespace
}  // namespace seamvol::contract
