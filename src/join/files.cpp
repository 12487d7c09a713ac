#include "join/files.hpp"

#include <vector>

#include "failure/error_conditions.hpp"
#include "failure/name_rules.hpp"
#include "join/file_kinds.hpp"

namespace seamvol {

namespace {

using platform::Fault;

}  // namespace

HostPath Files::host_path(std::string_view name, Site site) {
  const Place check = place_of(site, Step::check_name);
  const std::optional<FullName> full = allocating(check, [&] {
    const Context context{lead_, [&] { return current_drive(check); },
                          [&](char drive) { return current_directory(drive, check); }};
    return apply_name_rules(name, context);
  });
  if (!full) raise_error(ErrorNumber::bad_file_name, check);
  return look_up(*full, check, place_of(site, Step::look_up));
}

char Files::current_drive(Place place) {
  const platform::Result<char> drive = platform_.current_drive();
  if (!drive.ok()) raise_fault(Operation::current_directory, drive.fault, place);
  return drive.value;
}

std::vector<std::string> Files::current_directory(char drive, Place place) {
  platform::Result<std::vector<std::string>> directory = platform_.current_directory(drive);
  if (!directory.ok()) raise_fault(Operation::current_directory, directory.fault, place);
  return std::move(directory.value);
}

HostPath Files::look_up(const FullName& name, Place check, Place place) {
  return allocating(place, [&] {
    platform::Result<std::string> path = platform_.root(name.drive);
    if (!path.ok()) raise_fault(Operation::look_up, path.fault, place);
    // The current directory is taken as the host spelled it.
    for (const std::string& component : name.directory) {
      path.value = platform_.child(path.value, component);
    }
    bool found = true;
    HostPath host;
    for (std::size_t i = 0; i < name.components.size(); ++i) {
      const Component& component = name.components[i];
      const bool as_directory = i + 1 < name.components.size();
      // A wildcard matches no directory: it is never asked for.
      if (as_directory && has_wildcard(component.typed)) {
        raise_fault(Operation::look_up, Fault::path_not_found, place);
      }
      std::optional<std::string> spelling;
      if (found) spelling = entry(path.value, component, as_directory, place);
      // A directory the rules refuse is taken only where the host has it.
      if (!spelling && !component.short_form) raise_error(ErrorNumber::bad_file_name, check);
      found = spelling.has_value();
      // What is not there is named upper-cased, as DOS makes every name.
      host.created = platform_.child(path.value, component.upper);
      host.directory = path.value;
      host.own = spelling.value_or(component.upper);
      host.exists = found;
      path.value = platform_.child(path.value, spelling.value_or(component.upper));
    }
    if (host.created.empty()) host.created = path.value;
    host.found = std::move(path.value);
    return host;
  });
}

// How the directory spells the entry that a component of the name means:
// exactly as typed, else upper-cased, else as typed in any case; then, for a
// component the rules give an 8.3 form of its own, in that form, exactly or
// in any case. Nothing when it has none of these.
std::optional<std::string> Files::entry(const std::string& directory, const Component& component,
                                        bool as_directory, Place place) {
  Listing listing;
  std::optional<std::string> spelling =
      exact_spelling(directory, component.typed, as_directory, place);
  if (!spelling && component.upper != component.typed) {
    spelling = exact_spelling(directory, component.upper, as_directory, place);
  }
  if (!spelling) {
    spelling = spelling_in_any_case(directory, component.typed, as_directory, listing, place);
  }
  const std::optional<std::string>& form = component.short_form;
  if (!spelling && form && *form != component.upper) {
    spelling = exact_spelling(directory, *form, as_directory, place);
    if (!spelling) spelling = spelling_in_any_case(directory, *form, as_directory, listing, place);
  }
  return spelling;
}

// The spelling itself, when something of the kind asked for stands there.
std::optional<std::string> Files::exact_spelling(const std::string& directory,
                                                 const std::string& spelling, bool as_directory,
                                                 Place place) {
  const platform::Result<platform::Status> status = look_at(directory, spelling);
  if (status.fault == Fault::not_found) return std::nullopt;
  return judged(spelling, status, as_directory, place);
}

// The first entry in byte order that spells the name when the case of a-z is
// ignored. Only a complete listing of a directory that is there can tell that
// nothing matches.
std::optional<std::string> Files::spelling_in_any_case(const std::string& directory,
                                                       const std::string& spelling,
                                                       bool as_directory, Listing& listing,
                                                       Place place) {
  if (!listing) {
    platform::Result<std::vector<std::string>> entries = platform_.list(directory);
    if (!entries.ok()) raise_fault(Operation::look_up, entries.fault, place);
    listing = std::move(entries.value);
  }
  std::optional<std::string> found;
  for (const std::string& entry : *listing) {
    if (entry == "." || entry == "..") continue;
    if (same_ignoring_case(entry, spelling, lead_) && (!found || entry < *found)) found = entry;
  }
  if (!found) return std::nullopt;
  const platform::Result<platform::Status> status = look_at(directory, *found);
  // Gone since the listing: a file of that spelling may be made, a directory
  // is not there.
  if (status.fault == Fault::not_found) return as_directory ? std::nullopt : found;
  return judged(*found, status, as_directory, place);
}

// Whether what the host says stands at the spelling is what the component
// means. Through a file, or at a loop of links, there is no such path: the
// open of the spelling found says so, whatever case it was found in.
std::optional<std::string> Files::judged(const std::string& spelling,
                                         const platform::Result<platform::Status>& status,
                                         bool as_directory, Place place) {
  if (status.fault == Fault::path_not_found) return spelling;
  if (!status.ok()) raise_fault(Operation::look_up, status.fault, place);
  if (as_directory && status.value.kind != platform::Kind::directory) return std::nullopt;
  return spelling;
}

// Asks what stands at an entry of a directory for the lookup, and keeps the
// answer: the lookup's last look serves the open that follows it, which
// checks the open file again. A device is known by its name alone: the host
// is never asked about it, so it is never opened, made or deleted.
platform::Result<platform::Status> Files::look_at(const std::string& directory,
                                                  const std::string& name) {
  std::string host_path = platform_.child(directory, name);
  platform::Result<platform::Status> status;
  status.value.kind = platform::Kind::other;
  if (!names_a_device(name, devices_, lead_)) status = platform_.status(host_path);
  looked_at_ = LookedAt{std::move(host_path), status};
  return status;
}

std::optional<std::string> Files::exact_entry(const std::string& directory, const std::string& name,
                                              Place place) {
  return allocating(place, [&]() -> std::optional<std::string> {
    if (!exact_spelling(directory, name, false, place)) return std::nullopt;
    return platform_.child(directory, name);
  });
}

platform::Result<platform::Status> Files::status(const std::string& host_path, Place place) {
  if (looked_at_ && looked_at_->path == host_path) {
    const platform::Result<platform::Status> status = looked_at_->status;
    looked_at_.reset();
    return status;
  }
  return allocating(place, [&] { return platform_.status(host_path); });
}

platform::File Files::create(const std::string& host_path, platform::Holding holding, Place place) {
  // What the lookup saw at the name is no longer there to be seen.
  looked_at_.reset();
  const platform::Result<platform::Handle> created =
      allocating(place, [&] { return platform_.create(host_path, holding); });
  if (!created.ok()) raise_fault(Operation::create, created.fault, place);
  return platform::File(platform_, created.value);
}

void Files::remove_if_still_empty(const std::string& host_path, const platform::Status& found,
                                  Place place) {
  looked_at_.reset();
  // The host deletes only what the name leads to when it is still the file
  // found, still empty; its marks are the ones found.
  Fault fault = kind_fault(found.kind);
  if (fault == Fault::none && found.hidden) fault = Fault::not_found;
  if (fault == Fault::none && found.read_only) fault = Fault::access_denied;
  if (fault == Fault::none) {
    fault = allocating(place, [&] { return platform_.remove(host_path, found.id); });
  }
  if (fault != Fault::none) raise_fault(Operation::remove, fault, place);
}

}  // namespace seamvol
