// Whole runs against the in-memory host: the console of every kind of end,
// the fatal error report, the end sequence and the key pause.

#include "program/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "failure/fatal_report.hpp"
#include "fake_platform.hpp"
#include "join/call_sites.hpp"
#include "join/copier.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

using testing::Call;
using testing::FakePlatform;
using testing::Fault;

// Closes the console of a run that shows its usage, help or version or that completes a join. The
// refusal to overwrite and the missing first part end without it.
const std::string banner_and_credit =
    " -SEAMVOL.EXE 1.0\r\n  Joins numbered part files back into one, by the seamvol "
    "developers\r\n\r\n";

// Returns the program's exit code. Tests that call run_program() directly rely on the command the
// fake host starts with, which joins DEMO.
int run(FakePlatform& host, const std::string& command) {
  host.command = command;
  return run_program(host);
}

TEST(NormalEndTest, WithoutANameShowsTheUsage) {
  FakePlatform host;
  // Blanks alone count as no name, and showing the usage is a normal end, hence the exit code 0.
  EXPECT_EQ(run(host, "   "), 0);
  EXPECT_EQ(host.console, "\r\nSyntax = SEAMVOL [filename]\r\n\r\n" + banner_and_credit);
  EXPECT_TRUE(host.files.empty());
}

TEST(NormalEndTest, AHelpRequestShowsTheUsageAndTouchesNoFile) {
  for (const char* request : {"/?", "-?", "-h"}) {
    SCOPED_TRACE(request);
    FakePlatform host;
    EXPECT_EQ(run(host, request), 0);
    EXPECT_EQ(host.console, "\r\nSyntax = SEAMVOL [filename]\r\n\r\n" + banner_and_credit);
    // No status call means the request was recognised before it could be looked up as the name of
    // a file.
    EXPECT_EQ(host.calls(Call::status), 0);
    EXPECT_TRUE(host.files.empty());
  }
}

TEST(NormalEndTest, AskedForHelpItTellsANewUserHowToStartAndTouchesNoFile) {
  // The second spelling shows that neither upper case nor trailing blanks keep the request from
  // being recognised.
  for (const char* request : {"--help", "--HELP  "}) {
    SCOPED_TRACE(request);
    FakePlatform host;
    EXPECT_EQ(run(host, request), 0);
    // Only the start, the end and a few phrases between them are fixed, so the rest of the help
    // text can change without touching this test.
    EXPECT_TRUE(host.console.starts_with("\r\nSyntax = SEAMVOL [filename]\r\n\r\n"));
    EXPECT_NE(host.console.find("seamvol demo   reads DEMO.KR1"), std::string::npos);
    EXPECT_NE(host.console.find("man seamvol"), std::string::npos);
    EXPECT_NE(host.console.find("man ./seamvol.1"), std::string::npos);
    EXPECT_NE(host.console.find("README.txt beside seamvol.exe"), std::string::npos);
    EXPECT_TRUE(host.console.ends_with("\r\n\r\n" + banner_and_credit));
    EXPECT_EQ(host.calls(Call::status), 0);
    EXPECT_TRUE(host.files.empty());
  }
}

TEST(NormalEndTest, AVersionRequestBeginsWithTheVersionThenBannerAndCreditAndTouchesNoFile) {
  FakePlatform host;
  EXPECT_EQ(run(host, "--version"), 0);
  EXPECT_EQ(host.console, "seamvol 1.0.0\r\n\r\n" + banner_and_credit);
  EXPECT_EQ(host.calls(Call::status), 0);
}

TEST(NormalEndTest, JoinsThreePartsAndReportsEach) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(100, '1'));
  // A later part begins with 32 bytes that do not go into the joined file. Part 1 gives all its
  // 100 bytes, part 2 gives 132 - 32 = 100 and part 3 gives 64 - 32 = 32, so DEMO.KRZ holds 232.
  host.add("DEMO.KR2", std::string(32, 'h') + std::string(100, '2'));
  host.add("DEMO.KR3", std::string(32, 'h') + std::string(32, '3'));
  EXPECT_EQ(run(host, "demo"), 0);
  EXPECT_EQ(host.console,
            "\r\nNow processing DEMO.KR1\r\nNow processing DEMO.KR2\r\nNow processing DEMO.KR3\r\n"
            "All finished with DEMO.KRZ !\r\n\r\n" +
                banner_and_credit);
  EXPECT_EQ(host.bytes("DEMO.KRZ"),
            std::string(100, '1') + std::string(100, '2') + std::string(32, '3'));
  // The run has to look for part 4 to learn that part 3 was the last, and that probe must leave no
  // file behind.
  EXPECT_FALSE(host.has("DEMO.KR4"));
  EXPECT_EQ(host.open_handles(), 0);
  EXPECT_EQ(host.keys_awaited, 0);
}

