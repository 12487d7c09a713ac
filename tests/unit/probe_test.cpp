/*
 * Probes part files on an in-memory host and checks the answer, what is left on the host, and the
 * error and place a failure carries. A test puts files into a FakePlatform, may arm a fault for
 * one call and name, probes through a Lookup and Channels bound to that host, then reads its
 * files, logs and call counts. A file with content is present and stays open in channels.part; a
 * missing or empty one counts as absent. The Lookup keeps directory listings between probes, so
 * the last tests send a run of names through a single one.
 */
#include "join/probe.hpp"

#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

using testing::Access;
using testing::Call;
using testing::FakePlatform;

class ProbeTest : public ::testing::Test {
 protected:
  // Goes through the fixture's own channels, so channels.part shows afterwards what the probe left
  // open, and a failure carries a place of Site::probe_first_part.
  Presence probe_part() {
    return probe(lookup, channels, "DEMO.KR1", platform::Holding::shared, Site::probe_first_part)
        .presence;
  }
  std::optional<RunTimeError> failure_of_probe() {
    return testing::raised_by([&] { probe_part(); });
  }

  // Declared first because the lookup and the channels are built on it; members are destroyed in
  // reverse order, so the host also outlives them.
  FakePlatform host;
  Lookup lookup{host};
  Channels channels{host};
};

// For a missing name the probe creates a file for a moment and deletes it again, so the test looks
// for a leftover file and a leftover handle.
TEST_F(ProbeTest, ANameWithNoFileIsAbsentAndLeavesNothing) {
  EXPECT_EQ(probe_part(), Presence::absent);
  EXPECT_FALSE(host.has("DEMO.KR1"));
  EXPECT_EQ(host.open_handles(), 0);
}

TEST_F(ProbeTest, TheFileAProbeMakesIsMadeAndDeletedWithTheSignalsHeldBack) {
  EXPECT_EQ(probe_part(), Presence::absent);
  // Compared whole and in order: the file is closed before it is removed, and all three calls fall
  // while signals are held back. A signal let through in between could end the run with an empty
  // DEMO.KR1 left behind.
  EXPECT_EQ(host.held_back_log,
            (std::vector<std::string>{"create DEMO.KR1", "close DEMO.KR1", "remove DEMO.KR1"}));
  EXPECT_EQ(host.signals_held_back, 0) << "let through once it is deleted";
}

TEST_F(ProbeTest, AProbeThatFindsAFileMakesNothingAndHoldsNoSignalBack) {
  host.add("DEMO.KR1", "x");
  EXPECT_EQ(probe_part(), Presence::present);
  // An empty file that was already there is also absent, but the probe did not make it, so it must
  // add nothing to the held-back log.
  host.add("DEMO.KR2", "");
  EXPECT_EQ(probe(lookup, channels, "DEMO.KR2", platform::Holding::shared, Site::probe_later_part)
                .presence,
            Presence::absent);
  // The deletion of a file the probe found holds them back of its own, in the host.
  EXPECT_EQ(host.held_back_log, std::vector<std::string>{});
  EXPECT_EQ(host.signals_held_back, 0);
}

TEST_F(ProbeTest, ASignalHeldBackForAProbesFileIsLetThroughWhenTheProbeFails) {
  // These calls come after the creation, so each fault strikes while signals are held back. A new
  // host in every round keeps an earlier fault and log out of the next.
  for (const Call failing : {Call::status_of_open, Call::close, Call::remove}) {
    FakePlatform failing_host;
    Lookup failing_lookup{failing_host};
    Channels failing_channels{failing_host};
    failing_host.fail(failing, "DEMO.KR1", testing::Fault::device_error);
    EXPECT_TRUE(testing::raised_by([&] {
      static_cast<void>(probe(failing_lookup, failing_channels, "DEMO.KR1",
                              platform::Holding::shared, Site::probe_first_part));
    }));
    EXPECT_EQ(failing_host.signals_held_back, 0);
    // Shows that holding back had begun; without it, the zero above would also suit a probe that
    // never held a signal.
    EXPECT_FALSE(failing_host.held_back_log.empty());
  }
}

