#pragma once

// The command text on Windows: the raw text after the program's name on the
// command line the process was started with.

#include <string_view>

namespace seamvol::platform::windows {

// The text after the program's name, which ends as the host's own parsing
// ends it: a quoted name at its closing quote, else at the first blank or
// tab; the blanks and tabs that part it from the text go with it.
std::wstring_view after_program_name(std::wstring_view command_line);

// The text without the quotes a prompt's Tab key or Explorer puts around a
// name with blanks: a text that is one quoted word, with nothing but blanks
// after its closing quote, or with no closing quote at all. Any other quote
// stays as typed.
std::wstring_view without_enclosing_quotes(std::wstring_view text);

}  // namespace seamvol::platform::windows