TEST(TypedSpellingTest, ThePartsSpeltAsTypedWinOverOtherSpellings) {
  struct Row {
    const char* typed;
    const char* joined_from;
  };
  // The typed extension matters: "demo.krz" spells base name and extension in lower case, so
  // demo.kr1 is read. "demo" has no extension to go by, and "Demo.Kr1" matches neither file
  // exactly, so both end at the upper-cased DEMO.KR1.
  for (const Row row : {Row{"./demo.kr1", "lower"}, Row{"demo", "upper"}, Row{"DEMO", "upper"},
                        Row{"Demo.Kr1", "upper"}, Row{"demo.krz", "lower"}}) {
    SCOPED_TRACE(row.typed);
    FakePlatform host;
    host.add("demo.kr1", "lower");
    host.add("DEMO.KR1", "upper");
    EXPECT_EQ(run(host, row.typed), 0);
    // What is not there is made upper-cased, as it always was.
    EXPECT_EQ(host.bytes("DEMO.KRZ"), row.joined_from);
  }
}

// Where in the log of host calls the first line starting so stands.
std::size_t first_in_log(const FakePlatform& host, const std::string& start) {
  // When no line matches, the result is log.size(), which is past every real index, so a missing
  // line compares as later than all the others.
  const auto found = std::find_if(host.log.begin(), host.log.end(),
                                  [&](const std::string& line) { return line.starts_with(start); });
  return static_cast<std::size_t>(found - host.log.begin());
}

// Looks for the text anywhere in a console write and skips other log lines, since a part's name
// also turns up in its opens and reads. No match gives log.size() here too.
std::size_t first_print_of(const FakePlatform& host, const std::string& text) {
  const auto found = std::find_if(host.log.begin(), host.log.end(), [&](const std::string& line) {
    return line.starts_with("print ") && line.find(text) != std::string::npos;
  });
  return static_cast<std::size_t>(found - host.log.begin());
}

TEST(ConsoleTimingTest, ShowsEachPartsLineInOneWriteBeforeTheCopyOfThePartStarts) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(100, '1'));
  host.add("DEMO.KR2", std::string(100, '2'));
  host.add("DEMO.KR3", std::string(100, '3'));
  EXPECT_EQ(run(host, "demo"), 0);
  std::vector<std::string> prints;
  for (const std::string& line : host.log) {
    // Drops the six characters of "print ", which leaves the text of that write.
    if (line.starts_with("print ")) prints.push_back(line.substr(6));
  }
  // One entry stands for one write, so this fixes how the text is cut up as well as what it says:
  // one write for each part, then the finish together with the banner and credit.
  EXPECT_EQ(prints,
            (std::vector<std::string>{"\r\nNow processing DEMO.KR1\r\n",
                                      "Now processing DEMO.KR2\r\n", "Now processing DEMO.KR3\r\n",
                                      "All finished with DEMO.KRZ !\r\n\r\n" + banner_and_credit}));
  EXPECT_LT(first_print_of(host, "DEMO.KR1"), first_in_log(host, "write DEMO.KRZ"));
  for (const char* part : {"DEMO.KR1", "DEMO.KR2", "DEMO.KR3"}) {
    SCOPED_TRACE(part);
    // The line must be out before the part is first read; on a slow copy the user would otherwise
    // see a part's name only after the work on it.
    EXPECT_LT(first_print_of(host, part), first_in_log(host, std::string("read ") + part));
  }
  EXPECT_GT(first_print_of(host, "All finished"), first_in_log(host, "close DEMO.KRZ"));
}

// A run that has a single message to show, whether it ends normally or with an error.
struct MessageCase {
  const char* what;
  const char* command;
  const char* joined_file;  // the bytes of a DEMO.KRZ there, if any
};

class OneWriteTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(OneWriteTest, GivesTheHostTheWholeMessageInOneWrite) {
  FakePlatform host;
  // Null means there is no DEMO.KRZ at all, which sends the run past the refusal and on to part 1.
  if (GetParam().joined_file != nullptr) host.add("DEMO.KRZ", GetParam().joined_file);
  // The exit code is dropped because the rows differ in it: the fatal error row does not end with
  // 0 as the others do.
  static_cast<void>(run(host, GetParam().command));
  // Counts the writes tried, so a message sent in two pieces fails here even if the console text
  // is the same.
  EXPECT_EQ(host.console_attempts, 1);
  EXPECT_TRUE(host.console.ends_with("\r\n")) << host.console;
}

INSTANTIATE_TEST_SUITE_P(Table, OneWriteTest,
                         ::testing::Values(MessageCase{"the usage", "", nullptr},
                                           MessageCase{"the help", "--help", nullptr},
                                           MessageCase{"the version", "--version", nullptr},
                                           MessageCase{"the refusal", "demo", "old"},
                                           MessageCase{"the first part missing", "demo", nullptr},
                                           MessageCase{"the fatal error report", "de*o", nullptr}),
                         testing::RowName{});

