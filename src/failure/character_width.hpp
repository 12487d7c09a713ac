#pragma once

#include <cstddef>
#include <string_view>

namespace seamvol {

// One character of a text in UTF-8: its bytes, and the columns it takes on
// a terminal, which are also what it counts in the name rules, as a DOS code
// page counts it: two for a wide (East Asian) character, none for a
// combining mark, one for every other. A byte that begins no valid sequence
// is a character of its own, of one column.
struct Character {
  std::size_t size = 1;
  int columns = 1;
};

// The character at the start of a text that is not empty.
Character first_character(std::string_view text);

// The columns of a whole text.
std::size_t columns_of(std::string_view text);

}  // namespace seamvol