TEST_F(ProbeTest, AnEmptyFileIsAbsentAndDeleted) {
  host.add("DEMO.KR1", "");
  EXPECT_EQ(probe_part(), Presence::absent);
  EXPECT_FALSE(host.has("DEMO.KR1"));
}

TEST_F(ProbeTest, AOneByteFileIsPresentOpenAtItsStartAndUnchanged) {
  host.add("DEMO.KR1", "x");
  EXPECT_EQ(probe_part(), Presence::present);
  EXPECT_TRUE(channels.part.is_open());
  // Finding out that the file has content must not leave the position moved, as the next read
  // through this channel has to begin at the first byte.
  EXPECT_EQ(channels.part.position(), 0);
  EXPECT_EQ(host.bytes("DEMO.KR1"), "x");
  EXPECT_EQ(host.access_of_last_open(), Access::read_write);
}

TEST_F(ProbeTest, AReadOnlyFileWithContentIsOpenedForReadingOnly) {
  host.add("DEMO.KR1", "data", true);
  EXPECT_EQ(probe_part(), Presence::present);
  EXPECT_EQ(host.access_of_last_open(), Access::read_only);
}

struct RefusedModeCase {
  const char* what;
  testing::Fault fault;
};

class ProbeRefusedModeTest : public ProbeTest,
                             public ::testing::WithParamInterface<RefusedModeCase> {};

// A file the host lets no one write to now is still read: the probe moves on
// to the next mode whenever writing is what is refused.
TEST_P(ProbeRefusedModeTest, OpensAFileWhoseWritingModesAreRefusedForReadingOnly) {
  host.add("DEMO.KR1", "data");
  // The last argument picks which matching call fails, counted from 1. With opens one and two
  // refused, the third succeeds, and it is the one that asks for reading only.
  host.fail(testing::Call::open, "DEMO.KR1", GetParam().fault, 1);
  host.fail(testing::Call::open, "DEMO.KR1", GetParam().fault, 2);
  EXPECT_EQ(probe_part(), Presence::present);
  EXPECT_EQ(host.access_of_last_open(), Access::read_only);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbeRefusedModeTest,
    ::testing::Values(RefusedModeCase{"on a read only file system",
                                      testing::Fault::write_protected},
                      RefusedModeCase{"locked against writers", testing::Fault::sharing_violation},
                      RefusedModeCase{"refused for lack of access", testing::Fault::access_denied}),
    testing::RowName{});

TEST_F(ProbeTest, AFileMarkedReadOnlyIsNeverOpenedForWritingWhateverTheHostAllows) {
  host.add("DEMO.KR1", "data", true);
  EXPECT_EQ(probe_part(), Presence::present);
  // The whole log is compared, so this open has to be the only call in it.
  const std::vector<std::string> opens{"open ro DEMO.KR1"};
  EXPECT_EQ(host.log, opens);
}

TEST_F(ProbeTest, AnEmptyFileThatGetsContentBeforeItsDeletionIsKept) {
  host.add("DEMO.KR1", "");
  // The bytes arrive as the probe closes its handle, after it judged the file empty and before the
  // deletion. The answer stays absent, but the file and its late bytes must survive.
  host.grow(testing::Call::close, "DEMO.KR1", "late bytes");
  EXPECT_EQ(probe_part(), Presence::absent);
  EXPECT_EQ(host.bytes("DEMO.KR1"), "late bytes");
  EXPECT_TRUE(host.removed_with_content.empty());
}

TEST_F(ProbeTest, AnEmptyHiddenFileIsNotMatchedByTheDeletionAndKept) {
  testing::FakeFile hidden;
  // The probe gets as far as the deletion, which does not match hidden files. The result is
  // file_not_found at Step::remove, not an absent answer, although the file is still there.
  hidden.hidden = true;
  host.put(FakePlatform::path("DEMO.KR1"), hidden);
  const auto failure = failure_of_probe();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), ErrorNumber::file_not_found);
  EXPECT_EQ(failure->place(), place_of(Site::probe_first_part, Step::remove));
  EXPECT_TRUE(host.has("DEMO.KR1"));
}

