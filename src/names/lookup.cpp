#include "names/lookup.hpp"

#include <algorithm>
#include <vector>

#include "failure/error_conditions.hpp"
#include "names/file_kinds.hpp"
#include "names/name_rules.hpp"

namespace seamvol {

namespace {

using platform::Fault;

// A refusal of the question is a failure. A missing entry is an answer, and
// so is a path through a file or at a loop of links, which the open of the
// path tells.
void raise_refusal(const platform::Result<platform::Status>& status, Place place) {
  const Fault fault = status.fault;
  if (fault != Fault::none && fault != Fault::not_found && fault != Fault::path_not_found) {
    raise_fault(Operation::look_up, fault, place);
  }
}

}  // namespace

HostPath Lookup::host_path(std::string_view name, LookupPlaces places,
                           std::span<const HostPath> looked_at) {
  const std::optional<FullName> full = allocating(places.check, [&] {
    const Context context{lead_, [&] { return current_drive(places.check); },
                          [&](char drive) { return current_directory(drive, places.check); }};
    return apply_name_rules(name, context);
  });
  if (!full) raise_error(ErrorNumber::bad_file_name, places.check);
  return allocating(places.look_up, [&] {
    Looks looks;
    for (const HostPath& known : looked_at) {
      if (known.seen) looks.push_back(Look{known.found, *known.seen});
    }
    return look_up(*full, places, looks);
  });
}

char Lookup::current_drive(Place place) {
  const platform::Result<char> drive = platform_.current_drive();
  if (!drive.ok()) raise_fault(Operation::current_directory, drive.fault, place);
  return drive.value;
}

std::vector<std::string> Lookup::current_directory(char drive, Place place) {
  platform::Result<std::vector<std::string>> directory = platform_.current_directory(drive);
  if (!directory.ok()) raise_fault(Operation::current_directory, directory.fault, place);
  return std::move(directory.value);
}

HostPath Lookup::look_up(const FullName& name, LookupPlaces places, Looks& looks) {
  const Place place = places.look_up;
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
    if (found) spelling = entry(path.value, component, as_directory, looks, place);
    // A directory the rules refuse is taken only where the host has it.
    if (!spelling && !component.short_form) raise_error(ErrorNumber::bad_file_name, places.check);
    found = spelling.has_value();
    // What is not there is named upper-cased, as DOS makes every name.
    host.created = platform_.child(path.value, component.upper);
    host.directory = path.value;
    host.own = spelling.value_or(component.upper);
    host.created_own = component.upper;
    host.exists = found;
    path.value = platform_.child(path.value, host.own);
  }
  if (host.created.empty()) host.created = path.value;
  // In a folder that folds case, the look at one spelling of the name was
  // the look at every spelling of it.
  const auto folding = folding_.find(host.directory);
  const bool folds = !found && folding != folding_.end() && folding->second;
  const std::string_view folder =
      std::string_view(path.value).substr(0, path.value.size() - host.own.size());
  const auto seen = std::find_if(looks.begin(), looks.end(), [&](const Look& look) {
    if (look.path == path.value) return true;
    return folds && look.path.size() == path.value.size() && look.path.starts_with(folder) &&
           same_ignoring_case(look.path, path.value, lead_);
  });
  if (seen != looks.end()) host.seen = seen->status;
  host.found = std::move(path.value);
  return host;
}

// How the directory spells the entry that a component of the name means:
// exactly as typed, else upper-cased, else as typed in any case; then, for a
// component the rules give an 8.3 form of its own, in that form, exactly or
// in any case. Nothing when it has none of these. A directory that finds
// every case of a name by itself has answered for all cases at the first
// look: it is neither asked again in another case nor listed.
std::optional<std::string> Lookup::entry(const std::string& directory, const Component& component,
                                         bool as_directory, Looks& looks, Place place) {
  std::optional<std::string> spelling =
      exact_spelling(directory, component.typed, as_directory, looks, place);
  const std::optional<std::string>& form = component.short_form;
  const bool other_form = form && *form != component.upper;
  if (spelling) return spelling;
  if (folds_case(directory, place)) {
    if (!other_form) return std::nullopt;
    return exact_spelling(directory, *form, as_directory, looks, place);
  }
  if (component.upper != component.typed) {
    spelling = exact_spelling(directory, component.upper, as_directory, looks, place);
  }
  if (!spelling) {
    spelling = spelling_in_any_case(directory, component.typed, as_directory, looks, place);
  }
  if (!spelling && other_form) {
    spelling = exact_spelling(directory, *form, as_directory, looks, place);
    if (!spelling) spelling = spelling_in_any_case(directory, *form, as_directory, looks, place);
  }
  return spelling;
}

// The spelling itself, when something of the kind asked for stands there.
std::optional<std::string> Lookup::exact_spelling(const std::string& directory,
                                                  const std::string& spelling, bool as_directory,
                                                  Looks& looks, Place place) {
  const platform::Result<platform::Status> status = look_at(directory, spelling, looks);
  if (status.fault == Fault::not_found) return std::nullopt;
  return judged(spelling, status, as_directory, place);
}

