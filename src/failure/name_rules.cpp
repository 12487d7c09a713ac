/*
 * Turns a typed name into a drive, a directory and 8.3 components, or refuses it, by text alone;
 * the one thing asked from outside is the drive's current directory. The forbidden characters are
 * looked for first, over the whole name, then the drive and a leading separator come off and the
 * rest is resolved piece by piece. The components and their typed forms grow and shrink together,
 * so one index means the same piece in both.
 */
#include "failure/name_rules.hpp"

#include <algorithm>

namespace seamvol {

namespace {

constexpr std::size_t name_part_length = 8;
constexpr std::size_t extension_length = 3;
// "*" and "?" are not here because a directory may hold them; only the last component is checked
// for them, at the end.
constexpr std::string_view forbidden_characters = "\"+,:;<=>[]|";

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool has_drive(std::string_view name) {
  return name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
}

// A character the host could not hold is refused as a control character, so
// it is never taken for another one.
static_assert(static_cast<unsigned char>(platform::unholdable_character) < 0x20);

bool has_forbidden_character(std::string_view name) {
  // The drive's own colon would be refused as forbidden, so it is skipped; in "C:A:B" the second
  // colon still refuses the name.
  const std::size_t first_checked = has_drive(name) ? 2 : 0;
  return std::any_of(name.begin() + static_cast<std::ptrdiff_t>(first_checked), name.end(),
                     [](char c) {
                       // Without the cast, bytes from 0x80 up would be negative where char is
                       // signed and count as control characters.
                       return static_cast<unsigned char>(c) < 0x20 ||
                              forbidden_characters.find(c) != std::string_view::npos;
                     });
}

std::vector<std::string_view> split_components(std::string_view rest) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs one past the end to close the last piece. Empty pieces are kept, so "A\\\\B", a trailing
  // separator and an empty name are refused later by short_form.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || is_separator(rest[i])) {
      pieces.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

// The 8.3 form of one component that is neither "." nor "..", or nothing when
// the rules refuse it.
std::optional<std::string> short_form(std::string_view component) {
  if (component.empty() || component.front() == '.') return std::nullopt;
  const std::size_t dot = component.find('.');
  std::string name_part(component.substr(0, dot));
  std::string extension;
  if (dot != std::string_view::npos) {
    extension = component.substr(dot + 1);
    const bool second_dot = extension.find('.') != std::string::npos;
    // A long name part is refused only when a dot was typed: "LONGNAME1.TXT" fails, while
    // "LONGNAME1" becomes "LONGNAME.1".
    if (second_dot || name_part.size() > name_part_length) return std::nullopt;
  } else if (name_part.size() > name_part_length) {
    // A ninth character begins an extension, as if a "." stood before it.
    extension = name_part.substr(name_part_length);
    // Cut only after the extension is copied out of it.
    name_part.resize(name_part_length);
  }
  // A long extension is cut, not refused: "A.HTML" gives "A.HTM".
  if (extension.size() > extension_length) extension.resize(extension_length);
  std::string form = name_part;
  if (!extension.empty()) form += "." + extension;
  return upper_case(form);
}

bool has_wildcard(std::string_view component) {
  return component.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

std::string upper_case(std::string_view text) {
  std::string upper_text(text);
  std::transform(upper_text.begin(), upper_text.end(), upper_text.begin(), platform::ascii_upper);
  return upper_text;
}

std::string FullName::text() const {
  std::string text{drive, ':', '\\'};
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) text += '\\';
    text += components[i];
  }
  return text;
}

std::optional<FullName> apply_name_rules(std::string_view name, char current_drive,
                                         const CurrentDirectory& current_directory) {
  if (has_forbidden_character(name)) return std::nullopt;

  FullName full;
  full.drive = current_drive;
  std::string_view rest = name;
  if (has_drive(name)) {
    full.drive = platform::ascii_upper(name[0]);
    rest.remove_prefix(2);
  }
  const bool absolute = !rest.empty() && is_separator(rest.front());
  if (absolute) {
    rest.remove_prefix(1);
  } else {
    // The drive must be settled by now, since each drive is asked for its own directory.
    full.directory = current_directory(full.drive);
  }

  const std::vector<std::string_view> pieces = split_components(rest);
  for (const std::string_view piece : pieces) {
    if (piece == ".") continue;
    if (piece == "..") {
      if (!full.components.empty()) {
        full.components.pop_back();
        full.typed.pop_back();
      } else if (!full.directory.empty()) {
        // With the name's own components used up, ".." climbs the current directory; above the
        // root the name is refused.
        full.directory.pop_back();
      } else {
        return std::nullopt;
      }
      continue;
    }
    std::optional<std::string> form = short_form(piece);
    if (!form) return std::nullopt;
    full.components.push_back(std::move(*form));
    full.typed.push_back(upper_case(piece));
  }
  // A wildcard may stand in a directory, which the host then fails to find,
  // but an open needs one file.
  if (!full.components.empty() && has_wildcard(full.components.back())) return std::nullopt;
  // Measured after ".." is resolved and without the current directory; exactly 129 characters
  // still pass.
  if (full.text().size() > longest_full_name) return std::nullopt;
  return full;
}

}  // namespace seamvol
