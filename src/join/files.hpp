#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "failure/name_rules.hpp"
#include "failure/run_time_error.hpp"
#include "join/call_sites.hpp"
#include "platform/platform.hpp"

namespace seamvol {

// The services that work on names rather than on open files: turning the
// run's file names into host paths through the name rules, asking what
// stands at a path, creating and deleting files. Each either succeeds or
// raises its run-time error.
class Files {
 public:
  explicit Files(platform::Platform& platform) : platform_(platform) {}

  // The host path of a name that passes the name rules, for the call site.
  // Each of the name's own components is looked up in its directory as it
  // was typed, then, if the host has nothing of that spelling, in its 8.3
  // form; each spelling is found exactly, else as the first entry in byte
  // order that spells it when the case of a-z is ignored. A directory
  // component is found only as a directory. Below a component that is not
  // there, the rest keep their typed spelling, so a file created there takes
  // the name as given. A directory that cannot be listed is a failure, never
  // a missing name.
  std::string host_path(std::string_view name, Site site);
  // What stands at the path, or the host's refusal (a missing file among
  // them); memory the host cannot give is raised at the place. Right after
  // the lookup of the path, it is what the lookup found.
  platform::Result<platform::Status> status(const std::string& host_path, Place place);
  // Creates the empty file, which nothing may stand at yet, and gives its id.
  platform::FileId create(const std::string& host_path, Place place);
  // Deletes the file at the path if it is still the empty file that was
  // found there: a file that has got content since, or that has taken its
  // place, is kept. Only ordinary and read-only regular files are matched; a
  // read-only one is refused.
  void remove_if_still_empty(const std::string& host_path, const platform::FileId& found,
                             Place place);

 private:
  std::string look_up(const FullName& name, Place place);
  std::optional<std::string> entry(const std::string& directory, const FullName& name,
                                   std::size_t index, Place place);
  std::optional<std::string> entry_spelling(const std::string& directory,
                                            const std::string& spelling, bool as_directory,
                                            Place place);

  platform::Result<platform::Status> look_at(const std::string& host_path);

  struct LookedAt {
    std::string path;
    platform::Result<platform::Status> status;
  };

  platform::Platform& platform_;
  std::optional<LookedAt> looked_at_;
};

}  // namespace seamvol
