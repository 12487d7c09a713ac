#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure/message_table.hpp"

namespace seamvol {

// A name that has passed the name rules, in full: its drive, the part of the
// working directory it stands in (taken as the host reports it), and its own
// components, upper-cased, in 8.3 form, with "." and ".." resolved.
struct FullName {
  char drive = 'C';
  std::vector<std::string> directory;
  std::vector<std::string> components;

  // The components from the drive's root.
  std::vector<std::string> path() const;
  // The name as the rules measure it: "C:\" and the name's own components.
  std::string text() const;
};

enum class NameUse { open, remove };

// Either the full name or the error that refuses it.
struct NameRuling {
  std::optional<FullName> name;
  ErrorNumber refusal = ErrorNumber::bad_file_name;
};

// The text with a-z turned into A-Z; every other byte stays as it is.
std::string upper_case(std::string_view text);

// The only drive this host has; every other drive letter names no drive.
inline constexpr char host_drive = 'C';
inline constexpr std::size_t longest_full_name = 129;

// Applies the name rules to a name before the host sees it. The working
// directory stands for the current directory of the host drive; it is needed
// only for a relative name, and is absent when the host cannot report it.
NameRuling apply_name_rules(std::string_view name,
                            const std::optional<std::vector<std::string>>& working_directory,
                            NameUse use);

}  // namespace seamvol