TEST(NormalEndTest, RefusesToOverwriteAJoinedFileWithContent) {
  FakePlatform host;
  host.add("DEMO.KRZ", "old");
  // The command names part 1, but the joined name is worked out from it and checked first. The
  // refusal is a normal end with exit code 0, and no file's content is read.
  EXPECT_EQ(run(host, "DEMO.KR1"), 0);
  EXPECT_EQ(host.console, "\r\nSorry, won't overwrite exising DEMO.KRZ file!\r\n\r\n");
  EXPECT_EQ(host.bytes("DEMO.KRZ"), "old");
  EXPECT_EQ(host.calls(Call::read), 0);
  EXPECT_EQ(host.open_handles(), 0);
}

TEST(NormalEndTest, ReportsAMissingFirstPartAndLeavesNothing) {
  FakePlatform host;
  EXPECT_EQ(run(host, "DEMO"), 0);
  EXPECT_EQ(host.console, "\r\nSorry, couldn't find DEMO.KR1\r\n\r\n");
  // The run has probed both DEMO.KRZ and DEMO.KR1 by now. An empty host shows that neither probe
  // left its file behind.
  EXPECT_TRUE(host.files.empty());
}

TEST(NormalEndTest, StopsAfterPartNineWithoutProbingPartTen) {
  FakePlatform host;
  for (int number = 1; number <= 9; ++number) {
    host.add("DEMO.KR" + std::to_string(number), std::string(40, static_cast<char>('0' + number)));
  }
  EXPECT_EQ(run(host, "DEMO"), 0);
  // Part 1 counts in full with 40 bytes; parts 2 to 9 give 40 - 32 = 8 bytes each, which makes 40
  // + 64 = 104.
  EXPECT_EQ(host.bytes("DEMO.KRZ").size(), 40u + 8 * 8);
  EXPECT_NE(host.console.find("Now processing DEMO.KR9\r\nAll finished"), std::string::npos);
  // The part number is a single digit, so after part 9 the run must end without naming a tenth
  // part to the host in any logged call.
  for (const std::string& line : host.log) EXPECT_EQ(line.find("KR10"), std::string::npos) << line;
  EXPECT_EQ(host.open_handles(), 0);
}

TEST(NormalEndTest, MakesTheJoinedFileUpperCasedWhateverSpellingStoodEmptyAtItsName) {
  for (const char* empty : {"demo.krz", "Demo.KRZ"}) {
    SCOPED_TRACE(empty);
    FakePlatform host;
    // An empty file under another spelling counts as absent, and its probe deletes it. The joined
    // file is then made under the upper-cased name, not under the spelling that stood there.
    host.add(empty, "");
    host.add("DEMO.KR1", "part");
    EXPECT_EQ(run(host, "DEMO"), 0);
    EXPECT_FALSE(host.has(empty));
    EXPECT_EQ(host.bytes("DEMO.KRZ"), "part");
  }
}

// A message whose base name stands in a long folder, at the 80-column edge.
struct EdgeCase {
  const char* what;
  bool on_screen;
  std::size_t folder_length;
  bool joined_has_content;
  // The whole console, with {base} for the base name as shown.
  std::string console;
};

class MessageEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

// Replaces each {base} in turn, six characters at a time. The search restarts at the front after a
// replacement, so it ends only because the base itself never contains {base}.
std::string with_base(std::string text, const std::string& base) {
  for (std::size_t at = text.find("{base}"); at != std::string::npos; at = text.find("{base}")) {
    text.replace(at, 6, base);
  }
  return text;
}

TEST_P(MessageEdgeTest, BreaksTheLineOnlyBeforeAPieceThatDoesNotFit) {
  FakePlatform host;
  host.stdout_is_console = host.stdin_is_console = GetParam().on_screen;
  const std::string folder(GetParam().folder_length, 'f');
  testing::FakeFile directory;
  directory.directory = true;
  host.put(FakePlatform::path(folder), directory);
  if (GetParam().joined_has_content) host.add(folder + "/DEMO.KRZ", "old");
  host.add(folder + "/DEMO.KR1", "part");
  EXPECT_EQ(run(host, folder + "\\demo"), 0);
  // The folder is made in lower case but messages show the name upper-cased. The shown base is
  // five characters longer than the folder, for the backslash and DEMO.
  const std::string base = std::string(folder.size(), 'F') + "\\DEMO";
  EXPECT_EQ(host.console, with_base(GetParam().console, base));
}

// Built from banner_and_credit, so it has to stay below it: globals of one source file are
// initialised in the order they are defined.
const std::string joined_after = "\r\n" + banner_and_credit;

