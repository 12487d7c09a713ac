#include "platform/linux/terminal_keys.hpp"

#include <cstddef>

namespace seamvol::platform::linux_host {

namespace {

constexpr char escape = '\x1b';

bool in_range(char c, unsigned first, unsigned last) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= first && byte <= last;
}

// How many bytes the UTF-8 character that begins with the byte has; 1 for a
// byte that begins none.
std::size_t character_length(char first) {
  if (in_range(first, 0xC0, 0xDF)) return 2;
  if (in_range(first, 0xE0, 0xEF)) return 3;
  if (in_range(first, 0xF0, 0xF7)) return 4;
  return 1;
}

bool character_goes_on(std::string_view so_far) {
  for (const char c : so_far.substr(1)) {
    // Not a byte of this character: the character ends before it.
    if (!in_range(c, 0x80, 0xBF)) return false;
  }
  return so_far.size() < character_length(so_far.front());
}

// ESC [ then parameter and intermediate bytes up to one final byte. The
// Linux console sends its first function keys as ESC [ [ and one letter.
bool control_sequence_goes_on(std::string_view so_far) {
  if (so_far.size() == 2) return true;
  if (so_far[2] == '[') return so_far.size() < 4;
  return in_range(so_far.back(), 0x20, 0x3F);
}

}  // namespace

bool key_goes_on(std::string_view so_far) {
  if (so_far.empty()) return true;
  if (so_far.front() != escape) return character_goes_on(so_far);
  if (so_far.size() == 1) return true;
  if (so_far[1] == '[') return control_sequence_goes_on(so_far);
  if (so_far[1] == 'O') return so_far.size() < 3;
  // Alt with a key sends ESC before that key's own bytes.
  return key_goes_on(so_far.substr(1));
}

}  // namespace seamvol::platform::linux_host
