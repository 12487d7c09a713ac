#include "names/name_rules.hpp"

#include <algorithm>

#include "failure/character_width.hpp"

namespace seamvol {

namespace {

using platform::LeadBytes;

constexpr std::size_t name_part_length = 8;
constexpr std::size_t extension_length = 3;
constexpr std::string_view forbidden_characters = "\"+,:;<=>[]|";

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_separator(char c) {
  return c == '\\' || c == '/';
}
bool is_control(char c) {
  return static_cast<unsigned char>(c) < 0x20;
}

// A character the host could not hold is refused as a control character, so
// it is never taken for another one.
static_assert(static_cast<unsigned char>(platform::unholdable_character) < 0x20);

// The bytes of the character that begins at the position: two after a lead
// byte, else one.
std::size_t character_size(std::string_view text, std::size_t at, const LeadBytes& lead) {
  return lead.leads(text[at]) && at + 1 < text.size() ? 2 : 1;
}

// A character as the rules' lengths count it: in a code page by its bytes,
// in UTF-8 by the columns it takes, as a DOS code page holds it in one byte
// or, a wide one, in two.
Character counted_character(std::string_view text, std::size_t at, const LeadBytes& lead) {
  if (lead.utf8) return first_character(text.substr(at));
  const std::size_t size = character_size(text, at, lead);
  return {size, static_cast<int>(size)};
}

std::size_t length_of(std::string_view text, const LeadBytes& lead) {
  return lead.utf8 ? columns_of(text) : text.size();
}

// Calls the visitor with the position of every character that stands alone
// in its byte, which are the only ones the rules look at; stops when it
// returns true, and says whether it did.
template <typename Visitor>
bool any_single_byte(std::string_view text, const LeadBytes& lead, Visitor visitor) {
  for (std::size_t at = 0; at < text.size(); at += character_size(text, at, lead)) {
    if (character_size(text, at, lead) == 1 && visitor(at)) return true;
  }
  return false;
}

bool has_drive(std::string_view name) {
  return name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
}

// Control characters are refused anywhere in a name; no byte of a character
// of two is one.
bool has_control_character(std::string_view name) {
  return std::any_of(name.begin(), name.end(), is_control);
}

bool has_forbidden_character(std::string_view component, const LeadBytes& lead) {
  return any_single_byte(component, lead, [&](std::size_t at) {
    return forbidden_characters.find(component[at]) != std::string_view::npos;
  });
}

std::size_t first_dot(std::string_view component, const LeadBytes& lead, std::size_t from = 0) {
  std::size_t found = std::string_view::npos;
  any_single_byte(component.substr(from), lead, [&](std::size_t at) {
    if (component[from + at] != '.') return false;
    found = from + at;
    return true;
  });
  return found;
}

std::vector<std::string_view> split_components(std::string_view rest, const LeadBytes& lead) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  any_single_byte(rest, lead, [&](std::size_t at) {
    if (is_separator(rest[at])) {
      pieces.push_back(rest.substr(start, at - start));
      start = at + 1;
    }
    return false;
  });
  pieces.push_back(rest.substr(start));
  return pieces;
}

// The first characters of the text that count at most the count together,
// never half a character.
std::string_view characters_within(std::string_view text, std::size_t count,
                                   const LeadBytes& lead) {
  std::size_t end = 0;
  std::size_t counted = 0;
  while (end < text.size()) {
    const Character character = counted_character(text, end, lead);
    counted += static_cast<std::size_t>(character.columns);
    if (counted > count) break;
    end += character.size;
  }
  return text.substr(0, end);
}

// The 8.3 form of one component that is neither "." nor "..", or nothing when
// the rules refuse it. Lengths count bytes, as a directory entry holds them,
// and a character of UTF-8 as many as a DOS code page would give it.
std::optional<std::string> short_form(std::string_view component, const LeadBytes& lead) {
  if (component.empty() || component.front() == '.') return std::nullopt;
  if (has_forbidden_character(component, lead)) return std::nullopt;
  const std::size_t dot = first_dot(component, lead);
  std::string_view name_part = component.substr(0, std::min(dot, component.size()));
  std::string_view extension;
  if (dot != std::string_view::npos) {
    extension = component.substr(dot + 1);
    const bool second_dot = first_dot(component, lead, dot + 1) != std::string_view::npos;
    if (second_dot || length_of(name_part, lead) > name_part_length) return std::nullopt;
  } else if (length_of(name_part, lead) > name_part_length) {
    // A ninth character begins an extension, as if a "." stood before it.
    const std::string_view kept = characters_within(name_part, name_part_length, lead);
    extension = name_part.substr(kept.size());
    name_part = kept;
  }
  extension = characters_within(extension, extension_length, lead);
  std::string form(name_part);
  if (!extension.empty()) form += "." + std::string(extension);
  return upper_case(form, lead);
}

}  // namespace