// The first entry in byte order that spells the name when the case of a-z is
// ignored. Only a complete listing of a directory that is there can tell that
// nothing matches.
std::optional<std::string> Lookup::spelling_in_any_case(const std::string& directory,
                                                        const std::string& spelling,
                                                        bool as_directory, Looks& looks,
                                                        Place place) {
  std::optional<std::string> found;
  for (const std::string& entry : listing(directory, place)) {
    if (entry == "." || entry == "..") continue;
    if (same_ignoring_case(entry, spelling, lead_) && (!found || entry < *found)) found = entry;
  }
  if (!found) return std::nullopt;
  const platform::Result<platform::Status> status = look_at(directory, *found, looks);
  // Gone since the listing: a file of that spelling may be made, a directory
  // is not there.
  if (status.fault == Fault::not_found) return as_directory ? std::nullopt : found;
  return judged(*found, status, as_directory, place);
}

// The folder's listing, read from the host the first time the run needs it.
// A listing the host refuses is a failure and is asked again next time.
const std::vector<std::string>& Lookup::listing(const std::string& directory, Place place) {
  if (const auto kept = listings_.find(directory); kept != listings_.end()) return kept->second;
  platform::Result<std::vector<std::string>> entries = platform_.list(directory);
  if (!entries.ok()) raise_fault(Operation::look_up, entries.fault, place);
  return listings_.emplace(directory, std::move(entries.value)).first->second;
}

// Asked of the host once a run for each folder: a question the host refuses
// is a failure, never a folder that keeps every case apart, and is asked
// again next time.
bool Lookup::folds_case(const std::string& directory, Place place) {
  if (const auto known = folding_.find(directory); known != folding_.end()) return known->second;
  const platform::Result<bool> folds = platform_.folds_case(directory);
  if (!folds.ok()) raise_fault(Operation::look_up, folds.fault, place);
  folding_.emplace(directory, folds.value);
  return folds.value;
}

// Whether what the host says stands at the spelling is what the component
// means. Through a file, or at a loop of links, there is no such path: the
// open of the spelling found says so, whatever case it was found in.
std::optional<std::string> Lookup::judged(const std::string& spelling,
                                          const platform::Result<platform::Status>& status,
                                          bool as_directory, Place place) {
  raise_refusal(status, place);
  if (status.fault == Fault::path_not_found) return spelling;
  if (as_directory && status.value.kind != platform::Kind::directory) return std::nullopt;
  return spelling;
}

// Asks what stands at an entry of a directory, once in a lookup. A device is
// known by its name alone: the host is never asked about it, so it is never
// opened, made or deleted.
platform::Result<platform::Status> Lookup::look_at(const std::string& directory,
                                                   const std::string& name, Looks& looks) {
  std::string host_path = platform_.child(directory, name);
  const auto asked = std::find_if(looks.begin(), looks.end(),
                                  [&](const Look& look) { return look.path == host_path; });
  if (asked != looks.end()) return asked->status;
  platform::Result<platform::Status> status;
  status.value.kind = platform::Kind::other;
  if (!names_a_device(name, devices_, lead_)) status = platform_.status(host_path);
  looks.push_back(Look{std::move(host_path), status});
  return status;
}

HostPath Lookup::exact_entry(const std::string& directory, const std::string& name, Place place) {
  return allocating(place, [&] {
    Looks looks;
    const platform::Result<platform::Status> status = look_at(directory, name, looks);
    raise_refusal(status, place);
    std::string path = std::move(looks.front().path);
    return HostPath{path, path, directory, name, name, status.fault != Fault::not_found, status};
  });
}

platform::Result<platform::Status> Lookup::status(const std::string& host_path, Place place) {
  return allocating(place, [&] { return platform_.status(host_path); });
}

platform::File Lookup::create(const std::string& directory, const std::string& name,
                              platform::Holding holding, Place place) {
  return allocating(place, [&] {
    // The listing has room for the name before the file is made: once it is
    // there, nothing may fail before the file is given to be deleted again.
    const auto kept = listings_.find(directory);
    if (kept != listings_.end()) kept->second.reserve(kept->second.size() + 1);
    const platform::Result<platform::Handle> created =
        platform_.create(platform_.child(directory, name), holding);
    if (!created.ok()) raise_fault(Operation::create, created.fault, place);
    if (kept != listings_.end()) kept->second.push_back(name);
    return platform::File(platform_, created.value);
  });
}

void Lookup::remove_if_still_empty(const std::string& directory, const std::string& name,
                                   const platform::Status& found, Place place) {
  // The host deletes only what the name leads to when it is still the file
  // found, still empty; its marks are the ones found.
  Fault fault = kind_fault(found.kind);
  if (fault == Fault::none && found.hidden) fault = Fault::not_found;
  if (fault == Fault::none && found.read_only) fault = Fault::access_denied;
  if (fault == Fault::none) {
    fault = allocating(place, [&] {
      const Fault removed = platform_.remove(platform_.child(directory, name), found.id);
      if (removed == Fault::none) forget(directory, name);
      return removed;
    });
  }
  if (fault != Fault::none) raise_fault(Operation::remove, fault, place);
}

// The folder's listing, where the run has read it, no longer holds the name.
void Lookup::forget(const std::string& directory, const std::string& name) {
  const auto kept = listings_.find(directory);
  if (kept != listings_.end()) std::erase(kept->second, name);
}

}  // namespace seamvol
