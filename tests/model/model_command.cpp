// The model as a command: reads layouts from the standard input, each ended
// by a line "end", and prints the outcome of each, also ended by "end". A
// layout it cannot read is an "unreadable layout" and status 2.

#include <iostream>
#include <string>

#include "model.hpp"

int main() {
  std::string layout;
  for (std::string line; std::getline(std::cin, line);) {
    if (line != "end") {
      layout += line + "\n";
      continue;
    }
    const std::optional<seamvol_model::Layout> read = seamvol_model::layout_from_text(layout);
    if (!read) {
      std::cout << "unreadable layout\n" << layout << std::flush;
      return 2;
    }
    std::cout << seamvol_model::outcome_text(seamvol_model::run(*read)) << "end\n";
    layout.clear();
  }
  std::cout << std::flush;
  return 0;
}
