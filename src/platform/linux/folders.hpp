#pragma once

// The folders the run works in, the names in them, and their listings.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/unique_fd.hpp"
#include "platform/platform.hpp"

namespace seamvol::platform::linux_host {

Status status_from(const struct stat& st);

// A name in a folder the run holds open, and every call on it made relative
// to the folder's descriptor.
struct InFolder {
  int folder = -1;
  std::string name;
};

// The status at the name, or the error number of the call that found none.
int status_at(const InFolder& at, struct stat& st, int flags = 0);
bool is_link(const InFolder& at);

// A name missing from a folder the run holds is not found there; the path is
// missing only when the folder itself has been deleted since it was opened.
Fault missing_from(int folder);
Fault name_fault(int error, const InFolder& at);

// The folders the run works in, each opened at the first call in it and held
// until the run lets go of them all: every later call in a folder
// is made relative to its descriptor, so a folder renamed, or swapped for a
// link, once the run has looked in it changes nothing the run does. A folder
// is opened relative to its parent where the run holds that, and the working
// directory through the process's own, never by its path again.
class Folders {
 public:
  struct Held {
    std::string path;
    UniqueFd fd;
    // Opened for reading, so that it can be listed.
    bool listable = false;
    // Listed before: the next listing is read through a descriptor of its own.
    bool listed = false;
    // The type of the file system it lies on, once asked.
    std::optional<std::int64_t> file_system{};
  };

  void working_directory_is(std::string path) { working_directory_ = std::move(path); }

  // The status of a directory that a call found at the path: the folder
  // opened there later must be that directory.
  void looked_at(const std::string& path, const FileId& id) { looked_at_ = {path, id}; }

  Result<Held*> of(const std::string& directory);
  // The name at the path, in its folder.
  Result<InFolder> in_folder(const std::string& path);
  // Every entry of the folder at the path.
  Result<std::vector<std::string>> list(const std::string& directory);
  // Whether the folder at the path finds every case of a name by itself.
  Result<bool> folds_case(const std::string& directory);
  // The type of the file system that the held folder of the descriptor
  // lies on, where the run has asked it: a file made in the folder lies on
  // it too.
  std::optional<std::int64_t> file_system_of(int folder) const;

  // Closes every folder held; the next call in one opens it again, by its
  // path.
  void release_all();

 private:
  Result<Held> open(const std::string& directory);

  // Made empty, it asks for no memory until the first folder is held; a
  // folder it gives is used before the next is held.
  std::vector<Held> held_;
  // The folders that were not there, or not the ones looked at, when the
  // run went to hold them.
  std::vector<std::string> lost_;
  std::string working_directory_;
  std::optional<std::pair<std::string, FileId>> looked_at_;
};

}  // namespace seamvol::platform::linux_host
