/*
 * Checks how apply_name_rules turns a typed name into a drive, a directory and 8.3 components, or
 * refuses it by returning nothing. The tables feed their rows to expect_comes_to, which builds a
 * Context through on_drive, flattens the result with joined and compares it with the expected
 * path. The same rules are run with plain bytes, with Shift JIS lead bytes and with UTF-8, since
 * the three differ in what counts as one character and how wide it is. The remaining tests cover
 * device names, comparison without regard to case, the length limit, drive letters and when the
 * current directory is asked for.
 */
#include "names/name_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace seamvol {
namespace {

// Two components deep, which fixes how far a relative name can climb: "..\\.." reaches the root,
// and a third ".." is refused.
const std::vector<std::string> working_directory{"work", "main"};

// Answers for drive C alone: a name that asks for another drive's directory fails the test here.
std::vector<std::string> current_directory_of_c(char drive) {
  EXPECT_EQ(drive, 'C');
  return working_directory;
}

// What a name comes to: the host path from the root, or refused.
struct NameCase {
  const char* what;
  std::string name;
  std::string path;  // directory and components joined with "/", empty when refused
};

// Each component in its 8.3 form, or as typed behind a "?" where it has none.
std::string joined(const FullName& name) {
  // The working directory's components are shown as the host gave them. The "?" makes visible
  // which typed components have no short form: "Photos 2023.05.01\\demo" becomes
  // "/work/main/?Photos 2023.05.01/DEMO".
  std::string text;
  for (const std::string& component : name.directory) text += "/" + component;
  for (const Component& component : name.components) {
    text += "/" + component.short_form.value_or("?" + component.typed);
  }
  return text;
}

Context on_drive(char drive, CurrentDirectory directory = current_directory_of_c,
                 platform::LeadBytes lead = {}) {
  // The drive is captured by value because the Context outlives this call and its parameters.
  return Context{lead, [drive] { return drive; }, std::move(directory)};
}

std::optional<FullName> rules(std::string_view name) {
  return apply_name_rules(name, on_drive('C'));
}

class NameRulesTest : public ::testing::TestWithParam<NameCase> {};

// Returns void because the ASSERT macros need it; a failed one leaves only this function, not the
// test that called it.
void expect_comes_to(const NameCase& expected, const platform::LeadBytes& lead = {}) {
  const std::optional<FullName> full =
      apply_name_rules(expected.name, on_drive('C', current_directory_of_c, lead));
  // An empty path stands for a refusal, so a row cannot expect an accepted name to come to
  // nothing.
  if (expected.path.empty()) {
    ASSERT_FALSE(full) << joined(*full);
  } else {
    ASSERT_TRUE(full) << "refused";
    EXPECT_EQ(joined(*full), expected.path);
  }
}

TEST_P(NameRulesTest, GivesTheFullNameOrRefusesIt) {
  expect_comes_to(GetParam());
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}
// The drive's 2 characters and 15 components of 9, separator included, make 137, over the limit of
// 129, while each component by itself is a good one.
const std::string too_deep = "C:" + repeated("\\ABCDEFGH", 15);

// Without a dot, characters from the ninth on become the extension, cut to three: "ABCDEFGHIJKLM"
// gives "ABCDEFGH.IJK". A directory that does not fit 8.3 is not refused but kept as typed for the
// lookup, so those rows expect a "?"; the last component has no such way out. Dot components are
// resolved before wildcards are judged, which is why "SUB*\\..\\DEMO.KR1" passes.
INSTANTIATE_TEST_SUITE_P(
    Accepted, NameRulesTest,
    ::testing::Values(
        NameCase{"a relative name stands in the working directory", "DEMO.KRZ",
                 "/work/main/DEMO.KRZ"},
        NameCase{"a relative name is upper cased", "demo.krz", "/work/main/DEMO.KRZ"},
        NameCase{"an absolute name with the drive", "C:\\DATA\\DEMO.KR1", "/DATA/DEMO.KR1"},
        NameCase{"slashes separate as backslashes do", "c:/data/demo.kr1", "/DATA/DEMO.KR1"},
        NameCase{"a drive with a relative name", "C:DEMO.KR1", "/work/main/DEMO.KR1"},
        NameCase{"an absolute name without a drive", "\\DEMO.KR1", "/DEMO.KR1"},
        NameCase{"a dot component goes", "SUB\\.\\DEMO.KR1", "/work/main/SUB/DEMO.KR1"},
        NameCase{"two dots remove the component before", "SUB\\..\\DEMO.KR1",
                 "/work/main/DEMO.KR1"},
        NameCase{"two dots climb into the working directory", "..\\DEMO.KR1", "/work/DEMO.KR1"},
        NameCase{"two dots climb to the root", "..\\..\\DEMO.KR1", "/DEMO.KR1"},
        NameCase{"a ninth character begins an extension", "ABCDEFGHI", "/work/main/ABCDEFGH.I"},
        NameCase{"an extension is cut to three", "ABCDEFGHIJKLM", "/work/main/ABCDEFGH.IJK"},
        NameCase{"part ten's extension is cut to part one's", "DEMO.KR10", "/work/main/DEMO.KR1"},
        NameCase{"a trailing dot goes", "DEMO.", "/work/main/DEMO"},
        NameCase{"a blank is a character like any other", "MY DEMO.KRZ", "/work/main/MY DEMO.KRZ"},
        NameCase{"bytes above 7F pass", "\xe9T\xe9.KR1", "/work/main/\xe9T\xe9.KR1"},
        NameCase{"a wildcard in a directory passes", "C:\\W*\\DEMO.KR1", "/W*/DEMO.KR1"},
        NameCase{"a wildcard directory removed by two dots passes", "SUB*\\..\\DEMO.KR1",
                 "/work/main/DEMO.KR1"},
        NameCase{"a directory of two dots is left to the lookup", "Photos 2023.05.01\\demo",
                 "/work/main/?Photos 2023.05.01/DEMO"},
        NameCase{"a directory of a long name part and a dot is left to the lookup",
                 "Documents.old/demo", "/work/main/?Documents.old/DEMO"},
        NameCase{"a directory of forbidden characters is left to the lookup",
                 "a+b [1]/Rock,Paper/demo", "/work/main/?a+b [1]/?Rock,Paper/DEMO"},
        NameCase{"a directory of a leading dot is left to the lookup", ".cache/x/demo",
                 "/work/main/?.cache/X/DEMO"},
        NameCase{"a colon in a directory is left to the lookup", "C:\\a:b\\demo", "/?a:b/DEMO"}),
    testing::RowName{});

// The counterpart of the table above. With a dot typed, a ninth character has nowhere to go, so
// "ABCDEFGHI.KRZ" is refused where "ABCDEFGHI" is not. The strict rules fall on whatever ends up
// last: in "SUB*\\." the dot goes and the wildcard becomes the file's own name. Control characters
// are refused in directories too, unlike other forbidden characters.
INSTANTIATE_TEST_SUITE_P(
    Refused, NameRulesTest,
    ::testing::Values(
        NameCase{"a name part of nine before an extension", "ABCDEFGHI.KRZ", ""},
        NameCase{"an empty base name", ".KRZ", ""},
        NameCase{"an empty base name in a directory", "DEMO\\.KRZ", ""},
        NameCase{"a second dot", "A.B.C", ""}, NameCase{"a double quote", "DE\"MO.KRZ", ""},
        NameCase{"a plus", "DE+MO.KRZ", ""}, NameCase{"a comma", "DE,MO.KRZ", ""},
        NameCase{"a colon after the start", "DE:MO.KRZ", ""},
        NameCase{"a semicolon", "DE;MO.KRZ", ""}, NameCase{"a less than sign", "DE<MO.KRZ", ""},
        NameCase{"an equals sign", "DE=MO.KRZ", ""},
        NameCase{"a greater than sign", "DE>MO.KRZ", ""},
        NameCase{"a left bracket", "DE[MO.KRZ", ""}, NameCase{"a right bracket", "DE]MO.KRZ", ""},
        NameCase{"a vertical bar", "DE|MO.KRZ", ""}, NameCase{"a tab", "\tDEMO.KRZ", ""},
        NameCase{"a control character", "DE\x1fMO.KRZ", ""},
        NameCase{"a character the host could not hold", "DE\x01MO.KRZ", ""},
        NameCase{"a second colon after the drive", "C::DEMO", ""},
        NameCase{"a digit as a drive", "1:DEMO", ""},
        NameCase{"a star in the file's name", "DEMO.KR*", ""},
        NameCase{"a question mark in the file's name", "DEMO.KR?", ""},
        NameCase{"a wildcard directory as the last component", "SUB*\\.", ""},
        NameCase{"two dots above the root", "C:\\..\\DEMO.KRZ", ""},
        NameCase{"two dots above the working directory's root", "..\\..\\..\\DEMO.KRZ", ""},
        NameCase{"an empty component", "A\\\\DEMO.KRZ", ""},
        NameCase{"a file's own name of two dots, even in a directory of them",
                 "Photos 2023.05.01\\a.b.c", ""},
        NameCase{"a file's own name of a forbidden character", "a+b [1]\\a+b", ""},
        NameCase{"a control character in a directory", "Photos\x02\\DEMO", ""},
        NameCase{"a full name over 129 characters", too_deep, ""}),
    testing::RowName{});

// Shift JIS (code page 932): the second byte of a character of two may be
// a-z, "[", "\\" or any other byte that the rules look at when it stands alone.
platform::LeadBytes shift_jis() {
  // Bytes 0xA0 to 0xDF stay unset between the two ranges and so stand alone, as the single-byte
  // katakana of this code page do.
  platform::LeadBytes lead;
  for (int byte = 0x81; byte <= 0x9F; ++byte) lead.bytes.set(static_cast<std::size_t>(byte));
  for (int byte = 0xE0; byte <= 0xFC; ++byte) lead.bytes.set(static_cast<std::size_t>(byte));
  return lead;
}

class DoubleByteNameRulesTest : public ::testing::TestWithParam<NameCase> {};

// Limits are still counted in bytes here, but a cut never splits a character. "ABCDEFG\x83\x72"
// has nine bytes, and the last character covers the eighth and ninth, so it moves whole and leaves
// seven before the dot.
TEST_P(DoubleByteNameRulesTest, LookAtCharactersNotBytes) {
  expect_comes_to(GetParam(), shift_jis());
}

// "\x83\x72\x83\x66\x83\x49" is "video" in katakana, "\x83\x66\x81\x5b\x83\x5e"
// "data" and "\x83\x5c\x83\x74\x83\x67" "soft"; "\x83\x52" is the character
// that "\x83\x72" would become if its second byte were upper-cased.
INSTANTIATE_TEST_SUITE_P(
    Table, DoubleByteNameRulesTest,
    ::testing::Values(
        NameCase{"a second byte is never upper-cased", "\x83\x72\x83\x66\x83\x49\\demo",
                 "/work/main/\x83\x72\x83\x66\x83\x49/DEMO"},
        NameCase{"a second byte is never a forbidden character",
                 "\x83\x66\x81\x5b\x83\x5e\\DEMO.KR1",
                 "/work/main/\x83\x66\x81\x5b\x83\x5e/DEMO.KR1"},
        NameCase{"a second byte is never a separator", "\x83\x5c\x83\x74\x83\x67\\DEMO",
                 "/work/main/\x83\x5c\x83\x74\x83\x67/DEMO"},
        NameCase{"a file's own name may end in a second byte like a backslash", "\x83\x5c.KR1",
                 "/work/main/\x83\x5c.KR1"},
        NameCase{"a ninth byte that ends a character moves with it into the extension",
                 "ABCDEFG\x83\x72", "/work/main/ABCDEFG.\x83\x72"},
        NameCase{"a lead byte at the very end stands alone", "DEMO\x83", "/work/main/DEMO\x83"},
        NameCase{"a forbidden character of its own is still refused", "\x83\x72[.KR1", ""}),
    testing::RowName{});

platform::LeadBytes utf8_names() {
  // The table of lead bytes stays empty; the flag alone makes the rules read names as UTF-8.
  platform::LeadBytes lead;
  lead.utf8 = true;
  return lead;
}

class Utf8NameRulesTest : public ::testing::TestWithParam<NameCase> {};

// Widths are counted in columns, not bytes: an e acute takes two bytes and one column, a katakana
// three bytes and two columns.
TEST_P(Utf8NameRulesTest, CountCharactersAsADosCodePageHoldsThem) {
  expect_comes_to(GetParam(), utf8_names());
}

// "\xC3\xA9" is e acute, one column; "\xE3\x83\x87", "\xE3\x83\xBC",
// "\xE3\x82\xBF" and "\xE3\x83\xAB" are the katakana of "data" and "ru",
// each wide, two columns.
const std::string wide4 = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\xE3\x83\xAB";
// With "\\" before it, ".d.d\\DEMO.KR1" after it and the drive's two characters, this makes 2 + 1
// + 113 + 4 + 9 = 129 columns, just the limit, though the bytes are far more. The two dots in
// ".d.d" leave the directory to the lookup; otherwise it would be cut to 8.3 and the length never
// reached.
const std::string acutes113 = [] {
  std::string text;
  for (int i = 0; i < 113; ++i) text += "\xC3\xA9";
  return text;
}();

// "dir.xx" with a wide character has an extension of 2 + 2 columns; the character does not fit in
// the third column alone, so only "XX" remains. The e acute keeps its case, as only ASCII letters
// are raised in these rows. Some literals are split after "\xA9" because the "e" that follows is a
// hex digit and would be read into the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8NameRulesTest,
    ::testing::Values(
        NameCase{"a name part of 8 characters with an e acute is kept",
                 "donn\xC3\xA9"
                 "es1.KR1",
                 "/work/main/DONN\xC3\xA9"
                 "ES1.KR1"},
        NameCase{"a name part of 9 characters with an e acute is refused",
                 "donn\xC3\xA9"
                 "ess1.KR1",
                 ""},
        NameCase{"a name part of 4 wide characters is kept", wide4 + ".KR1",
                 "/work/main/" + wide4 + ".KR1"},
        NameCase{"a name part of 5 wide characters is refused", wide4 + "\xE3\x83\x87.KR1", ""},
        NameCase{"an extension of 3 columns is kept whole", "dir.x\xE3\x83\x87\\demo",
                 "/work/main/DIR.X\xE3\x83\x87/DEMO"},
        NameCase{"an extension of 4 columns keeps what fits, never half a character",
                 "dir.xx\xE3\x83\x87\\demo", "/work/main/DIR.XX/DEMO"},
        NameCase{"an extension of 4 e acutes keeps 3", "d.\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\\demo",
                 "/work/main/D.\xC3\xA9\xC3\xA9\xC3\xA9/DEMO"},
        NameCase{"a wide ninth column moves whole into the extension", "abcdefg\xE3\x83\x87",
                 "/work/main/ABCDEFG.\xE3\x83\x87"},
        NameCase{"a letter and its combining mark count one", "donnee\xCC\x81s.KR1",
                 "/work/main/DONNEE\xCC\x81S.KR1"},
        NameCase{"a byte that begins no character counts one", "abcdefg\xC3.KR1",
                 "/work/main/ABCDEFG\xC3.KR1"},
        NameCase{"a full name of 129 columns is kept", "\\" + acutes113 + ".d.d\\DEMO.KR1",
                 "/?" + acutes113 + ".d.d/DEMO.KR1"},
        NameCase{"a full name of 130 columns is refused",
                 "\\" + acutes113 + "\xC3\xA9.d.d\\DEMO.KR1", ""}),
    testing::RowName{});