std::string upper_case(std::string_view text, const LeadBytes& lead) {
  std::string upper_text(text);
  any_single_byte(upper_text, lead, [&](std::size_t at) {
    upper_text[at] = platform::ascii_upper(upper_text[at]);
    return false;
  });
  return upper_text;
}

bool same_ignoring_case(std::string_view a, std::string_view b, const LeadBytes& lead) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size();) {
    const std::size_t size = character_size(a, at, lead);
    if (size != character_size(b, at, lead)) return false;
    const bool same = size == 1 ? platform::ascii_upper(a[at]) == platform::ascii_upper(b[at])
                                : a.substr(at, size) == b.substr(at, size);
    if (!same) return false;
    at += size;
  }
  return true;
}

std::size_t last_separator(std::string_view text, const LeadBytes& lead) {
  std::size_t found = std::string_view::npos;
  any_single_byte(text, lead, [&](std::size_t at) {
    if (is_separator(text[at])) found = at;
    return false;
  });
  return found;
}

bool has_wildcard(std::string_view component) {
  return component.find_first_of("*?") != std::string_view::npos;
}

bool names_a_device(std::string_view component, std::span<const std::string_view> devices,
                    const LeadBytes& lead) {
  std::string_view name = component.substr(0, first_dot(component, lead));
  while (name.ends_with(' ')) name.remove_suffix(1);
  const std::string upper = upper_case(name, lead);
  return std::find(devices.begin(), devices.end(), upper) != devices.end();
}

std::string FullName::text() const {
  std::string text{drive, ':', '\\'};
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) text += '\\';
    text += components[i].short_form.value_or(components[i].typed);
  }
  return text;
}

std::optional<FullName> apply_name_rules(std::string_view name, const Context& context) {
  if (has_control_character(name)) return std::nullopt;

  FullName full;
  std::string_view rest = name;
  if (has_drive(name)) {
    full.drive = platform::ascii_upper(name[0]);
    rest.remove_prefix(2);
  } else {
    full.drive = context.current_drive();
  }
  const bool absolute = !rest.empty() && is_separator(rest.front());
  if (absolute) {
    rest.remove_prefix(1);
  } else {
    full.directory = context.current_directory(full.drive);
  }

  for (const std::string_view piece : split_components(rest, context.lead)) {
    if (piece == ".") continue;
    if (piece == "..") {
      if (!full.components.empty()) {
        full.components.pop_back();
      } else if (!full.directory.empty()) {
        full.directory.pop_back();
      } else {
        return std::nullopt;
      }
      continue;
    }
    if (piece.empty()) return std::nullopt;
    full.components.push_back(
        {std::string(piece), upper_case(piece, context.lead), short_form(piece, context.lead)});
  }
  // The file's own name always keeps the rules, and an open needs one file.
  if (!full.components.empty()) {
    const Component& own = full.components.back();
    if (!own.short_form || has_wildcard(own.typed)) return std::nullopt;
  }
  if (length_of(full.text(), context.lead) > longest_full_name) return std::nullopt;
  return full;
}

}  // namespace seamvol