// The lengths come from the 80 columns. "Sorry, won't overwrite exising " takes 31, a folder of 34
// gives a base of 39, and ".KRZ file!" adds 10: exactly 80, so no break. A folder of 35 makes it
// 81 and the last piece moves down. Likewise "All finished with " takes 18 and ".KRZ !" 6, so 51
// is the last folder length that fits. A part's name and extension are one piece: 15 + 61 + 4 = 80
// at 56.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageEdgeTest,
    ::testing::Values(
        EdgeCase{"the refusal's last piece ends at column 80", false, 34, true,
                 "\r\nSorry, won't overwrite exising {base}.KRZ file!\r\n\r\n"},
        EdgeCase{"the refusal's last piece one column over", false, 35, true,
                 "\r\nSorry, won't overwrite exising {base}\r\n.KRZ file!\r\n\r\n"},
        EdgeCase{"the refusal's base name ends at column 80", false, 44, true,
                 "\r\nSorry, won't overwrite exising {base}\r\n.KRZ file!\r\n\r\n"},
        EdgeCase{"the refusal's base name one column over", false, 45, true,
                 "\r\nSorry, won't overwrite exising \r\n{base}.KRZ file!\r\n\r\n"},
        EdgeCase{"the refusal's base name one column over on the screen", true, 45, true,
                 "\r\nSorry, won't overwrite exising \r\n{base}.KRZ file!\r\n\r\n"},
        EdgeCase{
            "the finish's last piece ends at column 80", false, 51, false,
            "\r\nNow processing {base}.KR1\r\nAll finished with {base}.KRZ !\r\n" + joined_after},
        EdgeCase{"the finish's last piece one column over", false, 52, false,
                 "\r\nNow processing {base}.KR1\r\nAll finished with {base}\r\n.KRZ !\r\n" +
                     joined_after},
        EdgeCase{"the finish's last piece one column over on the screen", true, 52, false,
                 "\r\nNow processing {base}.KR1\r\nAll finished with {base}\r\n.KRZ !\r\n" +
                     joined_after},
        EdgeCase{"a part name ends at column 80", false, 56, false,
                 "\r\nNow processing {base}.KR1\r\nAll finished with {base}\r\n.KRZ !\r\n" +
                     joined_after},
        EdgeCase{"a part name ends at column 80 on the screen", true, 56, false,
                 "\r\nNow processing {base}.KR1\r\nAll finished with {base}\r\n.KRZ !\r\n" +
                     joined_after},
        EdgeCase{"a part name one column over, the finish's base name ends at column 80", false, 57,
                 false,
                 "\r\nNow processing \r\n{base}.KR1\r\nAll finished with {base}\r\n.KRZ !\r\n" +
                     joined_after},
        EdgeCase{"the finish's base name one column over", false, 58, false,
                 "\r\nNow processing \r\n{base}.KR1\r\nAll finished with \r\n{base}.KRZ !\r\n" +
                     joined_after}),
    testing::RowName{});

// Only the standard output decides whether the screen's 80 columns are kept.
TEST(ConsoleTest, WrapsLongLinesOnlyWhenTheStandardOutputIsTheScreen) {
  struct Row {
    bool stdin_console;
    bool stdout_console;
  };
  // Each row makes just one of the two streams a console, so the result shows which of them the
  // program goes by.
  for (const Row row : {Row{true, false}, Row{false, true}}) {
    SCOPED_TRACE(row.stdout_console ? "output on the screen, input redirected"
                                    : "input on the screen, output redirected");
    FakePlatform host;
    host.stdin_is_console = row.stdin_console;
    host.stdout_is_console = row.stdout_console;
    const std::string folder(90, 'f');
    testing::FakeFile directory;
    directory.directory = true;
    host.put(FakePlatform::path(folder), directory);
    EXPECT_EQ(run(host, folder + "\\demo"), 0);
    const std::string name = std::string(90, 'F') + "\\DEMO.KR1";
    // The name has 90 + 9 = 99 characters, too long for a whole line. On the screen it is cut
    // after 80, leaving 19 for the next line; redirected output gets it in one piece. The break
    // before the name appears either way, because it does not fit after "Sorry, couldn't find ".
    const std::string shown =
        row.stdout_console ? name.substr(0, 80) + "\r\n" + name.substr(80) : name;
    EXPECT_EQ(host.console, "\r\nSorry, couldn't find \r\n" + shown + "\r\n\r\n");
  }
}

TEST(PartSetTest, ARunJoinsOneSetWhereTwoSpellingsStandSideBySide) {
  struct Row {
    const char* typed;
    std::string joined;
    std::string last_shown;
  };
  // With "demo" the run takes the upper-case set and stops after part 2: demo.kr3 exists, but
  // demo.kr1 shows that it belongs to another set. With "demo.kr1" it takes the lower-case set and
  // joins all three parts.
  for (const Row& row : {Row{"demo", "A1A2", "Now processing DEMO.KR2\r\nAll finished"},
                         Row{"demo.kr1", "b1b2b3", "Now processing DEMO.KR3\r\nAll finished"}}) {
    SCOPED_TRACE(row.typed);
    FakePlatform host;
    host.add("DEMO.KR1", "A1");
    host.add("DEMO.KR2", std::string(32, 'h') + "A2");
    host.add("demo.kr1", "b1");
    host.add("demo.kr2", std::string(32, 'h') + "b2");
    host.add("demo.kr3", std::string(32, 'h') + "b3");
    EXPECT_EQ(run(host, row.typed), 0);
    EXPECT_EQ(host.bytes("DEMO.KRZ"), row.joined);
    EXPECT_NE(host.console.find(row.last_shown), std::string::npos) << host.console;
    // The other set's files are neither read nor deleted, and no part is made at its names.
    EXPECT_EQ(host.files.size(), 6U);
    EXPECT_EQ(host.bytes("demo.kr3"), std::string(32, 'h') + "b3");
  }
}

