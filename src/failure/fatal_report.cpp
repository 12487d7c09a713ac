#include "failure/fatal_report.hpp"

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

}  // namespace

void write_fatal_report(platform::Platform& platform, const RunTimeError& failure) {
  const Hex4 segment(failure.place().segment);
  const Hex4 offset(failure.place().offset);
  const std::array<std::string_view, 10> pieces{crlf,           message_text(failure.number()),
                                                " in ",         "module ",
                                                module_name,    " at address ",
                                                segment.view(), ":",
                                                offset.view(),  crlf};
  for (const std::string_view piece : pieces) {
    if (!platform.write_console(piece)) return;
  }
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