TEST_F(ProbeTest, AListingOfADirectoryThatHasGoneIsRaisedNotAbsent) {
  // The lower-case spelling differs from the one asked for, so the lookup needs the directory
  // listing, and that is the call that fails.
  host.add("demo.kr1", "content");
  host.fail(testing::Call::list, "/WORK", testing::Fault::path_not_found);
  const auto failure = failure_of_probe();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), ErrorNumber::path_not_found);
  EXPECT_EQ(failure->place(), place_of(Site::probe_first_part, Step::look_up));
  // Taking the failed listing for a missing file would send the probe on to create DEMO.KR1.
  EXPECT_EQ(host.calls(testing::Call::create), 0);
}

TEST_F(ProbeTest, ANameIsFoundInAnotherCaseAsTheFirstMatchInByteOrder) {
  // Neither spelling is the one asked for, so the listing decides. In byte order 'D' (0x44) comes
  // before 'd' (0x64), so Demo.Kr1 wins although demo.kr1 was added first.
  host.add("demo.kr1", "lower");
  host.add("Demo.Kr1", "mixed");
  EXPECT_EQ(probe_part(), Presence::present);
  EXPECT_EQ(host.log.back(), "open rw Demo.Kr1");
}

TEST_F(ProbeTest, AnEmptyReadOnlyFileIsRefusedAtItsDeletionAndKept) {
  // Being empty, the file is due for deletion, which its read-only mark forbids. That refusal is
  // raised rather than hidden behind an absent answer.
  host.add("DEMO.KR1", "", true);
  const auto failure = failure_of_probe();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), ErrorNumber::path_file_access_error);
  EXPECT_EQ(failure->place(), place_of(Site::probe_first_part, Step::remove));
  EXPECT_TRUE(host.has("DEMO.KR1"));
}

TEST_F(ProbeTest, AnAbsentAnswerClosesTheJoinedChannelToo) {
  // The joined channel is opened by hand so that the probe has something to close; the handle
  // count then covers both channels.
  host.add("DEMO.KRZ", "joined so far");
  ASSERT_EQ(channels.joined.try_open(FakePlatform::path("DEMO.KRZ"), Access::read_write, {}, {}),
            testing::Fault::none);
  EXPECT_EQ(probe_part(), Presence::absent);
  EXPECT_FALSE(channels.joined.is_open());
  EXPECT_EQ(host.open_handles(), 0);
}

TEST_F(ProbeTest, ADirectoryAtTheNameIsNeitherReadNorDeleted) {
  // The last field makes the entry a directory. It has no bytes, yet it must not be treated like
  // an empty file and deleted.
  host.put(FakePlatform::path("DEMO.KR1"), testing::FakeFile{"", false, true});
  const auto failure = failure_of_probe();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), ErrorNumber::path_file_access_error);
  EXPECT_TRUE(host.has("DEMO.KR1"));
}

TEST_F(ProbeTest, ARefusedNameCreatesNoFile) {
  // ABCDEFGHI has nine letters, one more than DOS allows before the dot, and is refused before the
  // host is asked to create anything.
  const auto failure = testing::raised_by([&] {
    // It raises before it has anything to give.
    static_cast<void>(probe(lookup, channels, "ABCDEFGHI.KR1", platform::Holding::shared,
                            Site::probe_first_part));
  });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), ErrorNumber::bad_file_name);
  EXPECT_TRUE(host.files.empty());
  EXPECT_EQ(host.calls(testing::Call::create), 0);
}