TEST(PartSetTest, WhereAnotherSetBeginsTheJoinedFileIsClosedAndItsFailureReported) {
  FakePlatform host;
  host.add("DEMO.KR1", "A1");
  host.add("demo.kr1", "b1");
  // DEMO.KR1 is the whole set here, as demo.kr2 belongs to the set that demo.kr1 begins. The run
  // therefore goes from part 1 straight to closing the joined file, where the fault below waits.
  host.add("demo.kr2", std::string(32, 'h') + "b2");
  // The first close of DEMO.KRZ is its probe's, the second the joined file's.
  host.fail(Call::close, "DEMO.KRZ", Fault::device_error, 2);
  // The failure of that close must not be lost although all the data was copied: the run ends with
  // 57 and not with 0.
  EXPECT_EQ(run(host, "DEMO"), 57);
  EXPECT_TRUE(
      host.console.ends_with("\r\nDevice I/O error in module SEAMVOL  at address 1000:0086\r\n"))
      << host.console;
  EXPECT_EQ(host.open_handles(), 0);
}

TEST(PartSetTest, APartOfAnotherSpellingJoinsWhereThatSpellingHasNoPartOne) {
  FakePlatform host;
  host.add("DEMO.KR1", "A1");
  // There is no demo.kr1 or Demo.Kr1, so these spellings begin no set of their own and the files
  // count as parts 2 and 3 of DEMO.
  host.add("demo.kr2", std::string(32, 'h') + "b2");
  host.add("Demo.Kr3", std::string(32, 'h') + "c3");
  EXPECT_EQ(run(host, "DEMO"), 0);
  EXPECT_EQ(host.bytes("DEMO.KRZ"), "A1b2c3");
}

TEST(DeviceNameRunTest, ADeviceNameIsNeverAskedOfTheHostAndAFileThatOnlyLooksLikeOneJoins) {
  const std::vector<std::string_view> devices{"CON", "PRN", "AUX", "NUL", "COM1", "LPT1"};
  // A device name counts in any case, with an extension, with a blank before the dot and inside a
  // folder. The run fails with a device error before it opens, creates or removes anything.
  for (const char* device : {"CON", "con .txt", "COM1.KR1", "sub\\lpt1"}) {
    SCOPED_TRACE(device);
    FakePlatform host;
    host.devices = devices;
    testing::FakeFile directory;
    directory.directory = true;
    host.put(FakePlatform::path("sub"), directory);
    EXPECT_EQ(run(host, device), 57);
    EXPECT_EQ(host.calls(Call::open) + host.calls(Call::create) + host.calls(Call::remove), 0);
    EXPECT_NE(host.console.find("Device I/O error"), std::string::npos);
  }
  // These resemble device names, but none of them is one: COMMA begins like COM1, and LPTX has a
  // letter where LPT1 has its digit. They must join like any other name.
  for (const char* file : {"COMMA", "COMA", "PAR1", "LPTX", "COMMON"}) {
    SCOPED_TRACE(file);
    FakePlatform host;
    host.devices = devices;
    host.add(std::string(file) + ".KR1", "part");
    EXPECT_EQ(run(host, file), 0);
    EXPECT_EQ(host.bytes(std::string(file) + ".KRZ"), "part");
  }
}

TEST(FatalReportTest, NamesTheErrorTheModuleAndThePlaceInFourHexDigits) {
  FakePlatform host;
  // The offset 0x00AD has to keep its leading zeros and print as 00AD. The report starts with a
  // line break of its own, whatever stands before it.
  write_fatal_report(host, RunTimeError(ErrorNumber::disk_full, Place{0x1000, 0x00AD}));
  EXPECT_EQ(host.console, "\r\nDisk full in module SEAMVOL  at address 1000:00AD\r\n");
}

TEST(FatalReportTest, ANumberWithoutARowIsUnprintable) {
  FakePlatform host;
  // The number 200 has no message text, so the report falls back to a general wording but still
  // gives the place, here with a segment other than 1000.
  write_fatal_report(host, RunTimeError(static_cast<ErrorNumber>(200), Place{0xBEEF, 0x0001}));
  EXPECT_EQ(host.console, "\r\nUnprintable error in module SEAMVOL  at address BEEF:0001\r\n");
}

TEST(FatalReportTest, FollowsTheOutputWrittenBeforeIt) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(20000, '1'));
  host.add("DEMO.KR2", std::string(50, '2'));
  // The 20000 bytes of part 1 take two writes, so the third is the first one for part 2. That is
  // why both "Now processing" lines stand before the report.
  host.fail(Call::write, "DEMO.KRZ", Fault::disk_full, 3);
  EXPECT_EQ(run(host, "DEMO"), 61);
  EXPECT_EQ(host.console,
            "\r\nNow processing DEMO.KR1\r\nNow processing DEMO.KR2\r\n"
            "\r\nDisk full in module SEAMVOL  at address 1000:009D\r\n");
}

