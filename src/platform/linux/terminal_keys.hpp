#pragma once

// Which bytes a terminal sends for one key.

#include <string_view>

namespace seamvol::platform::linux_host {

// Whether the bytes read so far of a key are not the whole key yet, so that
// the next byte belongs to it: an escape sequence (ESC [ ... to its final
// byte, ESC O and one byte, ESC before another key, as Alt sends it), or a
// UTF-8 character, whose first byte says how many follow. Every other byte
// is a key of its own.
bool key_goes_on(std::string_view so_far);

}  // namespace seamvol::platform::linux_host