TEST_F(ProbeTest, ALookupThatCannotReadTheDirectoryIsRaisedNotAbsent) {
  host.add("DEMO.KR1", "content");
  // With the status call failing, the lookup cannot tell whether the file exists, so it must raise
  // and leave the content alone.
  host.fail(testing::Call::status, "DEMO.KR1", testing::Fault::device_error);
  const auto failure = failure_of_probe();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), ErrorNumber::device_io_error);
  EXPECT_EQ(failure->place(), place_of(Site::probe_first_part, Step::look_up));
  EXPECT_EQ(host.calls(testing::Call::create), 0);
  EXPECT_EQ(host.bytes("DEMO.KR1"), "content");
}

// Which host directory a name's directory component leads to.
struct LookupCase {
  const char* what;
  std::vector<std::string> directories;  // in the working directory
  std::string typed;
  std::string found;  // the directory that holds the part, or "" when none does
  ErrorNumber refusal = ErrorNumber::path_not_found;  // when none does
};

class LookupOrderTest : public ::testing::TestWithParam<LookupCase> {};

// Each listed directory gets its own DEMO.KR1, so a probe could succeed in any of them; the path
// in the last log line tells which one was chosen. Rows with an empty found expect an error
// instead.
TEST_P(LookupOrderTest, FindsADirectoryAsTypedBeforeItsShortForm) {
  FakePlatform host;
  for (const std::string& directory : GetParam().directories) {
    host.put(FakePlatform::path(directory), testing::FakeFile{"", false, true});
    host.add(directory + "/DEMO.KR1", "in " + directory);
  }
  Lookup lookup{host};
  Channels channels{host};
  const std::string name = GetParam().typed + "\\DEMO.KR1";
  if (GetParam().found.empty()) {
    const auto failure = testing::raised_by([&] {
      // It raises before it has anything to give.
      static_cast<void>(
          probe(lookup, channels, name, platform::Holding::shared, Site::probe_first_part));
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number(), GetParam().refusal);
    return;
  }
  ASSERT_EQ(
      probe(lookup, channels, name, platform::Holding::shared, Site::probe_first_part).presence,
      Presence::present);
  EXPECT_EQ(host.log.back(), "open rw " + GetParam().found + "/DEMO.KR1");
}

// The rows pin the order: exact spelling, upper-cased spelling, another case, then the short form,
// as DOWNLOADS gives DOWNLOAD.S. Documentsabcd and DOCUMENTSABCE both shorten to DOCUMENT.SAB, so
// sharing a short form must not let one stand for the other. A directory the rules refuse is still
// found if the host has it; if not, the error is bad_file_name instead of path_not_found.
INSTANTIATE_TEST_SUITE_P(
    Table, LookupOrderTest,
    ::testing::Values(
        LookupCase{
            "the typed spelling exactly", {"DOWNLOADS", "DOWNLOAD.S"}, "DOWNLOADS", "DOWNLOADS"},
        LookupCase{"the typed spelling in another case", {"Downloads"}, "DOWNLOADS", "Downloads"},
        LookupCase{"the typed spelling before the short form in another case",
                   {"download.s", "Downloads"},
                   "DOWNLOADS",
                   "Downloads"},
        LookupCase{"the short form when nothing has the typed spelling",
                   {"DOWNLOAD.S"},
                   "DOWNLOADS",
                   "DOWNLOAD.S"},
        LookupCase{"a dotted directory as typed", {"My.Folder"}, "MY.FOLDER", "My.Folder"},
        LookupCase{
            "never a sibling that shares the short form", {"Documentsabcd"}, "DOCUMENTSABCE", ""},
        LookupCase{"the typed spelling of two that share the short form",
                   {"Documentsabcd", "Documentsabce"},
                   "DOCUMENTSABCE",
                   "Documentsabce"},
        LookupCase{
            "the typed spelling before the upper-cased one", {"PARTS", "parts"}, "parts", "parts"},
        LookupCase{
            "the upper-cased spelling before any other case", {"PARTS", "Parts"}, "parts", "PARTS"},
        LookupCase{"a directory the rules refuse, as the host has it",
                   {"Photos 2023.05.01"},
                   "Photos 2023.05.01",
                   "Photos 2023.05.01"},
        LookupCase{"a directory the rules refuse, in another case",
                   {"photos 2023.05.01"},
                   "Photos 2023.05.01",
                   "photos 2023.05.01"},
        LookupCase{"a directory of forbidden characters and a leading dot",
                   {".cache", ".cache/a+b [1]"},
                   ".cache\\a+b [1]",
                   ".cache/a+b [1]"},
        LookupCase{"a directory the rules refuse that is not there is a bad name",
                   {"Photos"},
                   "Photos 2023.05.01",
                   "",
                   ErrorNumber::bad_file_name},
        LookupCase{"a directory the rules refuse below one that is not there is a bad name",
                   {},
                   "missing\\Documents.old",
                   "",
                   ErrorNumber::bad_file_name}),
    testing::RowName{});

TEST(LookupWildcardTest, AWildcardDirectoryIsNeverAskedForAndIsNoPath) {
  FakePlatform host;
  // The host really has a directory called W*, so it could be found; the zero count below shows
  // the name is turned down before the host is asked.
  host.put(FakePlatform::path("W*"), testing::FakeFile{"", false, true});
  host.add("W*/DEMO.KR1", "a folder of that name");
  Lookup lookup{host};
  Channels channels{host};
  const auto failure = testing::raised_by([&] {
    // It raises before it has anything to give.
    static_cast<void>(
        probe(lookup, channels, "W*\\DEMO.KR1", platform::Holding::shared, Site::probe_first_part));
  });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), ErrorNumber::path_not_found);
  EXPECT_EQ(failure->place(), place_of(Site::probe_first_part, Step::look_up));
  EXPECT_EQ(host.calls(testing::Call::status) + host.calls(testing::Call::list), 0);
}

