/*
 * Checks how UTF-8 text is measured for a console: a table gives the byte length and column width
 * of the first character of a text, well formed or not, and a second test adds up the columns of
 * whole strings.
 */
#include "failure/character_width.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"

namespace seamvol {
namespace {

struct WidthCase {
  const char* what;
  std::string text;
  // Bytes the first character takes, not the length of the text: a malformed sequence counts as 1,
  // so its remaining bytes are measured separately.
  std::size_t size;
  // 0 for a combining mark, 2 for a wide character, otherwise 1, malformed bytes included.
  int columns;
};

class CharacterWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(CharacterWidthTest, GivesTheBytesAndColumnsOfTheFirstCharacter) {
  const Character character = first_character(GetParam().text);
  EXPECT_EQ(character.size, GetParam().size);
  EXPECT_EQ(character.columns, GetParam().columns);
}

// The malformed rows sit at the limits of UTF-8: C0 AF and E0 80 AF both spell 2F too long, ED A0
// 80 is D800, and F4 90 80 80 is 110000, one past 10FFFF.
INSTANTIATE_TEST_SUITE_P(
    Table, CharacterWidthTest,
    ::testing::Values(WidthCase{"a letter", "Ab", 1, 1}, WidthCase{"an e acute", "\xC3\xA9x", 2, 1},
                      WidthCase{"the first character of two bytes", "\xC2\x80", 2, 1},
                      WidthCase{"the last character there is", "\xF4\x8F\xBF\xBF", 4, 1},
                      WidthCase{"a katakana", "\xE3\x83\x87", 3, 2},
                      WidthCase{"a hangul syllable", "\xEA\xB0\x80", 3, 2},
                      WidthCase{"a full-width letter", "\xEF\xBC\xA1", 3, 2},
                      WidthCase{"an ideograph past the first plane", "\xF0\xA0\x80\x80", 4, 2},
                      WidthCase{"a letter past the first plane", "\xF0\x9D\x84\x9E", 4, 1},
                      WidthCase{"a combining mark", "\xCC\x81", 2, 0},
                      WidthCase{"a continuation byte alone", "\xA9x", 1, 1},
                      WidthCase{"a sequence cut short", "\xE3\x83", 1, 1},
                      WidthCase{"a sequence broken by a letter", "\xE3\x83x", 1, 1},
                      WidthCase{"an overlong form", "\xC0\xAF", 1, 1},
                      WidthCase{"an overlong form of three bytes", "\xE0\x80\xAF", 1, 1},
                      WidthCase{"a surrogate", "\xED\xA0\x80", 1, 1},
                      WidthCase{"a code past the last", "\xF4\x90\x80\x80", 1, 1},
                      WidthCase{"a byte that begins nothing", "\xFF", 1, 1}),
    testing::RowName{});

TEST(CharacterWidthTest, AddsTheColumnsOfAWholeText) {
  // The literal is split because the e would otherwise be read as another hex digit of \xA9. Nine
  // bytes give eight columns.
  EXPECT_EQ(columns_of("donn\xC3\xA9"
                       "es1"),
            8U);
  EXPECT_EQ(columns_of("\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF"), 6U);
  // 1 for the e, 0 for the accent combining with it, 1 for the stray byte.
  EXPECT_EQ(columns_of("e\xCC\x81\xA9"), 2U);
  EXPECT_EQ(columns_of(""), 0U);
}

}  // namespace
}  // namespace seamvol
