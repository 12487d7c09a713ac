#include "join/files.hpp"

#include <vector>

#include "failure/error_conditions.hpp"
#include "failure/name_rules.hpp"

namespace seamvol {

std::string Files::host_path(std::string_view name, Site site) {
  const Place check = place_of(site, Step::check_name);
  const platform::Result<char> drive = platform_.current_drive();
  if (!drive.ok()) raise_fault(Operation::current_directory, drive.fault, check);
  const NameRuling ruling = allocating(check, [&] {
    return apply_name_rules(name, drive.value, [&](char drive) {
      platform::Result<std::vector<std::string>> directory = platform_.current_directory(drive);
      if (!directory.ok()) raise_fault(Operation::current_directory, directory.fault, check);
      return std::move(directory.value);
    });
  });
  if (!ruling.name) raise_error(ruling.refusal, check);

  const Place look_up = place_of(site, Step::look_up);
  platform::Result<std::string> path = allocating(look_up, [&] {
    return platform_.locate(ruling.name->drive, ruling.name->directory, ruling.name->components);
  });
  if (!path.ok()) raise_fault(Operation::look_up, path.fault, look_up);
  return std::move(path.value);
}

void Files::create(const std::string& host_path, Place place) {
  const platform::Fault fault = platform_.create(host_path);
  if (fault != platform::Fault::none) raise_fault(Operation::create, fault, place);
}

void Files::remove(const std::string& host_path, Place place) {
  const platform::Fault fault = platform_.remove(host_path);
  if (fault != platform::Fault::none) raise_fault(Operation::remove, fault, place);
}

}  // namespace seamvol