TEST(LookupDriveTest, AnAbsoluteNameNeedsNoCurrentDrive) {
  FakePlatform host;
  // The host cannot name its current drive. C:\WORK\DEMO.KR1 brings its own drive letter and
  // works; \WORK\DEMO.KR1 starts at a root but does not say of which drive, so it fails like the
  // bare name.
  host.drive_answer = {'\0', platform::Fault::no_device};
  host.add("DEMO.KR1", "part");
  const auto probe_of = [&](const char* name) {
    Lookup lookup{host};
    Channels channels{host};
    return testing::raised_by([&] {
      static_cast<void>(
          probe(lookup, channels, name, platform::Holding::shared, Site::probe_first_part));
      // A successful probe leaves the part open. Closing it inside the callback lets raised_by()
      // catch a failure of the close as well.
      channels.close_all(place_of(Site::probe_first_part, Step::close));
    });
  };
  EXPECT_FALSE(probe_of("C:\\WORK\\DEMO.KR1"));
  for (const char* relative : {"DEMO.KR1", "\\WORK\\DEMO.KR1"}) {
    SCOPED_TRACE(relative);
    const auto failure = probe_of(relative);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number(), ErrorNumber::device_unavailable);
  }
}

TEST(LookupKindTest, ADirectoryComponentIsNeverTakenForAFileOfItsSpelling) {
  FakePlatform host;
  // This entry has exactly the typed spelling but is a file, so the lookup has to pass over it and
  // go on to the short form DOWNLOAD.S.
  host.add("DOWNLOADS", "a file");
  host.put(FakePlatform::path("DOWNLOAD.S"), testing::FakeFile{"", false, true});
  host.add("DOWNLOAD.S/DEMO.KR1", "part");
  Lookup lookup{host};
  Channels channels{host};
  ASSERT_EQ(probe(lookup, channels, "DOWNLOADS\\DEMO.KR1", platform::Holding::shared,
                  Site::probe_first_part)
                .presence,
            Presence::present);
  EXPECT_EQ(host.log.back(), "open rw DOWNLOAD.S/DEMO.KR1");
}