TEST(Utf8NameRulesTest, ACodePageCountsTheBytesOfTheSameName) {
  // The same name that passes as UTF-8 with 8 columns has 9 bytes before its dot here, and is
  // refused.
  expect_comes_to({"",
                   "donn\xC3\xA9"
                   "es1.KR1",
                   ""});
  // Four wide characters are 8 columns but 12 bytes.
  expect_comes_to({"", wide4 + ".KR1", ""});
}

// The device names a Windows host keeps.
const std::vector<std::string_view> windows_devices{
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2",
    "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",    "COM9", "LPT1",
    "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7",    "LPT8", "LPT9"};

// Blanks are dropped only at the end of the part before the dot: "CON .txt" is a device and " CON"
// is not. What is left must match a whole entry, so "COM10" does not pass for "COM1".
TEST(DeviceNameTest, IsTheNameBeforeTheFirstDotWithoutItsBlanksInAnyCase) {
  struct Row {
    const char* component;
    bool device;
  };
  for (const Row row :
       {Row{"CON", true}, Row{"con", true}, Row{"Con.KRZ", true}, Row{"CON .txt", true},
        Row{"CON  ", true}, Row{"COM1.KR1", true}, Row{"lpt9", true}, Row{"CONIN$", true},
        Row{"nul.a.b", true}, Row{"COMMA", false}, Row{"COMA", false}, Row{"PAR1", false},
        Row{"LPTX", false}, Row{"COMMON.KR1", false}, Row{"COM10", false}, Row{"COM0", false},
        Row{" CON", false}, Row{"CONX.KR1", false}, Row{"DEMO.CON", false}}) {
    // Names the component in the message of a failure, which would otherwise show only two
    // booleans.
    SCOPED_TRACE(row.component);
    EXPECT_EQ(names_a_device(row.component, windows_devices, {}), row.device);
  }
  // The devices come from the list passed in and nowhere else: with an empty one even "CON" is an
  // ordinary name.
  EXPECT_FALSE(names_a_device("CON", {}, {}));
}

