#pragma once

// Files in the folders the run holds: opened, made, deleted, and the room
// set aside for them.

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/linux/folders.hpp"
#include "platform/linux/signals.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/platform.hpp"

namespace seamvol::platform::linux_host {

Result<UniqueFd> open_at(const InFolder& at, Access access, Links links, Holding holding);
Result<UniqueFd> create_at(const InFolder& at, Holding holding);
// Deletes the name if it still leads to the empty file of the id; leaves
// what has taken its place.
Fault remove_at(const InFolder& name, const FileId& expected);
Fault give_owner_read_write(int fd);

// The room set aside past the end of a file, kept out of its length.
class Room {
 public:
  // Sets the room aside where the file system does it cheaply; "other"
  // where it is not asked.
  Fault reserve(int fd, std::int64_t length, SignalMask& signals);
  Fault release(int fd);
  // The descriptor closes: its number may be another file's next.
  void closing(int fd);
  // The file of the descriptor lies on a file system of this type, as its
  // folder was found to: it need not be asked again.
  void lies_on(int fd, std::int64_t file_system);

 private:
  // Whether sent signals give back the room set aside, from the first
  // reservation to the end of the run.
  bool putting_right_ = false;
  // The file system of the file that was set aside in, while it is open:
  // the file cannot move to another one, so it is asked once.
  std::optional<std::pair<int, bool>> on_tmpfs_;
};

}  // namespace seamvol::platform::linux_host
