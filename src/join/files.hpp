#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure/name_rules.hpp"
#include "failure/run_time_error.hpp"
#include "join/call_sites.hpp"
#include "platform/platform.hpp"

namespace seamvol {

// Where a name leads on the host: the path the lookup found, and the path a
// file made at the name takes, which is in the directory found with the
// file's own name upper-cased, as DOS makes every name.
struct HostPath {
  std::string found;
  std::string created;
  // The folder the lookup found, the spelling of the file's own name there
  // (upper-cased where nothing was found), and whether something stands at it.
  std::string directory;
  std::string own;
  bool exists = false;
};

// The services that work on names rather than on open files: turning the
// run's file names into host paths through the name rules, asking what
// stands at a path, creating and deleting files. Each either succeeds or
// raises its run-time error.
class Files {
 public:
  explicit Files(platform::Platform& platform)
      : platform_(platform), lead_(platform.lead_bytes()), devices_(platform.device_names()) {}

  platform::Platform& host() { return platform_; }

  // The host path of a typed name that passes the name rules, for the call
  // site. Each of the name's own components is looked up in its directory
  // exactly as typed, then upper-cased, then as typed in any case, then in its
  // 8.3 form (exactly, else in any case), where that differs; in any case is
  // as the first entry in byte order that spells it so. A directory component
  // is found only as a directory; one that the rules refuse must be found as
  // typed, else the name is refused after all. Below a component that is not
  // there, the rest are upper-cased, so a file created there takes the name
  // as DOS gives it. A directory that cannot be listed is a failure, never a
  // missing name.
  [[nodiscard]] HostPath host_path(std::string_view name, Site site);
  // The host path of the entry of the directory spelt exactly so, when
  // something stands there; a refusal of the question is raised at the place.
  [[nodiscard]] std::optional<std::string> exact_entry(const std::string& directory,
                                                       const std::string& name, Place place);
  // What stands at the path, or the host's refusal (a missing file among
  // them); memory the host cannot give is raised at the place. Right after
  // the lookup of the path, it is what the lookup found.
  [[nodiscard]] platform::Result<platform::Status> status(const std::string& host_path,
                                                          Place place);
  // Creates the empty file, which nothing may stand at yet, and gives it
  // open for reading and writing, held from its creation when asked.
  [[nodiscard]] platform::File create(const std::string& host_path, platform::Holding holding,
                                      Place place);
  // Deletes the file at the path if it is still the empty file that was
  // found there, as its open found it: a file that has got content since, or
  // that has taken its place, is kept. Only ordinary and read-only regular
  // files are matched; a read-only one is refused.
  void remove_if_still_empty(const std::string& host_path, const platform::Status& found,
                             Place place);

 private:
  using Listing = std::optional<std::vector<std::string>>;

  // Asked only for a name that stands on them.
  char current_drive(Place place);
  std::vector<std::string> current_directory(char drive, Place place);
  HostPath look_up(const FullName& name, Place check, Place place);
  std::optional<std::string> entry(const std::string& directory, const Component& component,
                                   bool as_directory, Place place);
  std::optional<std::string> exact_spelling(const std::string& directory,
                                            const std::string& spelling, bool as_directory,
                                            Place place);
  std::optional<std::string> spelling_in_any_case(const std::string& directory,
                                                  const std::string& spelling, bool as_directory,
                                                  Listing& listing, Place place);
  std::optional<std::string> judged(const std::string& spelling,
                                    const platform::Result<platform::Status>& status,
                                    bool as_directory, Place place);

  platform::Result<platform::Status> look_at(const std::string& directory, const std::string& name);

  struct LookedAt {
    std::string path;
    platform::Result<platform::Status> status;
  };

  platform::Platform& platform_;
  platform::LeadBytes lead_;
  std::span<const std::string_view> devices_;
  std::optional<LookedAt> looked_at_;
};

}  // namespace seamvol