TEST(SameIgnoringCaseTest, IgnoresTheCaseOfLettersOnlyWhereTheyStandAlone) {
  EXPECT_TRUE(same_ignoring_case("demo.kr1", "DEMO.KR1", {}));
  EXPECT_FALSE(same_ignoring_case("demo.kr1", "DEMO.KR2", {}));
  // The comparison applies no name rules, so a trailing dot still counts as a difference.
  EXPECT_FALSE(same_ignoring_case("demo", "demo.", {}));
  // The last letter follows a complete character and stands alone, so its case is ignored. The
  // literals are split to keep "a" and "A", both hex digits, out of the escape.
  EXPECT_TRUE(
      same_ignoring_case("\x83\x72"
                         "a",
                         "\x83\x72"
                         "A",
                         shift_jis()));
  // Two characters of two bytes that differ only in a second byte's case.
  EXPECT_FALSE(same_ignoring_case("\x83\x72", "\x83\x52", shift_jis()));
  // Without lead bytes the same second bytes are the letters "r" and "R", and the names match.
  EXPECT_TRUE(same_ignoring_case("\x83\x72", "\x83\x52", {}));
  // A lead byte in one name where the other has a character of its own.
  EXPECT_FALSE(same_ignoring_case("\x83\x72", "a\x83", shift_jis()));
}

