#include "failure/fatal_report.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "failure/console_line.hpp"

namespace seamvol {

namespace {

// Four upper-case hexadecimal digits, most significant first.
struct Hex4 {
  explicit Hex4(std::uint16_t value) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    for (std::size_t i = text.size(); i-- > 0;) {
      text[i] = digits[value & 0xFU];
      value = static_cast<std::uint16_t>(value >> 4U);
    }
  }
  std::string_view view() const { return {text.data(), text.size()}; }

  std::array<char, 4> text{};
};

// A countdown with no timer, so that a key pressed with the failure in
// progress is not taken as the answer at once.
void busy_pause() {
  for (int pass = 0; pass < 200; ++pass) {
    volatile int step = 1000;
    while (step > 0) step = step - 1;
  }
}

// The longest report: the longest text an error number has, and the
// report's fixed pieces.
constexpr std::size_t report_capacity = [] {
  std::size_t longest = 0;
  for (unsigned number = 0; number <= UINT8_MAX; ++number) {
    longest = std::max(longest, message_text(static_cast<ErrorNumber>(number)).size());
  }
  return longest + std::string_view("\r\n in module SEAMVOL  at address 0000:0000\r\n").size();
}();

}  // namespace

void write_fatal_report(platform::Platform& platform, const RunTimeError& failure) {
  const Hex4 segment(failure.place().segment);
  const Hex4 offset(failure.place().offset);
  const std::array<std::string_view, 10> pieces{crlf,           message_text(failure.number()),
                                                " in ",         "module ",
                                                module_name,    " at address ",
                                                segment.view(), ":",
                                                offset.view(),  crlf};
  // Put together in place, so that the report needs no memory, and given to
  // the host in one write, as every message of the run is.
  std::array<char, report_capacity> report{};
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    size += piece.copy(report.data() + size, piece.size());
  }
  // Nothing is left to tell of a report the host refuses.
  static_cast<void>(platform.write_console(std::string_view(report.data(), size)));
}

void key_pause(platform::Platform& platform) {
  {
    // Ready before the prompt shows, so that no key typed from then on is
    // echoed into it; the keys typed before the wait are discarded by it.
    const platform::PreparedKeyboard keyboard(platform);
    // The pause is offered only on a console; a line of it that does not
    // reach the screen changes nothing of what the user is asked.
    static_cast<void>(platform.write_console(crlf));
    static_cast<void>(platform.write_console("Hit any key to return to system"));
    busy_pause();
    platform.wait_for_key();
  }
  static_cast<void>(platform.write_console(crlf));
}

}  // namespace seamvol
