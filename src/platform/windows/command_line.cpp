#include "platform/windows/command_line.hpp"

#include <algorithm>
#include <string>

namespace seamvol::platform::windows {

namespace {

constexpr std::wstring_view separators = L" \t";

std::wstring_view from_first_of(std::wstring_view text, std::size_t at) {
  return at == std::wstring_view::npos ? std::wstring_view() : text.substr(at);
}

}  // namespace

std::wstring_view after_program_name(std::wstring_view command_line) {
  std::size_t end = 0;
  if (command_line.starts_with(L'"')) {
    const std::size_t closing = command_line.find(L'"', 1);
    end = closing == std::wstring_view::npos ? command_line.size() : closing + 1;
  } else {
    end = std::min(command_line.find_first_of(separators), command_line.size());
  }
  const std::wstring_view rest = command_line.substr(end);
  return from_first_of(rest, rest.find_first_not_of(separators));
}

std::wstring without_quotes(std::wstring_view text) {
  std::wstring kept;
  kept.reserve(text.size());
  for (const wchar_t c : text) {
    if (c != L'"') kept += c;
  }
  return kept;
}

}  // namespace seamvol::platform::windows
