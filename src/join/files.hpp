#pragma once

#include <string>
#include <string_view>

#include "failure/run_time_error.hpp"
#include "join/call_sites.hpp"
#include "platform/platform.hpp"

namespace seamvol {

// The services that work on names rather than on open files: turning the
// run's file names into host paths through the name rules, creating and
// deleting files. Each either succeeds or raises its run-time error.
class Files {
 public:
  explicit Files(platform::Platform& platform) : platform_(platform) {}

  // The host path of a name that passes the name rules, for the call site.
  std::string host_path(std::string_view name, Site site);
  void create(const std::string& host_path, Place place);
  void remove(const std::string& host_path, Place place);

 private:
  platform::Platform& platform_;
};

}  // namespace seamvol
