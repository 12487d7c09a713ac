#include "platform/windows/names.hpp"

#include <windows.h>

#include <array>
#include <cstddef>
#include <optional>

#include "platform/windows/command_line.hpp"

namespace seamvol::platform::windows {

namespace {

// UTF-8 and GB18030 hold every character, and the host takes neither a
// best-fit flag nor a default character for them: only the check that no
// half of a pair stands alone.
bool holds_every_character(UINT page) {
  constexpr UINT gb18030 = 54936;
  return page == CP_UTF8 || page == gb18030;
}

// The text in the names' code page, or nothing when the code page cannot
// hold one of its characters exactly: no character is ever taken for a
// look-alike.
std::optional<std::string> exact_in_names_page(const std::wstring& text) {
  if (text.empty()) return std::string();
  const UINT page = names_code_page();
  const bool every = holds_every_character(page);
  const DWORD flags = every ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* const asks_default = every ? nullptr : &used_default;
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(page, flags, text.data(), size, nullptr, 0, nullptr, asks_default);
  if (length <= 0 || used_default != FALSE) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(page, flags, text.data(), size, bytes.data(), length, nullptr, asks_default);
  return bytes;
}

// Marks a name of the host's that travels in UTF-8. No typed name that the
// name rules let pass holds it.
constexpr char host_spelling_mark = '\x01';

// In the long form of a path the host gives none of these names a meaning
// of its own.
constexpr std::array<std::string_view, 24> device_names{
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2",
    "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",    "COM9", "LPT1",
    "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7",    "LPT8", "LPT9"};

}  // namespace

std::wstring from_code_page(UINT code_page, const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, text.data(), length);
  return text;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

// The console's, where the program has a console, else the OEM one, as on
// DOS. The console shows them through it.
UINT names_code_page() {
  static const UINT page = [] {
    const UINT console = GetConsoleCP();
    return console != 0 ? console : GetOEMCP();
  }();
  return page;
}

LeadBytes names_lead_bytes() {
  // The code page is the process's for its whole run, and so are its lead
  // bytes: asked of the host once.
  static const LeadBytes lead = [] {
    LeadBytes bytes;
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      if (IsDBCSLeadByteEx(names_code_page(), static_cast<BYTE>(byte)) != FALSE) {
        bytes.bytes.set(byte);
      }
    }
    return bytes;
  }();
  return lead;
}

std::string program_name(const std::wstring& name) {
  if (std::optional<std::string> bytes = exact_in_names_page(name)) return *bytes;
  return host_spelling_mark + utf8(name);
}

std::string host_name(const std::string& name) {
  if (name.starts_with(host_spelling_mark)) return name.substr(1);
  return utf8(from_code_page(names_code_page(), name));
}

// A character the code page cannot hold is marked as such, and the name
// rules refuse it.
std::string typed_text(const std::wstring& word) {
  std::string text;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const bool pair = IS_HIGH_SURROGATE(word[i]) && i + 1 < word.size();
    const std::wstring character = word.substr(i, pair ? 2 : 1);
    if (pair) ++i;
    text += exact_in_names_page(character).value_or(std::string(1, unholdable_character));
  }
  return text;
}

// A path on a drive in its long form, which is not cut at MAX_PATH and gives
// no name a meaning of its own.
std::wstring wide(const std::string& path) {
  const bool on_drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
  return (on_drive ? L"\\\\?\\" : L"") + from_code_page(CP_UTF8, path);
}

std::span<const std::string_view> reserved_device_names() {
  return device_names;
}

bool is_drive_letter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// One word, the raw text as it was typed, so that the command text reaches
// the run unchanged but for its quotes: its blanks and tabs as they stand.
std::vector<std::string> command_words() {
  return {typed_text(without_quotes(after_program_name(GetCommandLineW())))};
}

}  // namespace seamvol::platform::windows
