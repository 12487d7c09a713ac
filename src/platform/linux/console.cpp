#include "platform/linux/console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "platform/linux/system_calls.hpp"
#include "platform/linux/terminal_keys.hpp"
#include "platform/linux/unique_fd.hpp"

namespace seamvol::platform::linux_host {

namespace {

// Reads one byte from the standard input, waiting for it also when the
// terminal was opened non-blocking by whoever shares it. Gives the byte, or
// nothing when none could be read.
std::optional<char> read_one_key() {
  char key = 0;
  for (;;) {
    const ssize_t got = retry_interrupted([&] { return ::read(STDIN_FILENO, &key, 1); });
    if (got == 1) return key;
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return std::nullopt;
    struct pollfd input {
      STDIN_FILENO, POLLIN, 0
    };
    if (retry_interrupted([&] { return ::poll(&input, 1, -1); }) < 0) return std::nullopt;
  }
}

// Takes the rest of the key whose first byte was read, and nothing after it:
// an escape sequence or a character of several bytes may come a few
// milliseconds apart on a slow line, so each byte that still belongs to the
// key is waited for as briefly as terminals' own escape timeouts do.
void take_rest_of_key(char first) {
  constexpr int pause_ms = 50;
  constexpr std::size_t longest_key = 16;
  std::array<char, longest_key> key{first};
  std::size_t taken = 1;
  struct pollfd input {
    STDIN_FILENO, POLLIN, 0
  };
  while (taken < key.size() && key_goes_on(std::string_view(key.data(), taken))) {
    if (retry_interrupted([&] { return ::poll(&input, 1, pause_ms); }) <= 0) return;
    if (retry_interrupted([&] { return ::read(STDIN_FILENO, &key[taken], 1); }) != 1) return;
    ++taken;
  }
}

// Whether a locale's name gives UTF-8 as its character set, in any case,
// with or without the dash; asks for no memory.
bool names_utf8(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view charset = locale.substr(dot + 1);
  charset = charset.substr(0, std::min(charset.find('@'), charset.size()));
  constexpr std::string_view utf8 = "utf8";
  std::size_t matched = 0;
  for (const char c : charset) {
    if (c == '-') continue;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (matched == utf8.size() || lower != utf8[matched]) return false;
    ++matched;
  }
  return matched == utf8.size();
}

}  // namespace

// One poll asks after all three streams.
void occupy_closed_standard_streams() {
  std::array<struct pollfd, 3> streams{
      {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}}};
  if (retry_interrupted([&] { return ::poll(streams.data(), streams.size(), 0); }) <= 0) return;
  for (const struct pollfd& stream : streams) {
    if ((stream.revents & POLLNVAL) == 0) continue;
    Opened null_device = opened([] { return ::open("/dev/null", O_RDWR); });
    // Standing in for the stream, it stays open as long as the process.
    if (null_device.fd.get() == stream.fd) static_cast<void>(null_device.fd.release());
  }
}

bool is_console(Stream stream) {
  const int fd = stream == Stream::input ? STDIN_FILENO : STDOUT_FILENO;
  struct termios settings {};
  return retry_interrupted([&] { return ::tcgetattr(fd, &settings); }) == 0;
}

// The locale the terminal is set up for, as every program finds it: the
// first of LC_ALL, LC_CTYPE and LANG that is set, naming UTF-8 in its
// character set ("en_US.UTF-8", "C.utf8").
bool console_shows_utf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    return names_utf8(value);
  }
  return false;
}

bool write_console(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put =
        retry_interrupted([&] { return ::write(STDOUT_FILENO, text.data(), text.size()); });
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

void Keyboard::prepare() {
  const std::optional<struct termios> saved = save_terminal();
  // Not a terminal after all: there is nothing to wait on.
  if (!saved) return;
  terminal_guard_.emplace();
  struct termios raw = *saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Now, not after what is typed so far has been read: the keys typed
  // after the key stay in the terminal for the shell. A terminal that keeps
  // its line mode still gives a key, after Enter.
  retry_interrupted([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &raw); });
}

void Keyboard::wait_for_key() {
  if (!terminal_guard_) return;
  retry_interrupted([] { return ::tcflush(STDIN_FILENO, TCIFLUSH); });
  if (const std::optional<char> key = read_one_key()) take_rest_of_key(*key);
}

}  // namespace seamvol::platform::linux_host