TEST(NameRulesLengthTest, CountsTheDriveAndTheNamesOwnComponentsOnly) {
  // 2 + 13 * 9 = 119 characters. "\\ABCDEF.XY" adds 10 and comes to exactly 129; one letter more
  // makes 130.
  const std::string directories = "C:" + repeated("\\ABCDEFGH", 13);
  const std::string fits = directories + "\\ABCDEF.XY";
  const std::string too_long = directories + "\\ABCDEFG.XY";
  ASSERT_EQ(fits.size(), longest_full_name);
  EXPECT_TRUE(rules(fits));
  EXPECT_FALSE(rules(too_long));

  // Forty components of 26 characters lie far beyond the limit, yet the name passes: what the
  // current directory adds is not counted.
  const auto deep = [](char) { return std::vector<std::string>(40, "a-very-long-directory-name"); };
  EXPECT_TRUE(apply_name_rules("DEMO.KRZ", on_drive('C', deep)));
}

TEST(NameRulesDriveTest, EveryLetterFromAToZInEitherCaseIsADrive) {
  for (const char* name : {"A:\\DEMO.KRZ", "a:\\DEMO.KRZ", "Z:\\DEMO.KRZ", "z:\\DEMO.KRZ"}) {
    SCOPED_TRACE(name);
    const std::optional<FullName> full = rules(name);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->drive, platform::ascii_upper(name[0]));
  }
  // The neighbours of the two letter ranges in ASCII: "@" and "[" around A to Z, "`" and "{"
  // around a to z. They catch a range check that is off by one.
  for (const char* name : {"@:\\DEMO.KRZ", "[:\\DEMO.KRZ", "`:\\DEMO.KRZ", "{:\\DEMO.KRZ"}) {
    SCOPED_TRACE(name);
    // Left to the lookup as a directory the rules refuse, which only one that
    // the host has may be.
    const std::optional<FullName> full = rules(name);
    ASSERT_TRUE(full);
    // With no drive recognised, the name belongs to the current drive.
    EXPECT_EQ(full->drive, 'C');
    EXPECT_FALSE(full->components.front().short_form);
  }
}

