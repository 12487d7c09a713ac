#include "join/files.hpp"

#include <algorithm>
#include <vector>

#include "failure/error_conditions.hpp"
#include "failure/name_rules.hpp"
#include "join/channel.hpp"

namespace seamvol {

namespace {

using platform::Fault;

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return platform::ascii_upper(x) == platform::ascii_upper(y);
         });
}

}  // namespace

std::string Files::host_path(std::string_view name, Site site) {
  const Place check = place_of(site, Step::check_name);
  const platform::Result<char> drive = allocating(check, [&] { return platform_.current_drive(); });
  if (!drive.ok()) raise_fault(Operation::current_directory, drive.fault, check);
  const std::optional<FullName> full = allocating(check, [&] {
    return apply_name_rules(name, drive.value, [&](char drive) {
      platform::Result<std::vector<std::string>> directory = platform_.current_directory(drive);
      if (!directory.ok()) raise_fault(Operation::current_directory, directory.fault, check);
      return std::move(directory.value);
    });
  });
  if (!full) raise_error(ErrorNumber::bad_file_name, check);
  return look_up(full->drive, full->directory, full->components, place_of(site, Step::look_up));
}

std::string Files::look_up(char drive, std::span<const std::string> directory,
                           std::span<const std::string> components, Place place) {
  return allocating(place, [&] {
    platform::Result<std::string> path = platform_.root(drive);
    if (!path.ok()) raise_fault(Operation::look_up, path.fault, place);
    // The current directory is taken as the host spelled it.
    for (const std::string& component : directory) {
      path.value = platform_.child(path.value, component);
    }
    bool found = true;
    for (const std::string& component : components) {
      std::optional<std::string> entry;
      if (found) entry = entry_spelling(path.value, component, place);
      found = entry.has_value();
      path.value = platform_.child(path.value, entry.value_or(component));
    }
    return std::move(path.value);
  });
}

// How the directory spells the entry a component names, or nothing when it
// has none. Only a complete listing of a directory that is there can tell
// that nothing matches.
std::optional<std::string> Files::entry_spelling(const std::string& directory,
                                                 const std::string& component, Place place) {
  const platform::Result<platform::Status> exact =
      platform_.status(platform_.child(directory, component));
  if (exact.ok()) return component;
  // Through a file there is no such path; the open says so.
  if (exact.fault == Fault::path_not_found) return std::nullopt;
  if (exact.fault != Fault::not_found) raise_fault(Operation::look_up, exact.fault, place);
  const platform::Result<std::vector<std::string>> listing = platform_.list(directory);
  if (!listing.ok()) raise_fault(Operation::look_up, listing.fault, place);
  std::optional<std::string> first;
  for (const std::string& entry : listing.value) {
    if (same_ignoring_case(entry, component) && (!first || entry < *first)) first = entry;
  }
  return first;
}

platform::Result<platform::Status> Files::status(const std::string& host_path, Place place) {
  return allocating(place, [&] { return platform_.status(host_path); });
}

void Files::create(const std::string& host_path, Place place) {
  const Fault fault = allocating(place, [&] { return platform_.create(host_path); });
  if (fault != Fault::none) raise_fault(Operation::create, fault, place);
}

void Files::remove_if_still_empty(const std::string& host_path, const platform::FileId& found,
                                  Place place) {
  const platform::Result<platform::Status> now = status(host_path, place);
  if (!now.ok()) raise_fault(Operation::remove, now.fault, place);
  if (now.value.id != found || now.value.length != 0) return;
  Fault fault = kind_fault(now.value.kind);
  if (fault == Fault::none && now.value.hidden) fault = Fault::not_found;
  if (fault == Fault::none && now.value.read_only) fault = Fault::access_denied;
  if (fault == Fault::none) fault = allocating(place, [&] { return platform_.remove(host_path); });
  if (fault != Fault::none) raise_fault(Operation::remove, fault, place);
}

}  // namespace seamvol