// What a run asks of the host about names: each folder listed once, each
// spelling asked once in a probe, the listing kept as the run changes it.
class LookupAsksTest : public ::testing::Test {
 protected:
  Probed probe_of(std::string_view name, Site site) {
    return probe(lookup, channels, name, platform::Holding::shared, site);
  }

  FakePlatform host;
  // Serves every probe made through this fixture, so what it learned for one name is there for the
  // next; the call counts below rest on that.
  Lookup lookup{host};
  Channels channels{host};
};

TEST_F(LookupAsksTest, ARunThatEndsOnAMissingPartListsItsFolderOnceAndAsksEachNameOnce) {
  host.add("DEMO.KR1", "part one");
  host.add("DEMO.KR2", std::string(40, '2'));
  host.add("DEMO.KR3", std::string(40, '3'));
  ASSERT_EQ(
      probe(lookup, channels, "DEMO.KRZ", platform::Holding::held, Site::probe_joined).presence,
      Presence::absent);
  const Probed first = probe_of("DEMO.KR1", Site::probe_first_part);
  ASSERT_EQ(first.presence, Presence::present);
  // The set comes from part 1 as it was found, and the probes of later parts are given it.
  const PartSet set = part_set_of(first);
  // All parts use this one channel in turn, so it is closed before the next probe.
  channels.part.close(place_of(Site::close_first_part, Step::close));
  for (int number = 2; number <= 4; ++number) {
    const std::string name = "DEMO.KR" + std::to_string(number);
    const Presence found =
        probe_in_set(lookup, channels, name, set, number, Site::probe_later_part).presence;
    EXPECT_EQ(found, number < 4 ? Presence::present : Presence::absent) << name;
    if (found == Presence::present)
      channels.part.close(place_of(Site::close_later_part, Step::close));
  }
  // The joined file's name and part 4's are not there as typed: each needs
  // the listing, which the first one reads.
  EXPECT_EQ(host.calls(Call::list), 1);
  // DEMO.KRZ, DEMO.KR1 ... DEMO.KR4, each once.
  EXPECT_EQ(host.calls(Call::status), 5);
}

TEST_F(LookupAsksTest, AFolderThatFoldsCaseItselfIsNeverListedAndEachNameIsAskedInOneCase) {
  // The host now matches names in any case itself, so Demo.Kr1 answers to demo.kr1 and the lookup
  // needs neither a listing nor a second, upper-cased question.
  host.folds = true;
  host.add("Demo.Kr1", "part one");
  host.add("demo.KR2", std::string(40, '2'));
  ASSERT_EQ(
      probe(lookup, channels, "demo.krz", platform::Holding::held, Site::probe_joined).presence,
      Presence::absent);
  const Probed first = probe_of("demo.kr1", Site::probe_first_part);
  ASSERT_EQ(first.presence, Presence::present);
  // Without a listing the stored spelling Demo.Kr1 is never seen, so the path keeps the typed one.
  EXPECT_EQ(first.path.own, "demo.kr1");
  const PartSet set = part_set_of(first);
  channels.part.close(place_of(Site::close_first_part, Step::close));
  for (int number = 2; number <= 3; ++number) {
    const std::string name = "demo.kr" + std::to_string(number);
    const Presence found =
        probe_in_set(lookup, channels, name, set, number, Site::probe_later_part).presence;
    EXPECT_EQ(found, number < 3 ? Presence::present : Presence::absent) << name;
    if (found == Presence::present)
      channels.part.close(place_of(Site::close_later_part, Step::close));
  }
  EXPECT_EQ(host.calls(Call::list), 0);
  EXPECT_EQ(host.calls(Call::folds_case), 1);
  // demo.krz, demo.kr1, demo.kr2, demo.kr3, none of them again upper-cased.
  EXPECT_EQ(host.calls(Call::status), 4);
}

