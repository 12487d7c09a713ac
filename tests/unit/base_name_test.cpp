/*
 * Checks how the text of a command becomes the names a run works with. In the two tables the raw
 * text first goes through command_text_rule, which ends it at a carriage return or NUL and drops
 * the outer blanks. run_names_of then cuts the last path component at its first dot and keeps the
 * base twice, as typed and in upper case. The later tests take up the case of added extensions,
 * two-byte characters, blank commands and the joining of separate words.
 */
#include <gtest/gtest.h>

#include "join/join_run.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

using namespace std::string_view_literals;

struct BaseNameCase {
  const char* what;
  // A view and not a C string, so that a row can hold a NUL: "demo\0tail"sv keeps all nine bytes,
  // where a conversion from const char* would stop after four.
  std::string_view raw;
  std::string_view base;
};

class BaseNameTest : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(BaseNameTest, FollowsTheCommandTextRule) {
  // The empty second argument marks no lead bytes, so each byte counts as a character of its own
  // here.
  EXPECT_EQ(run_names_of(command_text_rule(GetParam().raw), {}).shown_base, GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BaseNameTest,
    ::testing::Values(
        BaseNameCase{"a plain name stays", "DEMO", "DEMO"},
        BaseNameCase{"lower case is upper cased", "demo", "DEMO"},
        BaseNameCase{"the first part's extension is cut", "DEMO.KR1", "DEMO"},
        BaseNameCase{"the joined file's extension is cut", "DEMO.KRZ", "DEMO"},
        BaseNameCase{"any extension is cut", "DEMO.TXT", "DEMO"},
        BaseNameCase{"a name of two dots is cut at the first", "demo.tar.gz", "DEMO"},
        BaseNameCase{"mixed case is upper cased", "dEmO.kr1", "DEMO"},
        BaseNameCase{"a dot in a directory stays", "C:\\MY.DIR\\DEMO", "C:\\MY.DIR\\DEMO"},
        BaseNameCase{"a dotted directory keeps its dot before a slash", "My.Folder/demo.kr1",
                     "MY.FOLDER/DEMO"},
        BaseNameCase{"the working directory's dot stays", "./demo", "./DEMO"},
        BaseNameCase{"the parent directory's dots stay", "../parts/demo", "../PARTS/DEMO"},
        BaseNameCase{"an extension alone in a directory leaves the directory", "dir/.kr1", "DIR/"},
        BaseNameCase{"drive and directories are upper cased", "c:\\work\\demo", "C:\\WORK\\DEMO"},
        BaseNameCase{"blanks around the name go", "   DEMO   ", "DEMO"},
        BaseNameCase{"an inner blank stays", "MY DEMO", "MY DEMO"},
        BaseNameCase{"inner blanks stay as they are", "  two  words  ", "TWO  WORDS"},
        BaseNameCase{"a blank before the dot stays", "DEMO .KR1", "DEMO "},
        BaseNameCase{"an extension alone leaves nothing", ".KR1", ""},
        BaseNameCase{"a carriage return ends the text", "demo\rtail", "DEMO"},
        BaseNameCase{"a NUL ends the text", "demo\0tail"sv, "DEMO"},
        BaseNameCase{"a tab is no blank", "\tdemo", "\tDEMO"},
        BaseNameCase{"bytes above 7F stay as they are", "caf\xc3\xa9", "CAF\xc3\xa9"}),
    testing::RowName{});

// The name of part 2 as the host is asked for it first, and as it is shown.
struct TypedNameCase {
  const char* what;
  std::string_view raw;
  // The added extension is in lower case only when the typed one has letters and all of them are
  // lower case: ".kr1" gives ".kr2", but ".Kr1", ".1" and no extension at all give ".KR2".
  std::string_view typed;
  std::string_view shown;
};

class TypedNameTest : public ::testing::TestWithParam<TypedNameCase> {};

TEST_P(TypedNameTest, KeepsTheTypedSpellingBesideTheShownOne) {
  const RunNames names = run_names_of(command_text_rule(GetParam().raw), {});
  EXPECT_EQ(names.typed("KR2"), GetParam().typed);
  EXPECT_EQ(names.shown("KR2"), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TypedNameTest,
    ::testing::Values(TypedNameCase{"an upper-case name", "DEMO", "DEMO.KR2", "DEMO.KR2"},
                      TypedNameCase{"a base alone takes upper-case extensions", "demo", "demo.KR2",
                                    "DEMO.KR2"},
                      TypedNameCase{"a lower-case extension gives lower-case ones", "./demo.kr1",
                                    "./demo.kr2", "./DEMO.KR2"},
                      TypedNameCase{"a mixed-case extension gives upper-case ones", "Demo.Kr1",
                                    "Demo.KR2", "DEMO.KR2"},
                      TypedNameCase{"an extension of digits alone gives upper-case ones", "demo.1",
                                    "demo.KR2", "DEMO.KR2"},
                      TypedNameCase{"the folders keep their case", "Parts/Old.Ones/demo.txt",
                                    "Parts/Old.Ones/demo.kr2", "PARTS/OLD.ONES/DEMO.KR2"}),
    testing::RowName{});

TEST(TypedNameTest, EveryExtensionTheRunAddsFollowsTheTypedOnesCase) {
  const RunNames lower = run_names_of("demo.kr1", {});
  EXPECT_EQ(lower.typed("KRZ"), "demo.krz");
  EXPECT_EQ(lower.typed("KR9"), "demo.kr9");
  EXPECT_EQ(run_names_of("demo.KR1", {}).typed("KRZ"), "demo.KRZ");
}

TEST(TypedNameTest, SplitsTheLastComponentAtCharactersNotBytes) {
  platform::LeadBytes shift_jis;
  // With 83 marked as a lead byte, it and the byte after it are one character, whatever that
  // second byte would mean alone.
  shift_jis.bytes.set(0x83);
  // The second byte of "\x83\x5c" is no separator, so the dot is in the last
  // component and the base is cut there; "\x83\x72" stays as it is.
  const RunNames names = run_names_of("a.b\x83\x5c.x\x83\x72.kr1", shift_jis);
  // 5C alone is a backslash. Split by bytes, the last component would begin at ".x" and the base
  // would wrongly keep "a.b\x83\x5c"; as one character it leaves no separator, and the first dot
  // is the one after "a".
  EXPECT_EQ(names.typed_base, "a");
  const RunNames folder = run_names_of("\x83\x72.b/\x83\x5c.kr1", shift_jis);
  EXPECT_EQ(folder.typed_base, "\x83\x72.b/\x83\x5c");
  // 72 alone is the letter r, which upper-casing by bytes would turn into 52 and so into another
  // character. The plain b of the folder still becomes B.
  EXPECT_EQ(folder.shown_base, "\x83\x72.B/\x83\x5c");
}

TEST(CommandTextTest, BlanksAloneAreAnEmptyCommand) {
  EXPECT_EQ(command_text_rule(""), "");
  EXPECT_EQ(command_text_rule("     "), "");
  // The text ends at the carriage return, so only blanks are left although a name follows.
  EXPECT_EQ(command_text_rule("  \r demo"), "");
}

// An empty word still gets its blank, and outer blanks are not trimmed at this step.
TEST(CommandWordsTest, AreJoinedWithOneBlankBetweenEachTwo) {
  EXPECT_EQ(joined_words({}), "");
  EXPECT_EQ(joined_words({"demo"}), "demo");
  EXPECT_EQ(joined_words({"My", "Parts/demo"}), "My Parts/demo");
  // Words the host split off as empty, or with blanks of their own, keep them.
  EXPECT_EQ(joined_words({"", "demo", " x "}), " demo  x ");
}

}  // namespace
}  // namespace seamvol
