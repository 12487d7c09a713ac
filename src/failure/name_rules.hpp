#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace seamvol {

// A name that has passed the name rules, in full: its drive, the part of the
// drive's current directory it stands in (taken as the host reports it), and
// its own components, upper-cased, with "." and ".." resolved: each in its
// 8.3 form, and as it was typed.
struct FullName {
  char drive = 'C';
  std::vector<std::string> directory;
  std::vector<std::string> components;
  std::vector<std::string> typed;

  // The name as the rules measure it: the drive, ":\" and the 8.3 forms of
  // the name's own components.
  std::string text() const;
};

// The text with a-z turned into A-Z; every other byte stays as it is.
std::string upper_case(std::string_view text);

inline constexpr std::size_t longest_full_name = 129;

// The current directory of a drive, asked only for a name relative to it.
using CurrentDirectory = std::function<std::vector<std::string>(char drive)>;

// Applies the name rules to a name before the host sees it: the full name,
// or nothing when the rules refuse it ("Bad file name"). A name without a
// drive stands on the current drive.
std::optional<FullName> apply_name_rules(std::string_view name, char current_drive,
                                         const CurrentDirectory& current_directory);

}  // namespace seamvol
