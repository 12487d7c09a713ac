// Which bytes a terminal sends for one key, as the key pause of the Linux
// build takes them.

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/terminal_keys.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

struct TypedCase {
  const char* what;
  // The key's bytes, followed in all rows but the last by an "l" that belongs to the next key. As
  // "l" is no hex digit, it also ends a \x escape before it.
  std::string typed;
  std::size_t key_length;
};

// How many of the typed bytes the first key takes, read one by one.
std::size_t first_key_length(const std::string& typed) {
  // A key has at least one byte. For "\x1b[Al" the prefixes "\x1b" and "\x1b[" go on and "\x1b[A"
  // does not, which gives 3. Where the bytes run out, the count stops without asking, as for
  // escape alone.
  std::size_t taken = 1;
  while (taken < typed.size() && platform::linux_host::key_goes_on(typed.substr(0, taken))) ++taken;
  return taken;
}

// Stands apart from the table because first_key_length starts at one byte and never asks about an
// empty prefix.
TEST(TerminalKeyStartTest, BeforeItsFirstByteAKeyIsStillToCome) {
  EXPECT_TRUE(platform::linux_host::key_goes_on(""));
}

class TerminalKeyTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TerminalKeyTest, TakesTheWholeKeyAndNothingTypedAfterIt) {
  EXPECT_EQ(first_key_length(GetParam().typed), GetParam().key_length);
}

// In the console's "\x1b[[A" the second bracket must not end the key, though a letter in that
// place does.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalKeyTest,
    ::testing::Values(TypedCase{"a letter", "kl", 1}, TypedCase{"ctrl c", "\x03l", 1},
                      TypedCase{"an arrow key", "\x1b[Al", 3},
                      TypedCase{"an arrow key in SS3 form", "\x1bOAl", 3},
                      TypedCase{"a function key in SS3 form", "\x1bOPl", 3},
                      TypedCase{"a function key with parameters", "\x1b[15~l", 5},
                      TypedCase{"a modified arrow key", "\x1b[1;5Cl", 6},
                      TypedCase{"a Linux console function key", "\x1b[[Al", 4},
                      TypedCase{"alt with a letter", "\x1bkl", 2},
                      TypedCase{"alt with an arrow key", "\x1b\x1b[Al", 4},
                      TypedCase{"a character of two bytes", "\xc3\xa9l", 2},
                      TypedCase{"a character of three bytes", "\xe2\x82\xacl", 3},
                      TypedCase{"a character of four bytes", "\xf0\x9f\x98\x80l", 4},
                      TypedCase{"alt with a character of two bytes", "\x1b\xc3\xa9l", 3},
                      TypedCase{"a stray continuation byte", "\xa9l", 1},
                      TypedCase{"escape alone", "\x1b", 1}),
    testing::RowName{});

}  // namespace
}  // namespace seamvol
