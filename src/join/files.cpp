#include "join/files.hpp"

#include <algorithm>
#include <vector>

#include "failure/error_conditions.hpp"
#include "failure/name_rules.hpp"
#include "join/file_kinds.hpp"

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
  return look_up(*full, place_of(site, Step::look_up));
}

std::string Files::look_up(const FullName& name, Place place) {
  return allocating(place, [&] {
    platform::Result<std::string> path = platform_.root(name.drive);
    if (!path.ok()) raise_fault(Operation::look_up, path.fault, place);
    // The current directory is taken as the host spelled it.
    for (const std::string& component : name.directory) {
      path.value = platform_.child(path.value, component);
    }
    bool found = true;
    for (std::size_t i = 0; i < name.typed.size(); ++i) {
      std::optional<std::string> spelling;
      if (found) spelling = entry(path.value, name, i, place);
      found = spelling.has_value();
      path.value = platform_.child(path.value, spelling.value_or(name.typed[i]));
    }
    return std::move(path.value);
  });
}

// How the directory spells the entry that a component of the name means: as
// typed, else in its 8.3 form, or nothing when it has neither.
std::optional<std::string> Files::entry(const std::string& directory, const FullName& name,
                                        std::size_t index, Place place) {
  const bool as_directory = index + 1 < name.typed.size();
  std::optional<std::string> spelling =
      entry_spelling(directory, name.typed[index], as_directory, place);
  if (!spelling && name.components[index] != name.typed[index]) {
    spelling = entry_spelling(directory, name.components[index], as_directory, place);
  }
  return spelling;
}

// How the directory spells an entry of this spelling, or nothing when it has
// none (of the kind asked for). Only a complete listing of a directory that
// is there can tell that nothing matches.
std::optional<std::string> Files::entry_spelling(const std::string& directory,
                                                 const std::string& spelling, bool as_directory,
                                                 Place place) {
  std::optional<std::string> found = spelling;
  platform::Result<platform::Status> status = look_at(platform_.child(directory, spelling));
  if (status.fault == Fault::not_found) {
    const platform::Result<std::vector<std::string>> listing = platform_.list(directory);
    if (!listing.ok()) raise_fault(Operation::look_up, listing.fault, place);
    found.reset();
    for (const std::string& entry : listing.value) {
      if (entry == "." || entry == "..") continue;
      if (same_ignoring_case(entry, spelling) && (!found || entry < *found)) found = entry;
    }
    if (!found) return std::nullopt;
    status = look_at(platform_.child(directory, *found));
  }
  // Through a file, or at a loop of links, there is no such path: the open
  // of the spelling found says so, whatever case it was found in.
  if (status.fault == Fault::path_not_found) return found;
  if (status.fault == Fault::not_found) return as_directory ? std::nullopt : found;
  if (!status.ok()) raise_fault(Operation::look_up, status.fault, place);
  if (as_directory && status.value.kind != platform::Kind::directory) return std::nullopt;
  return found;
}

// Asks what stands at a path for the lookup, and keeps the answer: the
// lookup's last look serves the open that follows it, which checks the open
// file again.
platform::Result<platform::Status> Files::look_at(const std::string& host_path) {
  platform::Result<platform::Status> status = platform_.status(host_path);
  looked_at_ = LookedAt{host_path, status};
  return status;
}

platform::Result<platform::Status> Files::status(const std::string& host_path, Place place) {
  if (looked_at_ && looked_at_->path == host_path) {
    const platform::Result<platform::Status> status = looked_at_->status;
    looked_at_.reset();
    return status;
  }
  return allocating(place, [&] { return platform_.status(host_path); });
}

platform::FileId Files::create(const std::string& host_path, Place place) {
  // What the lookup saw at the name is no longer there to be seen.
  looked_at_.reset();
  const platform::Result<platform::FileId> created =
      allocating(place, [&] { return platform_.create(host_path); });
  if (!created.ok()) raise_fault(Operation::create, created.fault, place);
  return created.value;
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
