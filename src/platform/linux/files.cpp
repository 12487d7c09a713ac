#include "platform/linux/files.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/linux/error_table.hpp"
#include "platform/linux/signals.hpp"
#include "platform/linux/system_calls.hpp"

namespace seamvol::platform::linux_host {

namespace {

int open_flags(Access access) {
  switch (access) {
    case Access::read_write:
      return O_RDWR;
    case Access::write_only:
      return O_WRONLY;
    case Access::read_only:
      break;
  }
  return O_RDONLY;
}

// Takes the exclusive lock of the open file without waiting. A file system
// that keeps no locks holds nothing, and the run goes on as without them.
Fault hold(int fd) {
  const int error = error_of([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  if (error == 0) return Fault::none;
  if (error == EWOULDBLOCK) return Fault::sharing_violation;
  return error == ENOLCK || error == EOPNOTSUPP ? Fault::none : fault_from_errno(error);
}

// Deletes the name if it leads to the empty regular file of the id and no
// other run holds that file, and says whether it did; leaves it as it is,
// without a fault, when it leads elsewhere. A link holds nothing, and a file
// this process may not read was never held by it.
Fault remove_checked(const InFolder& at, const FileId& expected, bool& deleted) {
  deleted = false;
  struct stat st {};
  if (const int error = status_at(at, st); error != 0) return name_fault(error, at);
  const Status found = status_from(st);
  if (found.kind != Kind::regular || found.id != expected || found.length != 0) return Fault::none;
  // Held until the name is gone, so no other run takes the file meanwhile.
  const Opened file = opened([&] {
    return ::openat(at.folder, at.name.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  });
  if (file.error != 0 && file.error != ELOOP && file.error != EACCES && file.error != EPERM) {
    return name_fault(file.error, at);
  }
  Fault fault = file.fd.is_open() ? hold(file.fd.get()) : Fault::none;
  if (fault == Fault::none) {
    const int error = error_of([&] { return ::unlinkat(at.folder, at.name.c_str(), 0); });
    if (error != 0) fault = name_fault(error, at);
  }
  deleted = fault == Fault::none;
  return fault;
}

// Exclusive: nothing may stand at the name, a link that leads nowhere
// included, which the creation would otherwise follow.
Opened create_at_name(const InFolder& at) {
  return opened([&] {
    return ::openat(at.folder, at.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                    0666);
  });
}

Fault creation_fault(int error, const InFolder& at) {
  // A medium mounted through a driver that makes no files (an ISO image)
  // takes no writes.
  return error == ENOSYS ? Fault::write_protected : name_fault(error, at);
}

// Links the unnamed file to its name, never over what stands there. Only
// a process that may search every folder links a descriptor itself, so it
// is named through the link the process's own descriptor table keeps.
int name_unnamed(int fd, const InFolder& at) {
  std::array<char, 32> own{};
  std::snprintf(own.data(), own.size(), "/proc/self/fd/%d", fd);
  return error_of([&] {
    return ::linkat(AT_FDCWD, own.data(), at.folder, at.name.c_str(), AT_SYMLINK_FOLLOW);
  });
}

Fault still_named(int fd, const InFolder& at) {
  struct stat held {};
  struct stat named {};
  if (retry_interrupted([&] { return ::fstat(fd, &held); }) != 0) return fault_from_errno(errno);
  if (const int error = status_at(at, named, AT_SYMLINK_NOFOLLOW); error != 0) {
    return error == ENOENT ? Fault::replaced : fault_from_errno(error);
  }
  const bool same = held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  return same ? Fault::none : Fault::replaced;
}

// Where the file system keeps no unnamed files: made at its name, held,
// and then checked to be still the file at its name, since another run may
// have taken it in between. The failure comes before anything is written.
Result<UniqueFd> create_held_at_name(const InFolder& at) {
  Opened file = create_at_name(at);
  if (!file.fd.is_open()) return {UniqueFd(), creation_fault(file.error, at)};
  Fault fault = hold(file.fd.get());
  if (fault == Fault::none) fault = still_named(file.fd.get(), at);
  if (fault != Fault::none) return {UniqueFd(), fault};
  return {std::move(file.fd), Fault::none};
}

// Made without a name and held first, then given its name only where that
// is free: no other run can find it at the name before it is held.
Result<UniqueFd> create_held(const InFolder& at) {
  Opened file = opened(
      [&] { return ::openat(at.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666); });
  if (!file.fd.is_open()) {
    if (file.error == EOPNOTSUPP || file.error == EISDIR || file.error == EINVAL) {
      return create_held_at_name(at);
    }
    return {UniqueFd(), creation_fault(file.error, at)};
  }
  if (const Fault fault = hold(file.fd.get()); fault != Fault::none) return {UniqueFd(), fault};
  const int error = name_unnamed(file.fd.get(), at);
  if (error == 0) return {std::move(file.fd), Fault::none};
  // Without /proc the file cannot be named by its descriptor.
  if (error == ENOENT && missing_from(at.folder) == Fault::not_found) {
    file.fd = UniqueFd();
    return create_held_at_name(at);
  }
  return {UniqueFd(), creation_fault(error, at)};
}

// Renames in one step, never over something that stands at the new name;
// gives the error number of the rename that failed, 0 when it did not.
int move(const InFolder& from, const InFolder& to) {
  return error_of([&] {
    return ::renameat2(from.folder, from.name.c_str(), to.folder, to.name.c_str(),
                       RENAME_NOREPLACE);
  });
}

struct Aside {
  std::optional<InFolder> name;
  int error = 0;
};

// Moves the name, in one step, to a name of the expected file's own (its
// inode number, which no other file of the folder's file system has while
// that one lives), so that what is checked is what is deleted: a file
// renamed over the name meanwhile is moved aside instead, seen not to be
// the one, and put back untouched. A name of that number left by a run
// that was killed, or copied with the folder, gives way to a numbered one.
Aside moved_aside(const InFolder& name, const FileId& expected) {
  constexpr int aside_names = 8;
  const std::string own = ".seamvol-" + std::to_string(expected.index[0]);
  for (int taken = 0; taken < aside_names; ++taken) {
    InFolder aside{name.folder, taken == 0 ? own : own + "-" + std::to_string(taken)};
    const int error = move(name, aside);
    if (error == 0) return {std::move(aside), 0};
    if (error != EEXIST) return {std::nullopt, error};
  }
  return {std::nullopt, EEXIST};
}

}  // namespace

Result<UniqueFd> open_at(const InFolder& at, Access access, Links links, Holding holding) {
  // Non-blocking, so that a FIFO put there since it was looked at cannot
  // hang the run; a regular file ignores it.
  int flags = open_flags(access) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  Opened file = opened([&] { return ::openat(at.folder, at.name.c_str(), flags); });
  if (!file.fd.is_open()) {
    if (file.error == ELOOP && links == Links::refuse && is_link(at)) {
      return {UniqueFd(), Fault::is_link};
    }
    return {UniqueFd(), name_fault(file.error, at)};
  }
  if (holding == Holding::held) {
    if (const Fault fault = hold(file.fd.get()); fault != Fault::none) return {UniqueFd(), fault};
  }
  return {std::move(file.fd), Fault::none};
}

Result<UniqueFd> create_at(const InFolder& at, Holding holding) {
  if (holding == Holding::held) return create_held(at);
  Opened file = create_at_name(at);
  if (!file.fd.is_open()) return {UniqueFd(), creation_fault(file.error, at)};
  return {std::move(file.fd), Fault::none};
}

Fault remove_at(const InFolder& name, const FileId& expected) {
  bool deleted = false;
  const Aside aside = moved_aside(name, expected);
  if (!aside.name) {
    // A file system without the move (EINVAL), or a folder whose every
    // name of the file's own is taken, deletes at the name, after the same
    // checks: the window between them is all it leaves open.
    if (aside.error == EINVAL || aside.error == ENOSYS || aside.error == EEXIST) {
      return remove_checked(name, expected, deleted);
    }
    return name_fault(aside.error, name);
  }
  const Fault fault = remove_checked(*aside.name, expected, deleted);
  if (deleted) return Fault::none;
  // Not the file that was checked, another holds it, or the deletion
  // failed: back at its name. Should that fail too, the file stays aside,
  // and the run tells of what made it move the file back, else of the
  // move back's own failure.
  const int error = move(*aside.name, name);
  if (error == 0 || fault != Fault::none) return fault;
  return error == EEXIST ? Fault::replaced : name_fault(error, *aside.name);
}

Fault give_owner_read_write(int fd) {
  struct stat st {};
  if (retry_interrupted([&] { return ::fstat(fd, &st); }) != 0) return fault_from_errno(errno);
  const mode_t mode = (st.st_mode & 07777) | S_IRUSR | S_IWUSR;
  if (retry_interrupted([&] { return ::fchmod(fd, mode); }) != 0) return fault_from_errno(errno);
  return Fault::none;
}

Fault Room::reserve(int fd, std::int64_t length, SignalMask& signals) {
  // tmpfs sets memory aside by clearing it, which costs the copy more
  // than finding it page by page (measured: 5% slower), so it is not asked.
  if (!on_tmpfs_ || on_tmpfs_->first != fd) {
    struct statfs file_system {};
    if (retry_interrupted([&] { return ::fstatfs(fd, &file_system); }) != 0) {
      return fault_from_errno(errno);
    }
    on_tmpfs_.emplace(fd, file_system.f_type == TMPFS_MAGIC);
  }
  if (on_tmpfs_->second) return Fault::other;
  signals.hold_off_pipe_and_size();
  // Whatever the answer, a signal from here on gives back what was set aside.
  if (!std::exchange(putting_right_, true)) put_right_room_on_ending_signals();
  room_set_aside_in(fd);
  // Keeping the size, the reservation never shows in the file's length.
  const int error =
      error_of([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)); });
  return error == 0 ? Fault::none : fault_from_errno(error);
}

Fault Room::release(int fd) {
  const int error = give_back_room(fd);
  room_given_back_by(fd);
  return error == 0 ? Fault::none : fault_from_errno(error);
}

void Room::lies_on(int fd, std::int64_t file_system) {
  on_tmpfs_.emplace(fd, file_system == TMPFS_MAGIC);
}

void Room::closing(int fd) {
  room_given_back_by(fd);
  if (on_tmpfs_ && on_tmpfs_->first == fd) on_tmpfs_.reset();
}

}  // namespace seamvol::platform::linux_host
