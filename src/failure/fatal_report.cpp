#include "failure/fatal_report.hpp"

#include <cstdint>

namespace seamvol {

namespace {

constexpr std::string_view crlf = "\r\n";

std::string hex4(std::uint16_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = digits[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return text;
}

// A countdown with no timer, so that a key pressed with the failure in
// progress is not taken as the answer at once.
void busy_pause() {
  for (int pass = 0; pass < 200; ++pass) {
    volatile int step = 1000;
    while (step > 0) step = step - 1;
  }
}

}  // namespace

std::vector<std::string> fatal_report_pieces(const RunTimeError& failure) {
  return {std::string(crlf),
          std::string(message_text(failure.number())),
          " in ",
          "module ",
          std::string(module_name),
          " at address ",
          hex4(failure.place().segment),
          ":",
          hex4(failure.place().offset),
          std::string(crlf)};
}

void write_fatal_report(platform::Platform& platform, const RunTimeError& failure) {
  for (const std::string& piece : fatal_report_pieces(failure)) {
    if (!platform.write_console(piece)) return;
  }
}

void key_pause(platform::Platform& platform) {
  platform.write_console(crlf);
  platform.write_console("Hit any key to return to system");
  busy_pause();
  platform.wait_for_key();
  platform.write_console(crlf);
}

}  // namespace seamvol