TEST_F(LookupAsksTest, AFoldQuestionTheHostRefusedFailsAsARefusedListingDoesAndIsAskedAgain) {
  host.add("demo.kr1", "content");
  // The two hosts differ only in the call that is refused, so the error numbers can be compared
  // with each other.
  const auto failure_with = [&](Call call) {
    FakePlatform refusing;
    refusing.add("demo.kr1", "content");
    refusing.fail(call, "/WORK", testing::Fault::device_error);
    Lookup looking{refusing};
    Channels open{refusing};
    return testing::raised_by([&] {
      static_cast<void>(
          probe(looking, open, "DEMO.KR1", platform::Holding::shared, Site::probe_first_part));
    });
  };
  const auto refused_question = failure_with(Call::folds_case);
  const auto refused_listing = failure_with(Call::list);
  ASSERT_TRUE(refused_question);
  ASSERT_TRUE(refused_listing);
  EXPECT_EQ(refused_question->number(), refused_listing->number());
  EXPECT_EQ(refused_question->place(), place_of(Site::probe_first_part, Step::look_up));
  // The fault hits once. The first probe fails on the fold question, the second asks again and
  // succeeds: two questions, but one listing, as the first probe never got that far.
  host.fail(Call::folds_case, "/WORK", testing::Fault::device_error);
  EXPECT_TRUE(
      testing::raised_by([&] { static_cast<void>(probe_of("DEMO.KR1", Site::probe_first_part)); }));
  EXPECT_EQ(probe_of("DEMO.KR1", Site::probe_first_part).presence, Presence::present);
  EXPECT_EQ(host.calls(Call::folds_case), 2);
  EXPECT_EQ(host.calls(Call::list), 1);
}

TEST_F(LookupAsksTest, AFileTheRunDeletedIsNoLongerFoundInTheListingItKeeps) {
  host.add("demo.kr4", "");
  ASSERT_EQ(probe_of("DEMO.KR4", Site::probe_later_part).presence, Presence::absent);
  ASSERT_FALSE(host.has("demo.kr4"));
  const HostPath again =
      lookup.host_path("DEMO.KR4", {place_of(Site::probe_later_part, Step::check_name),
                                    place_of(Site::probe_later_part, Step::look_up)});
  // The probe deleted demo.kr4, and the kept listing must have dropped it too: the single list
  // call shows it was not read again, and own falls back to the typed spelling.
  EXPECT_FALSE(again.exists);
  EXPECT_EQ(again.own, "DEMO.KR4");
  EXPECT_EQ(host.calls(Call::list), 1);
}

TEST_F(LookupAsksTest, AFileTheRunMakesInAListedFolderIsFoundThereInAnotherCase) {
  const LookupPlaces places{place_of(Site::probe_joined, Step::check_name),
                            place_of(Site::probe_joined, Step::look_up)};
  const HostPath before = lookup.host_path("DEMO.KRZ", places);
  ASSERT_FALSE(before.exists);
  {
    // Made through the lookup and not directly on the host, so that the kept listing can gain the
    // new name. The block ends the File's life before the second lookup.
    platform::File made = lookup.create(before.directory, "Demo.Krz", platform::Holding::shared,
                                        place_of(Site::open_joined, Step::create));
  }
  const HostPath after = lookup.host_path("DEMO.KRZ", places);
  EXPECT_TRUE(after.exists);
  EXPECT_EQ(after.own, "Demo.Krz");
  EXPECT_EQ(host.calls(Call::list), 1);
}

TEST_F(LookupAsksTest, AListingTheHostRefusedIsAskedForAgain) {
  host.add("demo.kr1", "content");
  // Only the first listing fails. Were it kept as an empty one, the second probe would call
  // demo.kr1 absent; two list calls show that it is read anew.
  host.fail(Call::list, "/WORK", testing::Fault::device_error);
  EXPECT_TRUE(
      testing::raised_by([&] { static_cast<void>(probe_of("DEMO.KR1", Site::probe_first_part)); }));
  EXPECT_EQ(probe_of("DEMO.KR1", Site::probe_first_part).presence, Presence::present);
  EXPECT_EQ(host.calls(Call::list), 2);
}

}  // namespace
}  // namespace seamvol
