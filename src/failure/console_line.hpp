#pragma once

#include <string_view>

namespace seamvol {

// The end of every line the program writes, as on DOS.
inline constexpr std::string_view crlf = "\r\n";

}  // namespace seamvol
