#pragma once

// The command text on Windows: the raw text after the program's name on the
// command line the process was started with.

#include <string>
#include <string_view>

namespace seamvol::platform::windows {

// The text after the program's name, which ends as the host's own parsing
// ends it: a quoted name at its closing quote, else at the first blank or
// tab; the blanks and tabs that part it from the text go with it.
std::wstring_view after_program_name(std::wstring_view command_line);

// The text without its double quotes. A prompt's Tab key and Explorer put
// them around a name with blanks, or around the part of it that has them
// ("My Files"\demo), and no name can hold one: Windows forbids the character
// in names, and so do the name rules.
std::wstring without_quotes(std::wstring_view text);

}  // namespace seamvol::platform::windows