TEST(NameRulesDirectoryTest, OnlyARelativeNameAsksForItsDrivesCurrentDirectory) {
  std::vector<char> asked;
  // Captures asked by reference, so that the calls made through any copy of it in a Context are
  // recorded in the one vector.
  const auto recording = [&](char drive) {
    asked.push_back(drive);
    return working_directory;
  };
  // The drive is typed in lower case but must be asked for as 'D'.
  ASSERT_TRUE(apply_name_rules("d:DEMO.KRZ", on_drive('C', recording)));
  EXPECT_EQ(apply_name_rules("Q:\\DEMO.KRZ", on_drive('C', recording))->drive, 'Q');
  EXPECT_EQ(apply_name_rules("DEMO.KRZ", on_drive('E', recording))->drive, 'E');
  EXPECT_TRUE(apply_name_rules("C:\\DEMO.KRZ", on_drive('C', recording)));
  // A name the rules refuse must be turned down without asking for a directory at all.
  EXPECT_TRUE(apply_name_rules("\x01", on_drive('C', recording)) == std::nullopt);
  // Compares order and number as well: of the five names above, only the two relative ones that
  // were accepted have asked, once each.
  EXPECT_EQ(asked, (std::vector<char>{'D', 'E'}));
}

}  // namespace
}  // namespace seamvol