TEST(FatalReportTest, IsTriedOnceWhenTheOutputRefusesIt) {
  FakePlatform host;
  host.console_refuses = true;
  // This create belongs to the first probe of the run, before any other output, so the one attempt
  // counted below is the report itself. The exit code still carries the error although nothing
  // could be shown.
  host.fail(Call::create, "DEMO.KRZ", Fault::path_not_found);
  EXPECT_EQ(run(host, "DEMO"), 75);
  EXPECT_EQ(host.console_attempts, 1);
}

// Where a failure is reported: every failing call of the run names its own
// call site and step.
struct PlaceCase {
  const char* what;
  // Arms the host just before the run, after the two parts have been added, so a row can rely on
  // them being there.
  std::function<void(FakePlatform&)> inject;
  Site site;
  Step step;
};

std::string place_text(Place place) {
  // Room for four digits, the colon, four digits and the closing zero: 4 + 1 + 4 + 1 = 10.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", place.segment, place.offset);
  return text;
}

class FailurePlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(FailurePlaceTest, NamesTheCallSiteAndTheStepThatFailed) {
  FakePlatform host;
  // Large enough to need two chunks, so the rows can tell a chunk read from the end probe that
  // follows. Part 2 has 32 bytes of header and 18 of content.
  host.add("DEMO.KR1", std::string(20000, '1'));
  host.add("DEMO.KR2", std::string(50, '2'));
  GetParam().inject(host);
  // The exit code is not checked here; the test looks only at the place at the end of the report.
  run_program(host);
  const std::string place = place_text(place_of(GetParam().site, GetParam().step));
  EXPECT_TRUE(host.console.ends_with("at address " + place + "\r\n")) << host.console;
}

const std::vector<PlaceCase> place_cases{
    {"a bad name at the first call", [](FakePlatform& h) { h.command = "ABCDEFGHI"; },
     Site::probe_joined, Step::check_name},
    {"the open of the joined name",
     [](FakePlatform& h) { h.fail(Call::status, "DEMO.KRZ", Fault::path_not_found); },
     Site::probe_joined, Step::open},
    {"the creation of the joined name",
     [](FakePlatform& h) { h.fail(Call::create, "DEMO.KRZ", Fault::directory_full); },
     Site::probe_joined, Step::create},
    {"the status of the created joined name",
     [](FakePlatform& h) { h.fail(Call::status_of_open, "DEMO.KRZ", Fault::no_free_handle); },
     Site::probe_joined, Step::take_created},
    {"the deletion of the probed joined name",
     [](FakePlatform& h) { h.fail(Call::remove, "DEMO.KRZ", Fault::other); }, Site::probe_joined,
     Step::remove},
    {"the lookup of the first part",
     [](FakePlatform& h) { h.fail(Call::status, "DEMO.KR1", Fault::device_error); },
     Site::probe_first_part, Step::look_up},
    {"the open of the first part",
     [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR1", Fault::no_free_handle); },
     Site::probe_first_part, Step::open},
    {"the length query before the first chunk of part 1",
     [](FakePlatform& h) { h.fail(Call::length, "DEMO.KR1", Fault::other); }, Site::copy_first_part,
     Step::length},
    {"the open of the joined file",
     [](FakePlatform& h) { h.fail(Call::create, "DEMO.KRZ", Fault::directory_full, 2); },
     Site::open_joined, Step::create},
    {"a chunk read of the first part",
     [](FakePlatform& h) { h.fail(Call::read, "DEMO.KR1", Fault::device_error); },
     Site::copy_first_part, Step::read_chunk},
    {"a chunk write of the first part",
     [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::disk_full); },
     Site::copy_first_part, Step::write_chunk},
    {"the end probe of the first part",
     [](FakePlatform& h) { h.fail(Call::read, "DEMO.KR1", Fault::device_error, 3); },
     Site::copy_first_part, Step::read_end_probe},
    {"the close of the first part",
     [](FakePlatform& h) { h.fail(Call::close, "DEMO.KR1", Fault::device_error); },
     Site::close_first_part, Step::close},
    {"the open of a later part",
     [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR2", Fault::no_free_handle); },
     Site::probe_later_part, Step::open},
    {"the header of a later part",
     [](FakePlatform& h) { h.fail(Call::read, "DEMO.KR2", Fault::device_error); },
     Site::copy_later_part, Step::read_header},
    {"a chunk write of a later part",
     [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::disk_full, 3); },
     Site::copy_later_part, Step::write_chunk},
    {"the close of a later part",
     [](FakePlatform& h) { h.fail(Call::close, "DEMO.KR2", Fault::device_error); },
     Site::close_later_part, Step::close},
    {"no memory for a later part's name",
     [](FakePlatform& h) { h.exhaust_memory(Call::status, "DEMO.KR3"); }, Site::probe_later_part,
     Step::look_up},
};

