// The model's outcomes where README states them for what the comparisons
// with the program reach only through the events of their producers: other
// programs at a name between a look and an act, links, signals, memory, the
// umask and the Windows host's devices, drives and code pages. Each layout
// is given in the model's own text, which its users write.

#include "model.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace seamvol_model {
namespace {

// The set that many cases below extend by appending lines. Lines are read in order and a later
// "command" line replaces an earlier one, so a case changes the command by adding its own. The
// closing newline is needed, or the first word appended would run into the last line.
constexpr const char* two_parts =
    "working-directory WORK\n"
    "command demo\n"
    "file WORK/DEMO.KR1 40000 1\n"
    "file WORK/DEMO.KR2 100 2\n";

// The bytes of a complete join: the first part whole, then the second without its first 32 bytes,
// 40000 + (100 - 32) = 40068 in all. The lengths and seeds repeat those in two_parts and must
// change together with them.
std::string joined_of_two_parts() {
  return pattern(40000, 1) + pattern(100, 2).substr(32);
}

// An aggregate filled by position in the lists below, so the order of the fields is part of every
// case. Putting a field in between shifts the values after it.
struct Case {
  // Serves as the printed value of the parameter and, reduced to letters, digits and underscores,
  // as the name of the test.
  std::string what;
  std::string layout;
  // 0 for a run that finished, a positive number for one that an error ended, and the negated
  // signal number for one that a signal ended: signal=15 is expected as -15.
  int status;
  // Where the error was raised, compared as plain text. It is empty in the cases that finish and
  // in those that a signal ends.
  std::string place;
  // Files afterwards, by path, with their bytes; nothing for a name that
  // must be gone.
  std::map<std::string, std::optional<std::string>> files;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing test would show the parameter as raw bytes instead of its sentence.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.what;
}

// Holds no state of its own; it ties the one test body below to the lists of cases, which are
// instantiated as separate suites further down.
class ModelStatesTheReadme : public testing::TestWithParam<Case> {};

// Takes a case from text to verdict: the layout is parsed, the model run once, and the status, the
// place and the named files are compared. The status and place checks are EXPECTs, so one failing
// still lets the others report, with the whole outcome printed beside it.
TEST_P(ModelStatesTheReadme, EndsAsItSays) {
  const Case& c = GetParam();
  // A mistyped layout line gives an empty optional here. The ASSERT then stops the test before the
  // dereference and prints the layout text, so a typing error in a case is not taken for a wrong
  // outcome.
  const std::optional<Layout> layout = layout_from_text(c.layout);
  ASSERT_TRUE(layout.has_value()) << c.layout;
  const Outcome outcome = run(*layout);
  EXPECT_EQ(outcome.exit_status, c.status) << outcome_text(outcome);
  EXPECT_EQ(outcome.place, c.place) << outcome_text(outcome);
  // Just the paths a case names are looked at. An empty map checks no file at all, and an extra
  // file left by the run goes unnoticed unless it is listed with nullopt.
  for (const auto& [path, bytes] : c.files) {
    const auto found = outcome.entries.find(path);
    if (!bytes) {
      EXPECT_EQ(found, outcome.entries.end()) << path << " is left\n" << outcome_text(outcome);
      continue;
    }
    // An ASSERT, because the lines after it dereference the iterator. When it fails, the remaining
    // paths of the case are not checked.
    ASSERT_NE(found, outcome.entries.end()) << path << " is gone\n" << outcome_text(outcome);
    // Told by their lengths: a diff of tens of kilobytes tells a reader nothing.
    EXPECT_TRUE(found->second.bytes == *bytes)
        << path << " holds " << found->second.bytes.size() << " bytes, not the " << bytes->size()
        << " expected\n"
        << outcome_text(outcome);
  }
}

std::vector<Case> changes_and_links() {
  // These bytes stand for files in the layout text: part_1 for "40000 1" in two_parts and saved
  // for "puts=file,5,1". With seed 1 the five bytes are 13, 20, 27, 34, 41, which is also how part
  // 1 begins, so it is the length that tells the two apart.
  const std::string part_1 = pattern(40000, 1);
  const std::string saved = pattern(5, 1);
  // In the probe and create events here part=0 is the joined file's name and numbers from 1 are
  // the parts. The expected joined file shows how far a run came: part_1 alone means it stopped at
  // part 2, while joined_of_two_parts() means both parts were in before the third name was
  // reached.
  return {
      {"a part linked to the joined file is refused before it is read",
       std::string(two_parts) + "link WORK/DEMO.KR3 WORK/DEMO.KRZ\n",
       70,
       "1000:0099",
       {{"WORK/DEMO.KRZ", joined_of_two_parts()}}},
      {"a loop of links at a part's name is a path not found at its open",
       std::string(two_parts) + "link WORK/DEMO.KR3 WORK/DEMO.KR3\n",
       76,
       "1000:0082",
       {}},
      {"on Windows a loop of links is an access error at the lookup",
       std::string(two_parts) + "host windows\nlink WORK/DEMO.KR3 WORK/DEMO.KR3\n",
       75,
       "1000:008F",
       {}},
      {"a link that leads nowhere at a later part's name is an access error",
       std::string(two_parts) + "link WORK/DEMO.KR3 WORK/nowhere\n",
       75,
       "1000:0083",
       {{"WORK/DEMO.KRZ", joined_of_two_parts()}}},
      {"a part read through a link is joined, and the link kept",
       std::string(two_parts) + "file WORK/real 50 3\nlink WORK/DEMO.KR3 WORK/real\n",
       0,
       "",
       {{"WORK/DEMO.KRZ", joined_of_two_parts() + pattern(50, 3).substr(32)}}},
      {"an empty file reached through a link is never deleted",
       std::string(two_parts) + "file WORK/empty 0 0\nlink WORK/DEMO.KR3 WORK/empty\n",
       0,
       "",
       {{"WORK/empty", ""}, {"WORK/DEMO.KRZ", joined_of_two_parts()}}},
      {"a file renamed over an empty part's name before its deletion is kept",
       std::string(two_parts) + "event probe-length part=3 puts=file,5,1\n",
       0,
       "",
       {{"WORK/DEMO.KR3", saved}, {"WORK/DEMO.KRZ", joined_of_two_parts()}}},
      {"a file renamed over an empty joined file's name leaves no room for the join",
       std::string(two_parts) + "file WORK/DEMO.KRZ 0 0\nevent probe-length part=0 puts=file,5,1\n",
       75,
       "1000:0053",
       {{"WORK/DEMO.KRZ", saved}}},
      {"a file put at a part after the look is refused at the open",
       std::string(two_parts) + "event status-query part=2 puts=file,5,1\n",
       75,
       "1000:0082",
       {{"WORK/DEMO.KR2", saved}, {"WORK/DEMO.KRZ", part_1}}},
      {"a file put at a part once it is open changes nothing",
       std::string(two_parts) + "event open part=2 puts=file,5,1\n",
       0,
       "",
       {{"WORK/DEMO.KR2", saved}, {"WORK/DEMO.KRZ", joined_of_two_parts()}}},
      {"a link put at the joined name after the probe made it is kept as it is",
       std::string(two_parts) + "event create part=0 puts=link,tmp/outside\n",
       75,
       "1000:0053",
       {{"WORK/DEMO.KR1", part_1}}},
      {"a file renamed over the joined file while it is written ends the run at its close",
       std::string(two_parts) + "event chunk-write part=1 chunk=1 puts=file,5,1\n",
       75,
       "1000:0086",
       {{"WORK/DEMO.KRZ", saved}}},
      {"a close that fails after the joined name's probe ends the run there",
       std::string(two_parts) + "event probe-close part=0 fault=data-error\n",
       57,
       "1000:0016",
       {{"WORK/DEMO.KRZ", ""}}},
      {"a read of a part the host opened for writing only is an access error",
       std::string(two_parts) + "event open part=2 fault=access-refused grants=writing\n",
       75,
       "1000:009A",
       {{"WORK/DEMO.KRZ", part_1}}},
      {"an open refused in all three modes for sharing is permission denied",
       std::string(two_parts) + "event open part=2 fault=sharing-violation grants=none\n",
       70,
       "1000:0082",
       {{"WORK/DEMO.KRZ", part_1}}},
  };
}

// What another program or the host does between a look and an act, and to
// a part as it is copied, as this project decided it.
std::vector<Case> looks_and_copies() {
  // Several cases below expect just this, since an event at part=2 ends the run or the set after
  // the first part has been copied whole.
  const std::string part_1 = pattern(40000, 1);
  const std::string part_2 = pattern(100, 2).substr(32);
  const std::string saved = pattern(5, 1);
  // One byte short of the 32 that are dropped from a later part. In the case that uses it the part
  // grows by 1 after its header read, to exactly 32 bytes, and still nothing may be added to the
  // joined file.
  const std::string third = "file WORK/DEMO.KR3 31 3\n";
  // The numbers sit on boundaries. A growth of 16385 is one byte more than a chunk of 16384; the
  // expected file holds 40068 + 16385 = 56453 bytes, and status 0 requires that the fault set on a
  // third chunk read does not end the run. A cut to 32 leaves just the header that was read and
  // ends the part quietly, while a cut to 0 falls below it and is expected to fail with 5.
  return {
      {"a failed write of the byte a grown part's end probe found is the chunk write's",
       std::string(two_parts) + "event chunk-read part=2 chunk=1 grows-by=1,9\n"
                                "event chunk-write part=2 chunk=2 fault=data-error\n",
       57,
       "1000:009D",
       {}},
      {"a part that grew is copied on in whole chunks",
       std::string(two_parts) + "event chunk-read part=2 chunk=1 grows-by=16385,9\n"
                                "event chunk-read part=2 chunk=3 fault=data-error\n",
       0,
       "",
       {{"WORK/DEMO.KRZ", joined_of_two_parts() + pattern(16385, 9)}}},
      {"a look at a name that fails is raised at the name's lookup",
       std::string(two_parts) + "event status-query part=2 fault=data-error\n",
       57,
       "1000:008F",
       {{"WORK/DEMO.KRZ", part_1}}},
      {"a look that answers nothing there makes the probe create the name",
       std::string(two_parts) + "event status-query part=2 fault=file-not-found\n",
       75,
       "1000:0083",
       {{"WORK/DEMO.KR2", pattern(100, 2)}}},
      {"a name removed after the look is created, found empty and deleted",
       std::string(two_parts) + "event status-query part=2 removes\n",
       0,
       "",
       {{"WORK/DEMO.KR2", std::nullopt}, {"WORK/DEMO.KRZ", part_1}}},
      {"a link to nothing put at a name after the look is found by the creation",
       std::string(two_parts) + "event status-query part=2 puts=link,WORK/nowhere\n",
       75,
       "1000:0083",
       {{"WORK/DEMO.KRZ", part_1}}},
      {"a failed status of an opened part is the open's",
       std::string(two_parts) + "event probe-length part=2 fault=data-error\n",
       57,
       "1000:0082",
       {{"WORK/DEMO.KRZ", part_1}}},
      {"a part cut below what was read before its read is 5 at the chunk size",
       std::string(two_parts) + "event length-query part=2 chunk=1 cut-to=0\n",
       5,
       "1000:009B",
       {}},
      {"a part cut to just what was read before its read ends there",
       std::string(two_parts) + "event length-query part=2 chunk=1 cut-to=32\n",
       0,
       "",
       {{"WORK/DEMO.KRZ", part_1}}},
      {"a file renamed over the probe's created file is kept, and the set ends",
       std::string(two_parts) + "event create part=3 puts=file,5,1\n",
       0,
       "",
       {{"WORK/DEMO.KR3", saved}, {"WORK/DEMO.KRZ", joined_of_two_parts()}}},
      {"a name removed after the probe's creation leaves its deletion nothing",
       std::string(two_parts) + "event create part=3 removes\n",
       53,
       "1000:0087",
       {{"WORK/DEMO.KR3", std::nullopt}}},
      {"a part that ends inside its header adds nothing when it grows after it",
       std::string(two_parts) + third + "event header-read part=3 grows-by=1,9\n",
       0,
       "",
       {{"WORK/DEMO.KRZ", joined_of_two_parts()}}},
      {"a file put at a device's name after the look leaves the device unopened",
       std::string(two_parts) + "device WORK/DEMO.KR3\nevent status-query part=3 puts=file,5,1\n",
       57,
       "1000:0082",
       {{"WORK/DEMO.KRZ", joined_of_two_parts()}}},
  };
}

std::vector<Case> signals_memory_and_mask() {
  // At 16384 bytes a chunk this part takes three writes: 16384, 16384 and 7232. A signal at the
  // third therefore leaves 2 * 16384 = 32768 bytes, which is the prefix the first case expects.
  const std::string part_1 = pattern(40000, 1);
  // The memory cases list the joined file with nullopt, so they also check that a run which fails
  // this early leaves none behind. An empty map would let such a file pass unnoticed.
  return {
      {"a signal at the third write leaves the two chunks written",
       std::string(two_parts) + "event chunk-write part=1 chunk=3 signal=15\n",
       -15,
       "",
       {{"WORK/DEMO.KRZ", part_1.substr(0, 2 * 16384)}}},
      {"a signal between the probe's creation and its deletion leaves no file of the run's own",
       std::string(two_parts) + "event probe-length part=3 signal=2\n",
       -2,
       "",
       {{"WORK/DEMO.KR3", std::nullopt}, {"WORK/DEMO.KRZ", joined_of_two_parts()}}},
      {"a signal at the deletion of an empty part comes once the part is deleted",
       std::string(two_parts) + "file WORK/DEMO.KR3 0 0\nevent deletion part=3 signal=1\n",
       -1,
       "",
       {{"WORK/DEMO.KR3", std::nullopt}}},
      {"no memory for the command text is out of string space at the first name check",
       std::string(two_parts) + "event name-memory part=0 fault=no-memory\n",
       14,
       "1000:0011",
       {{"WORK/DEMO.KRZ", std::nullopt}}},
      {"no memory for the transfer buffer is out of string space",
       std::string(two_parts) + "event buffer-memory part=1 fault=no-memory\n",
       14,
       "1000:0048",
       {{"WORK/DEMO.KRZ", std::nullopt}}},
      {"no memory for a listing is out of memory, never a missing part",
       "working-directory WORK\ncommand demo\nfile WORK/demo.kr1 10 1\n"
       "event listing part=1 fault=no-memory\n",
       7,
       "1000:001F",
       {{"WORK/DEMO.KRZ", std::nullopt}}},
  };
}

// The working directory WORK lies one step below the root. In "../../demo" the first ".." reaches
// the root and the second would leave it, while "../WORK/demo" goes exactly to the root and back.
// The command line appended here replaces the "command demo" of two_parts.
std::vector<Case> climbs() {
  return {
      {"a name that climbs above the root from it is a bad file name",
       std::string(two_parts) + "command C:\\..\\demo\n",
       64,
       "1000:0011",
       {}},
      {"a name that climbs above the root from the working directory is a bad file name",
       std::string(two_parts) + "command ../../demo\n",
       64,
       "1000:0011",
       {}},
      {"a name that climbs to the root and back joins",
       std::string(two_parts) + "command ../WORK/demo\n",
       0,
       "",
       {{"WORK/DEMO.KRZ", joined_of_two_parts()}}},
  };
}

std::vector<Case> windows_names() {
  // Has no command line, so each case has to append one. The only part is 10 bytes long, shorter
  // than the 32 dropped from later parts, yet it is expected whole because it is the first.
  const std::string windows =
      "host windows\nworking-directory WORK\nfile WORK/DEMO.KR1 10 1\ndirectory WORK/sub\n";
  std::vector<Case> cases;
  // Spellings that must all count as devices: with an extension, with blanks or dots after the
  // name, in lower case and below a folder. The blanks are written %20 because a layout line is
  // split at white space, so "CON%20.txt" reaches the model as "CON .txt".
  for (const char* device : {"CON", "CON%20.txt", "NUL..x", "prn%20%20", "sub\\nul.txt", "aux.kr1",
                             "COM1", "LPT9", "CONIN$"}) {
    cases.push_back({std::string("the device name ") + device + " is never opened",
                     windows + "command " + device + "\n",
                     57,
                     "1000:0012",
                     {{"WORK/DEMO.KR1", pattern(10, 1)}}});
  }
  // Near misses of the list above: a longer word that begins with COM, the digit 0, and a letter
  // in the place of a digit. Each gets a first part of its own, so a join under that very name
  // shows it was treated as a file.
  for (const char* name : {"COMMA", "COM0", "LPTX"}) {
    cases.push_back({std::string(name) + " only looks like a device",
                     windows + "command " + name + "\nfile WORK/" + name + ".KR1 3 3\n",
                     0,
                     "",
                     {{"WORK/" + std::string(name) + ".KRZ", pattern(3, 3)}}});
  }
  const std::string ideograph = "WORK/%83%5C";  // its second byte is a backslash
  // The command decodes to the bytes 83 5C 5C and "demo". The first 5C completes the character and
  // the second is the separator, so the folder is the two bytes 83 5C. Splitting at the first 5C
  // would look for a folder that does not exist.
  cases.push_back({"in code page 932 a second byte is part of its character",
                   windows + "code-page 932\ncommand %83%5C%5Cdemo\ndirectory " + ideograph +
                       "\nfile " + ideograph + "/DEMO.KR1 4 4\n",
                   0,
                   "",
                   {{"WORK/\x83\\/DEMO.KRZ", pattern(4, 4)}}});
  // The "drive" line gives D the current directory PARTS, and "d:demo" has no root after its
  // colon, so the name is taken from there. The lower-case letter in the command has to find the
  // drive laid out as D.
  cases.push_back({"a drive-relative name joins in that drive's current directory",
                   windows + "drive D PARTS\ncommand d:demo\nfile D:/PARTS/DEMO.KR1 6 6\n",
                   0,
                   "",
                   {{"D:/PARTS/DEMO.KRZ", pattern(6, 6)}}});
  // Here "drive D" names no current directory, which means its root. The command begins at the
  // root of D itself, so the join belongs in D:/X.
  cases.push_back(
      {"an absolute name on another drive joins there",
       windows + "drive D\ncommand D:\\X\\demo\ndirectory D:/X\nfile D:/X/DEMO.KR1 6 6\n",
       0,
       "",
       {{"D:/X/DEMO.KRZ", pattern(6, 6)}}});
  // Together with the next case this pins down that the form of the name decides the error for a
  // missing drive: without a root it is 68, with a root 76, and the two are raised at different
  // places.
  cases.push_back({"a relative name on a drive that is not there is device unavailable",
                   windows + "command Q:demo\n",
                   68,
                   "1000:0011",
                   {}});
  cases.push_back({"an absolute name on a drive that is not there is path not found",
                   windows + "command Q:\\demo\n",
                   76,
                   "1000:001F",
                   {}});
  // "\WORK\demo" has a root but no drive and would have to borrow the working drive, which is
  // absent here although drive C exists. The next case adds "C:" to the same name and joins.
  cases.push_back({"on a working directory of no drive a name that needs one is unavailable",
                   windows + "working-drive none\ndrive C\ndirectory WORK\ncommand \\WORK\\demo\n",
                   68,
                   "1000:0011",
                   {}});
  cases.push_back(
      {"on a working directory of no drive a name with drive and root joins",
       windows + "working-drive none\ndrive C\ndirectory WORK\ncommand C:\\WORK\\demo\n",
       0,
       "",
       {{"WORK/DEMO.KRZ", pattern(10, 1)}}});
  // The part laid out as demo.kr2 must be found under the name the run builds. Its 40 bytes add 40
  // - 32 = 8 to the 10 of the first part.
  cases.push_back({"the Windows host finds a part in any case itself",
                   windows + "command demo\nfile WORK/demo.kr2 40 4\n",
                   0,
                   "",
                   {{"WORK/DEMO.KRZ", pattern(10, 1) + pattern(40, 4).substr(32)}}});
  return cases;
}

// A case's sentence as its test's name.
std::string name_of(const testing::TestParamInfo<Case>& info) {
  // googletest accepts just letters, digits and underscores in a parameter's name and requires the
  // names in a suite to differ. Runs of other characters shrink to one underscore and the index is
  // added at the end: "the device name CON%20.txt is never opened" becomes
  // "the_device_name_CON_20_txt_is_never_opened_1".
  std::string name;
  for (const char c : info.param.what) {
    // Spelled out as ASCII ranges, so the result depends neither on the locale nor on the sign of
    // char.
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (word) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name + "_" + std::to_string(info.index);
}

// The prefix keeps the instantiations of the one fixture apart, so it must be unique among them.
// The index in name_of starts again at 0 for each.
INSTANTIATE_TEST_SUITE_P(ChangesAndLinks, ModelStatesTheReadme,
                         testing::ValuesIn(changes_and_links()), name_of);
INSTANTIATE_TEST_SUITE_P(LooksAndCopies, ModelStatesTheReadme,
                         testing::ValuesIn(looks_and_copies()), name_of);
INSTANTIATE_TEST_SUITE_P(SignalsAndMemory, ModelStatesTheReadme,
                         testing::ValuesIn(signals_memory_and_mask()), name_of);
INSTANTIATE_TEST_SUITE_P(Climbs, ModelStatesTheReadme, testing::ValuesIn(climbs()), name_of);
INSTANTIATE_TEST_SUITE_P(WindowsNames, ModelStatesTheReadme, testing::ValuesIn(windows_names()),
                         name_of);

// The expected modes follow from 0666 without the bits of the mask, with 0600 then added. For 222
// that is 0444 | 0600 = 0644, for 277 it is 0400 | 0600 = 0600, and for 027 the result 0640
// already has the owner's bits.
TEST(ModelMask, FilesTheRunCreatesHaveTheModeTheUmaskLetsThroughAndAlwaysTheOwnersReadAndWrite) {
  for (const auto& [mask, mode] : {std::pair{"222", 0644U}, {"277", 0600U}, {"027", 0640U}}) {
    const std::optional<Layout> layout =
        layout_from_text(std::string(two_parts) + "umask " + mask + "\n");
    ASSERT_TRUE(layout.has_value());
    const Outcome outcome = run(*layout);
    EXPECT_EQ(outcome.entries.at("WORK/DEMO.KRZ").mode, mode) << mask;
    // A file from the layout was not created by the run, so no mode is recorded for it.
    EXPECT_EQ(outcome.entries.at("WORK/DEMO.KR1").mode, std::nullopt) << mask;
  }
}

// Writes are counted from 1, so "refused-write 2" hits the message for the second part, which is
// writes[1]. The list of writes keeps the refused text while the console lacks it, and the later
// "All finished" shows that the run went on.
TEST(ModelConsole, OneRefusedWriteLosesThatMessageAlone) {
  const std::optional<Layout> layout =
      layout_from_text(std::string(two_parts) + "refused-write 2\n");
  ASSERT_TRUE(layout.has_value());
  const Outcome outcome = run(*layout);
  EXPECT_NE(outcome.console.find("Now processing DEMO.KR1"), std::string::npos);
  EXPECT_EQ(outcome.console.find("Now processing DEMO.KR2"), std::string::npos);
  EXPECT_NE(outcome.console.find("All finished"), std::string::npos);
  // Must be an ASSERT, as the next line indexes the second element.
  ASSERT_GE(outcome.writes.size(), 2U);
  EXPECT_EQ(outcome.writes[1], "Now processing DEMO.KR2\r\n");
}

// The data error brings the run to its closing pause with keys a and b waiting. As the key read
// fails, neither may be consumed, so "ab" is left over, and nothing may follow the prompt on the
// console.
TEST(ModelConsole, AKeyReadThatFailsTakesNoKeyAndEndsThePause) {
  const std::optional<Layout> layout = layout_from_text(
      "working-directory WORK\ncommand demo\nstdout console\nstdin console\nkey-read fails\n"
      "key a\nkey b\nfile WORK/DEMO.KR1 10 1\nevent chunk-read part=1 chunk=1 fault=data-error\n");
  ASSERT_TRUE(layout.has_value());
  const Outcome outcome = run(*layout);
  EXPECT_EQ(outcome.exit_status, 57);
  EXPECT_TRUE(outcome.console.ends_with("Hit any key to return to system\r\n"));
  EXPECT_EQ(outcome.input_left, "ab");
}

// A layout is refused as a whole as soon as one line cannot be read. The refusals cover an unknown
// fault, operation and host, and a umask digit that is not octal, so a misspelled word cannot
// quietly turn a test into a different one.
TEST(ModelTexts, OldLayoutsStayReadableAndUnknownWordsAreNot) {
  EXPECT_TRUE(layout_from_text("file WORK/DEMO.KR1 10 1 read-only\nconsole refuses\n"));
  EXPECT_FALSE(layout_from_text("event chunk-read part=1 fault=no-such-fault\n"));
  EXPECT_FALSE(layout_from_text("event no-such-operation\n"));
  EXPECT_FALSE(layout_from_text("host dos\n"));
  EXPECT_FALSE(layout_from_text("umask 9\n"));
}

}  // namespace
}  // namespace seamvol_model
