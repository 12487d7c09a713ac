#include "platform/windows/console.hpp"

#include <windows.h>

#include <string>

#include "platform/windows/console_keys.hpp"
#include "platform/windows/names.hpp"

namespace seamvol::platform::windows {

namespace {

// The console's input while a key is awaited, and its mode before.
HANDLE paused_input = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;

bool write_characters(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    DWORD put = 0;
    const auto size = static_cast<DWORD>(text.size());
    if (WriteConsoleW(console, text.data(), size, &put, nullptr) == FALSE || put == 0) {
      return false;
    }
    text.remove_prefix(put);
  }
  return true;
}

// Reads the console's input up to the next key press, one record at a time,
// so that the records after it stay in the input; false when the input
// cannot be read.
bool read_key_press(HANDLE input, INPUT_RECORD& record) {
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) != FALSE) {
    if (read == 1 && ends_the_pause(record)) return true;
  }
  return false;
}

// Whether the handle is a console, asked once for each handle the standard
// output is: a handle's kind never changes while it is open.
bool writes_to_a_console(HANDLE output) {
  static HANDLE asked = INVALID_HANDLE_VALUE;
  static bool console = false;
  if (output != asked) {
    DWORD mode = 0;
    console = GetConsoleMode(output, &mode) != FALSE;
    asked = output;
  }
  return console;
}

}  // namespace

// Only a console has a console mode: the null device and pipes have none.
bool is_console(Stream stream) {
  DWORD mode = 0;
  const DWORD which = stream == Stream::input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE;
  return GetConsoleMode(GetStdHandle(which), &mode) != FALSE;
}

// Bytes as they stand, never through text-mode streams; a console shows
// them through the names' code page, whatever its own output page is.
bool write_console(std::string_view text) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (writes_to_a_console(output)) {
    return write_characters(output, from_code_page(names_code_page(), std::string(text)));
  }
  while (!text.empty()) {
    DWORD put = 0;
    const auto size = static_cast<DWORD>(text.size());
    if (WriteFile(output, text.data(), size, &put, nullptr) == FALSE || put == 0) return false;
    text.remove_prefix(put);
  }
  return true;
}

void prepare_keyboard() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (GetConsoleMode(input, &saved_input_mode) == FALSE) return;
  paused_input = input;
  // Without processed input Ctrl-C arrives as a key like any other.
  const DWORD raw = saved_input_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                                           ENABLE_PROCESSED_INPUT);
  SetConsoleMode(input, raw);
}

void wait_for_key() {
  if (paused_input == INVALID_HANDLE_VALUE) return;
  FlushConsoleInputBuffer(paused_input);
  INPUT_RECORD record{};
  if (read_key_press(paused_input, record) && begins_a_pair(record)) {
    // The second half is taken as the key's own; what it reads is the key.
    static_cast<void>(read_key_press(paused_input, record));
  }
}

void put_keyboard_back() {
  if (paused_input == INVALID_HANDLE_VALUE) return;
  SetConsoleMode(paused_input, saved_input_mode);
  paused_input = INVALID_HANDLE_VALUE;
}

void put_keyboard_mode_back() {
  if (paused_input != INVALID_HANDLE_VALUE) SetConsoleMode(paused_input, saved_input_mode);
}

}  // namespace seamvol::platform::windows
