#include "platform/windows/command_line.hpp"

#include <algorithm>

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

std::wstring_view without_enclosing_quotes(std::wstring_view text) {
  const std::wstring_view typed = from_first_of(text, text.find_first_not_of(L' '));
  if (!typed.starts_with(L'"')) return text;
  const std::wstring_view inside = typed.substr(1);
  const std::size_t closing = inside.find(L'"');
  if (closing == std::wstring_view::npos) return inside;
  if (inside.find_first_not_of(L' ', closing + 1) != std::wstring_view::npos) return text;
  return inside.substr(0, closing);
}

}  // namespace seamvol::platform::windows
