#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure/run_time_error.hpp"
#include "names/name_rules.hpp"
#include "platform/platform.hpp"

namespace seamvol {

// Where a name leads on the host: the path the lookup found, and the path a
// file made at the name takes, which is in the directory found with the
// file's own name upper-cased, as DOS makes every name.
struct HostPath {
  std::string found;
  std::string created;
  // The folder the lookup found, the spelling of the file's own name there
  // (upper-cased where nothing was found), the name a file made there takes,
  // and whether something stands at it.
  std::string directory;
  std::string own;
  std::string created_own;
  bool exists = false;
  // What the lookup saw at the found path, when it asked there: the open of
  // the path starts from it and checks the open file again. A device is
  // seen by its name alone, so the host is never asked about it.
  std::optional<platform::Result<platform::Status>> seen;
};

// The places of a lookup: where the name rules refuse a name, and where the
// host fails to answer about it.
struct LookupPlaces {
  Place check;
  Place look_up;
};

// The services that work on names rather than on open files: turning the
// run's file names into host paths through the name rules, asking what
// stands at a path, creating and deleting files. Each either succeeds or
// raises its run-time error. A folder is listed at most once in a run: the
// names the run itself makes or deletes there are kept in its listing, and
// a file another program adds after it is found by its exact spelling,
// which is always asked of the host before the listing.
class Lookup {
 public:
  explicit Lookup(platform::Platform& platform)
      : platform_(platform), lead_(platform.lead_bytes()), devices_(platform.device_names()) {}

  platform::Platform& host() { return platform_; }

  // The host path of a typed name that passes the name rules. Each of the
  // name's own components is looked up in its directory exactly as typed,
  // then upper-cased, then as typed in any case, then in its 8.3 form
  // (exactly, else in any case), where that differs; in any case is as the
  // first entry in byte order that spells it so. A directory component is
  // found only as a directory; one that the rules refuse must be found as
  // typed, else the name is refused after all. Below a component that is not
  // there, the rest are upper-cased, so a file created there takes the name
  // as DOS gives it. A directory that cannot be listed is a failure, never a
  // missing name. The host is not asked again at a path already looked at.
  [[nodiscard]] HostPath host_path(std::string_view name, LookupPlaces places,
                                   std::span<const HostPath> looked_at = {});
  // The entry of the directory spelt exactly so, and whether something
  // stands there; a refusal of the question is raised at the place.
  [[nodiscard]] HostPath exact_entry(const std::string& directory, const std::string& name,
                                     Place place);
  // What stands at the path, or the host's refusal (a missing file among
  // them); memory the host cannot give is raised at the place.
  [[nodiscard]] platform::Result<platform::Status> status(const std::string& host_path,
                                                          Place place);
  // Creates the empty file at the name in the directory, which nothing may
  // stand at yet, and gives it open for reading and writing, held from its
  // creation when asked.
  [[nodiscard]] platform::File create(const std::string& directory, const std::string& name,
                                      platform::Holding holding, Place place);
  // Deletes the file at the name in the directory if it is still the empty
  // file that was found there, as its open found it: a file that has got
  // content since, or that has taken its place, is kept. Only ordinary and
  // read-only regular files are matched; a read-only one is refused.
  void remove_if_still_empty(const std::string& directory, const std::string& name,
                             const platform::Status& found, Place place);

 private:
  // What the host said stands at a path when the lookup asked.
  struct Look {
    std::string path;
    platform::Result<platform::Status> status;
  };
  // The looks of one lookup, those it was given among them.
  using Looks = std::vector<Look>;

  // Asked only for a name that stands on them.
  char current_drive(Place place);
  std::vector<std::string> current_directory(char drive, Place place);
  HostPath look_up(const FullName& name, LookupPlaces places, Looks& looks);
  std::optional<std::string> entry(const std::string& directory, const Component& component,
                                   bool as_directory, Looks& looks, Place place);
  std::optional<std::string> exact_spelling(const std::string& directory,
                                            const std::string& spelling, bool as_directory,
                                            Looks& looks, Place place);
  std::optional<std::string> spelling_in_any_case(const std::string& directory,
                                                  const std::string& spelling, bool as_directory,
                                                  Looks& looks, Place place);
  std::optional<std::string> judged(const std::string& spelling,
                                    const platform::Result<platform::Status>& status,
                                    bool as_directory, Place place);
  const std::vector<std::string>& listing(const std::string& directory, Place place);
  bool folds_case(const std::string& directory, Place place);
  void forget(const std::string& directory, const std::string& name);

  platform::Result<platform::Status> look_at(const std::string& directory, const std::string& name,
                                             Looks& looks);

  platform::Platform& platform_;
  platform::LeadBytes lead_;
  std::span<const std::string_view> devices_;
  // Each folder's listing as the run first read it, with the names the run
  // made and deleted there since.
  std::map<std::string, std::vector<std::string>> listings_;
  // Whether each folder asked about finds every case of a name by itself.
  std::map<std::string, bool> folding_;
};

}  // namespace seamvol
