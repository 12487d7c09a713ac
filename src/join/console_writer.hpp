#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "failure/console_line.hpp"
#include "platform/platform.hpp"

namespace seamvol {

// Writes the run's messages piece by piece on an 80-column line. A piece that
// does not fit in the room left starts a new line, unless the line is empty.
// On the screen a character past column 80 goes to the next line, and on a
// screen that shows UTF-8 the columns are those of its characters, each
// written whole; redirected output is written as it stands and the column,
// its bytes, only counted. The pieces of a message are kept until it is
// complete and flushed, then go to the host in one write; only a message
// longer than the writer can hold takes more.
class ConsoleWriter {
 public:
  static constexpr int line_width = 80;
  // Bytes held before they must go to the host: room for every message of a
  // name the rules let through, wrapped on the screen; only a name typed with
  // a long run of "." and ".." steps makes one longer.
  static constexpr std::size_t capacity = 2048;

  ConsoleWriter(platform::Platform& platform, bool on_screen)
      : platform_(platform),
        on_screen_(on_screen),
        counts_characters_(on_screen && platform.console_shows_utf8()) {}

  void piece(std::string_view text);
  void line_end();
  // One line: the pieces, then the line end.
  void line(std::initializer_list<std::string_view> pieces);
  // The message is complete: gives the host what the writer holds.
  void flush();

 private:
  void write_wrapped(std::string_view text);
  void write_characters(std::string_view text);
  void put(std::string_view text);

  platform::Platform& platform_;
  bool on_screen_;
  bool counts_characters_;
  int column_ = 1;
  std::array<char, capacity> pending_{};
  std::size_t pending_size_ = 0;
};

}  // namespace seamvol