INSTANTIATE_TEST_SUITE_P(Table, FailurePlaceTest, ::testing::ValuesIn(place_cases),
                         testing::RowName{});

// A set drops duplicates, so two rows with the same offset would make it smaller than the table.
// If two places were equal, the test above could not tell a failure at one from a failure at the
// other.
TEST(FailurePlaceTableTest, GivesEveryRowAPlaceOfItsOwn) {
  std::set<std::uint16_t> offsets;
  for (const PlaceCase& row : place_cases) offsets.insert(place_of(row.site, row.step).offset);
  EXPECT_EQ(offsets.size(), place_cases.size());
}

class OutOfMemoryPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// Whatever deeper routine of the host asks for the memory, its failure is the
// failure of the call that made it.
TEST_P(OutOfMemoryPlaceTest, IsOutOfStringSpaceAtTheStepThatAskedForIt) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(20000, '1'));
  GetParam().inject(host);
  // 14 is the exit code that goes with "Out of string space".
  EXPECT_EQ(run_program(host), 14);
  const std::string place = place_text(place_of(GetParam().site, GetParam().step));
  // The whole console is compared, not only its end: these rows fail before the first part is
  // announced, so nothing may stand before the report.
  EXPECT_EQ(host.console,
            "\r\nOut of string space in module SEAMVOL  at address " + place + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutOfMemoryPlaceTest,
    ::testing::Values(PlaceCase{"no memory for the open of the first part",
                                [](FakePlatform& h) { h.exhaust_memory(Call::open, "DEMO.KR1"); },
                                Site::probe_first_part, Step::open},
                      PlaceCase{"no memory for the status of the created joined name",
                                [](FakePlatform& h) {
                                  h.exhaust_memory(Call::status_of_open, "DEMO.KRZ", 1);
                                },
                                Site::probe_joined, Step::take_created},
                      PlaceCase{"no memory for the creation of the joined name",
                                [](FakePlatform& h) { h.exhaust_memory(Call::create, "DEMO.KRZ"); },
                                Site::probe_joined, Step::create},
                      PlaceCase{"no memory for the deletion of the probed joined name",
                                [](FakePlatform& h) { h.exhaust_memory(Call::remove, "DEMO.KRZ"); },
                                Site::probe_joined, Step::remove}),
    testing::RowName{});

// After part 9, part 9 and then the joined file are closed: two calls, each
// with a place of its own.
struct LastCloseCase {
  const char* what;
  const char* failing;
  // Which close of that file fails, counted from 1.
  int occurrence;
  // Written out as text, not worked out with place_of(), so a change in the table of places shows
  // up here.
  const char* place;
};

class LastClosesTest : public ::testing::TestWithParam<LastCloseCase> {};

TEST_P(LastClosesTest, AFailedCloseAfterPartNineNamesItsOwnCall) {
  FakePlatform host;
  for (int number = 1; number <= 9; ++number) {
    host.add("DEMO.KR" + std::to_string(number), std::string(40, static_cast<char>('0' + number)));
  }
  host.fail(Call::close, GetParam().failing, Fault::device_error, GetParam().occurrence);
  // All nine parts have been copied by now, yet a close that fails still turns the run into a
  // failure.
  EXPECT_EQ(run_program(host), 57);
  EXPECT_TRUE(
      host.console.ends_with("Now processing DEMO.KR9\r\n\r\nDevice I/O error in module "
                             "SEAMVOL  at address " +
                             std::string(GetParam().place) + "\r\n"))
      << host.console;
  // A file whose close failed must not keep its handle, and neither must the other file.
  EXPECT_EQ(host.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EndSequence, LastClosesTest,
    ::testing::Values(LastCloseCase{"the close of part 9", "DEMO.KR9", 1, "1000:00A6"},
                      // Its first close is the probe's, of the empty file it created.
                      LastCloseCase{"the close of the joined file", "DEMO.KRZ", 2, "1000:00B6"}),
    testing::RowName{});

TEST(EndSequenceTest, AFailedCloseIsReportedAgainWithTheSamePlaceAndEnds) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(100, '1'));
  host.add("DEMO.KR2", std::string(100, '2'));
  // The first read of part 2 takes its header, so the second is the first chunk. This is the
  // failure that starts the end sequence; the two faults below then strike inside it.
  host.fail(Call::read, "DEMO.KR2", Fault::device_error, 2);   // the first chunk of part 2
  host.fail(Call::close, "DEMO.KR2", Fault::other);            // the end sequence closing it
  host.fail(Call::close, "DEMO.KRZ", Fault::device_error, 2);  // ... and then the joined file
  EXPECT_EQ(run(host, "DEMO"), 57);
  // Each report has the text of its own error, but all three give 1000:009C, the place of the read
  // that failed first. The closes of the end sequence have no place of their own.
  const std::string first = "\r\nDevice I/O error in module SEAMVOL  at address 1000:009C\r\n";
  const std::string second =
      "\r\nPath/File access error in module SEAMVOL  at address 1000:009C\r\n";
  const std::string third = "\r\nDevice I/O error in module SEAMVOL  at address 1000:009C\r\n";
  EXPECT_TRUE(host.console.ends_with(first + second + third)) << host.console;
  // Even with both closes refused, the handles are given up and the run ends instead of trying
  // again.
  EXPECT_EQ(host.open_handles(), 0);
}

