#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace seamvol {

// One of a name's own components: as typed, upper-cased, and in its 8.3
// form. A component the rules refuse has no 8.3 form; only a directory that
// the host has under its typed spelling may stand in a name without one.
struct Component {
  std::string typed;
  std::string upper;
  std::optional<std::string> short_form;
};

// A name that has passed the name rules, in full: its drive, the part of the
// drive's current directory it stands in (taken as the host reports it), and
// its own components, with "." and ".." resolved on the text.
struct FullName {
  char drive = 'C';
  std::vector<std::string> directory;
  std::vector<Component> components;

  // The name as the rules measure it: the drive, ":\" and each of the name's
  // own components, in its 8.3 form where it has one, else as typed.
  std::string text() const;
};

// The text with a-z turned into A-Z; every other byte stays as it is, and so
// does the second byte of a character of two.
std::string upper_case(std::string_view text, const platform::LeadBytes& lead);

// Whether two names are the same when the case of a-z is ignored.
bool same_ignoring_case(std::string_view a, std::string_view b, const platform::LeadBytes& lead);

// Where the last "\" or "/" of the text stands, or npos.
std::size_t last_separator(std::string_view text, const platform::LeadBytes& lead);

bool has_wildcard(std::string_view component);

// Whether a component names one of the host's devices: its name before the
// first ".", without the blanks after it and in any case, is one of them
// ("CON", "con .txt", "COM1.KR1"; never "COMMA" or "LPTX").
bool names_a_device(std::string_view component, std::span<const std::string_view> devices,
                    const platform::LeadBytes& lead);

inline constexpr std::size_t longest_full_name = 129;

// The current drive, and the current directory of a drive: each asked only
// for a name that stands on it.
using CurrentDrive = std::function<char()>;
using CurrentDirectory = std::function<std::vector<std::string>(char drive)>;

struct Context {
  platform::LeadBytes lead;
  CurrentDrive current_drive;
  CurrentDirectory current_directory;
};

// Applies the name rules to a typed name before the host sees it: the full
// name, or nothing when the rules refuse it ("Bad file name"). Control
// characters, ".." above the root, a wildcard in the file's own name and a
// full name too long are refused outright; a directory component without an
// 8.3 form is left for the lookup to find as the host has it.
std::optional<FullName> apply_name_rules(std::string_view name, const Context& context);

}  // namespace seamvol
