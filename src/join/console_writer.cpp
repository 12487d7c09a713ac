#include "join/console_writer.hpp"

#include "failure/character_width.hpp"

namespace seamvol {

void ConsoleWriter::piece(std::string_view text) {
  const long room = static_cast<long>(line_width) - column_ + 1;
  const std::size_t width = counts_characters_ ? columns_of(text) : text.size();
  if (static_cast<long>(width) > room && column_ > 1) line_end();
  if (counts_characters_) {
    write_characters(text);
  } else if (on_screen_) {
    write_wrapped(text);
  } else {
    put(text);
    column_ += static_cast<int>(text.size());
  }
}

void ConsoleWriter::line_end() {
  put(crlf);
  column_ = 1;
}

void ConsoleWriter::put(std::string_view text) {
  if (text.size() > pending_.size() - pending_size_) flush();
  if (text.size() > pending_.size()) {
    // As every console write: one that fails is ignored.
    static_cast<void>(platform_.write_console(text));
    return;
  }
  text.copy(pending_.data() + pending_size_, text.size());
  pending_size_ += text.size();
}

void ConsoleWriter::flush() {
  if (pending_size_ == 0) return;
  // The host's answer is not looked at: a console write that fails is
  // ignored, and the run goes on.
  static_cast<void>(platform_.write_console(std::string_view(pending_.data(), pending_size_)));
  pending_size_ = 0;
}

void ConsoleWriter::line(std::initializer_list<std::string_view> pieces) {
  for (std::string_view text : pieces) piece(text);
  line_end();
}

void ConsoleWriter::write_wrapped(std::string_view text) {
  while (!text.empty()) {
    if (column_ > line_width) line_end();
    const int room = line_width - column_ + 1;
    const std::string_view run = text.substr(0, static_cast<std::size_t>(room));
    put(run);
    column_ += static_cast<int>(run.size());
    text.remove_prefix(run.size());
  }
}

void ConsoleWriter::write_characters(std::string_view text) {
  while (!text.empty()) {
    const Character character = first_character(text);
    // A character that would pass column 80 goes whole to the next line; a
    // combining mark stays with the character it stands on.
    if (character.columns > 0 && column_ + character.columns - 1 > line_width) line_end();
    put(text.substr(0, character.size));
    column_ += character.columns;
    text.remove_prefix(character.size);
  }
}

}  // namespace seamvol