TEST(EndSequenceTest, AFailedCloseAfterTheRefusalNamesThatClose) {
  FakePlatform host;
  host.add("DEMO.KRZ", "old");
  // No occurrence is given, so the first close is meant. DEMO.KRZ has content, so its probe leaves
  // it open, and the first close is the one after the refusal.
  host.fail(Call::close, "DEMO.KRZ", Fault::device_error);
  // The refusal alone would end with 0; the failed close makes it 57.
  EXPECT_EQ(run(host, "DEMO"), 57);
  EXPECT_TRUE(host.console.ends_with("at address 1000:0026\r\n")) << host.console;
  EXPECT_EQ(host.open_handles(), 0);
}

struct PauseCase {
  const char* what;
  bool stdin_console;
  bool stdout_console;
  bool failing;
  bool paused;
};

class KeyPauseTest : public ::testing::TestWithParam<PauseCase> {};

TEST_P(KeyPauseTest, IsOfferedOnlyAfterAFailureOnAnInteractiveConsole) {
  FakePlatform host;
  host.stdin_is_console = GetParam().stdin_console;
  host.stdout_is_console = GetParam().stdout_console;
  // Without this fault the run still finds no part 1, but that is a normal end and so must not
  // pause.
  if (GetParam().failing) host.fail(Call::create, "DEMO.KRZ", Fault::path_not_found);
  run(host, "DEMO");
  const std::string prompt = "\r\n\r\nHit any key to return to system\r\n";
  EXPECT_EQ(host.keys_awaited, GetParam().paused ? 1 : 0);
  // Compares two truth values, so the test also fails when the prompt is shown in a row that
  // should not pause.
  EXPECT_EQ(host.console.ends_with(prompt), GetParam().paused) << host.console;
}

// A pause needs a failure, a console for input and a console for output. The first row has all
// three, and each later row lacks at least one; with input redirected, for example, there may be
// nobody to press a key.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyPauseTest,
    ::testing::Values(PauseCase{"a failure on the console", true, true, true, true},
                      PauseCase{"a failure with input redirected", false, true, true, false},
                      PauseCase{"a failure with output redirected", true, false, true, false},
                      PauseCase{"a failure with both redirected", false, false, true, false},
                      PauseCase{"a normal end on the console", true, true, false, false}),
    testing::RowName{});

TEST(KeyPauseTest, LetsGoOfEveryFileAndFolderAndStopsTheEchoBeforeItsPrompt) {
  FakePlatform host;
  host.stdin_is_console = true;
  host.stdout_is_console = true;
  testing::FakeFile folder;
  folder.directory = true;
  host.put("/WORK/SUB", folder);
  host.add("SUB/DEMO.KR1", "one");
  // The failure strikes in the middle of a copy, when the part and the joined file are both open
  // and the folder is in use, so there is something to let go of.
  host.fail(Call::read, "SUB/DEMO.KR1", Fault::device_error);
  host.typed_at_prompt = "typed during the pause";
  // Two keys are waiting but the pause may take only one: "k" ends it, and "l" has to remain for
  // whoever reads the keyboard next.
  host.keys_at_wait = {"k", "l"};
  EXPECT_EQ(run(host, "\\WORK\\SUB\\DEMO"), 57);
  // Taken at the moment the program waits for the key: nothing may be held then, or the user could
  // not move or delete the files while the prompt stands.
  EXPECT_EQ(host.held_at_key_wait, std::vector<std::string>{});
  // Stops the test here if the log is shorter, because end() - 8 would then point before its
  // beginning.
  ASSERT_GE(host.log.size(), 8U);
  const std::vector<std::string> end(host.log.end() - 8, host.log.end());
  EXPECT_TRUE(end.front().starts_with("close ")) << end.front();
  // The order matters. Files are closed and folders released before the prompt, the keyboard is
  // prepared before it so that early typing is not echoed, and it is put back once the key has
  // been taken.
  EXPECT_EQ(std::vector<std::string>(end.begin() + 1, end.end()),
            (std::vector<std::string>{"release folders", "prepare keyboard", "print \r\n",
                                      "print Hit any key to return to system", "await key",
                                      "put keyboard back", "print \r\n"}));
  // Nothing typed shows, and the key after the one taken is the shell's.
  EXPECT_TRUE(host.console.ends_with("\r\n\r\nHit any key to return to system\r\n"))
      << host.console;
  EXPECT_EQ(host.console.find("typed"), std::string::npos) << host.console;
  EXPECT_EQ(host.keyboard_input, "l");
}

}  // namespace
}  // namespace seamvol
