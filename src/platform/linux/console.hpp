#pragma once

// The console: the standard streams, the terminal's character set, and the
// keyboard of the key pause.

#include <optional>
#include <string_view>

#include "platform/linux/signals.hpp"
#include "platform/platform.hpp"

namespace seamvol::platform::linux_host {

// A standard stream the process was started without would be the number the
// next open gets, and console text would then be written into a part or the
// joined file. The null device takes its place.
void occupy_closed_standard_streams();

bool is_console(Stream stream);
bool console_shows_utf8();
// Writes the whole text to the standard output; false when the host refuses.
bool write_console(std::string_view text);

// The terminal set to give each key at once and unechoed, from its
// preparation to its putting back.
class Keyboard {
 public:
  void prepare();
  void wait_for_key();
  void put_back() { terminal_guard_.reset(); }

 private:
  std::optional<TerminalGuard> terminal_guard_;
};

}  // namespace seamvol::platform::linux_host
