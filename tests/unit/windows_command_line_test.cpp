// The command text the Windows host takes from its command line: the raw
// text after the program's name, without the quotes a prompt or Explorer
// puts around a name or a part of it.

#include <gtest/gtest.h>

#include <string_view>

#include "platform/windows/command_line.hpp"

namespace seamvol {
namespace {

using platform::windows::after_program_name;
using platform::windows::without_quotes;

// Cuts a whole command line after the program's name, takes the quotes out of what is left, and
// compares the result with the row's text. The order of the two calls matters: the quotes show
// where a name with blanks ends, so they must still be there when the name is cut off. Everything
// is done on strings in memory, with no process started.
struct LineCase {
  const char* what;
  std::wstring_view line;
  std::wstring_view text;
};

class CommandTextTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandTextTest, IsTheTextAfterTheProgramsNameAsTyped) {
  // For seamvol "my" "demo" the cut leaves the two quoted words, and dropping the quotes but not
  // the blank between them gives my demo.
  EXPECT_EQ(without_quotes(after_program_name(GetParam().line)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandTextTest,
    ::testing::Values(
        LineCase{"a plain name", L"seamvol demo", L"demo"},
        LineCase{"nothing after the name", L"seamvol", L""},
        LineCase{"blanks only after the name", L"seamvol   ", L""},
        LineCase{"blanks and tabs parting the name", L"seamvol \t demo", L"demo"},
        LineCase{"a quoted name with blanks", L"\"C:\\My Tools\\seamvol.exe\" demo", L"demo"},
        LineCase{"a quoted name up to its quote", L"\"seamvol\"demo", L"demo"},
        LineCase{"an unclosed quoted name", L"\"C:\\My Tools\\seamvol.exe demo", L""},
        LineCase{"a quote inside the name", L"see\"mvol demo", L"demo"},
        LineCase{"inner blanks kept", L"seamvol my  demo ", L"my  demo "},
        LineCase{"a tab in the text kept", L"seamvol demo\tx", L"demo\tx"},
        LineCase{"a quoted path with blanks", L"seamvol \"C:\\My Files\\demo\"",
                 L"C:\\My Files\\demo"},
        LineCase{"a part dropped on the exe", L"\"C:\\T\\seamvol.exe\" \"C:\\My Files\\DEMO.KR1\"",
                 L"C:\\My Files\\DEMO.KR1"},
        LineCase{"blanks after the closing quote", L"seamvol \"my demo\"  ", L"my demo  "},
        LineCase{"a quoted path ending in a backslash", L"seamvol \"C:\\My Files\\\"",
                 L"C:\\My Files\\"},
        LineCase{"an unclosed quote", L"seamvol \"C:\\My Files\\demo", L"C:\\My Files\\demo"},
        LineCase{"an empty quoted word", L"seamvol \"\"", L""},
        LineCase{"quotes inside the text dropped", L"seamvol de\"m\"o", L"demo"},
        LineCase{"two quoted words", L"seamvol \"my\" \"demo\"", L"my demo"},
        LineCase{"a quoted folder and the rest after it", L"seamvol \"My Files\"\\demo",
                 L"My Files\\demo"}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c != '\0'; ++c) {
        // Googletest takes only letters, digits and underscores in a test's name, so "a plain
        // name" becomes a_plain_name.
        name += *c == ' ' ? '_' : *c;
      }
      return name;
    });

}  // namespace
}  // namespace seamvol
