#include "platform/linux/folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/linux/error_table.hpp"
#include "platform/linux/names.hpp"
#include "platform/linux/system_calls.hpp"

namespace seamvol::platform::linux_host {

namespace {

Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return Kind::regular;
  return S_ISDIR(mode) ? Kind::directory : Kind::other;
}

// Every entry of an open directory, read with the system call itself: glibc's
// readdir takes a failure with ENOENT for the end of the listing, which would
// make a part that is there look missing.
Result<std::vector<std::string>> read_listing(int fd) {
  std::vector<std::string> names;
  alignas(dirent64) std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t got =
        retry_interrupted([&] { return ::getdents64(fd, buffer.data(), buffer.size()); });
    if (got < 0) return {{}, errno == ENOENT ? Fault::path_not_found : fault_from_errno(errno)};
    if (got == 0) return {std::move(names), Fault::none};
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      unsigned short record_length = 0;
      std::memcpy(&record_length, buffer.data() + at + offsetof(dirent64, d_reclen),
                  sizeof record_length);
      if (record_length == 0) return {{}, Fault::device_error};
      names.emplace_back(buffer.data() + at + offsetof(dirent64, d_name));
      at += record_length;
    }
  }
}

// A listing the memory cannot hold is the host's lack of memory, like one
// the kernel has none for.
Result<std::vector<std::string>> listing_of(int fd) {
  try {
    return read_listing(fd);
  } catch (const std::bad_alloc&) {
    return {{}, Fault::no_memory};
  }
}

Opened open_folder(int base, const std::string& name, int access) {
  return opened([&] { return ::openat(base, name.c_str(), access | O_DIRECTORY | O_CLOEXEC); });
}

// Between the look and the open another directory may have taken the
// name: then the folder that was looked at is no longer there.
Fault same_folder(int fd, const FileId& looked_at) {
  struct stat st {};
  if (retry_interrupted([&] { return ::fstat(fd, &st); }) != 0) return fault_from_errno(errno);
  return status_from(st).id == looked_at ? Fault::none : Fault::path_not_found;
}

// The file systems whose every folder finds a name in any case of a-z: FAT
// (vfat and msdos), exFAT and NTFS (ntfs3, and the older driver). ISO 9660
// and the network file systems fold or not as they are mounted or served,
// which the folder does not tell.
constexpr std::int64_t ntfs3_magic = 0x7366746e;
constexpr std::int64_t ntfs_magic = 0x5346544e;

bool folds_everywhere(std::int64_t file_system) {
  return file_system == MSDOS_SUPER_MAGIC || file_system == EXFAT_SUPER_MAGIC ||
         file_system == ntfs3_magic || file_system == ntfs_magic;
}

constexpr std::int64_t fuse_magic = 0x65735546;

// The mount table's type of the mount with the id, or nothing where it
// has no such mount.
std::optional<std::string> mount_type(const std::string& table, std::uint64_t mount) {
  const std::string id = std::to_string(mount) + ' ';
  for (std::size_t line = 0; line < table.size();) {
    const std::size_t end = std::min(table.find('\n', line), table.size());
    if (table.compare(line, id.size(), id) == 0) {
      const std::size_t fields = table.find(" - ", line);
      if (fields == std::string::npos || fields > end) return std::nullopt;
      const std::size_t type = fields + 3;
      return table.substr(type, std::min(table.find(' ', type), end) - type);
    }
    line = end + 1;
  }
  return std::nullopt;
}

Result<std::string> read_whole(int fd) {
  std::string bytes;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t got = retry_interrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (got < 0) return {{}, fault_from_errno(errno)};
    if (got == 0) return {std::move(bytes), Fault::none};
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// A FUSE driver folds case as it is written to: of those the mount table
// names, fusefat folds as FAT does. Without a mount table (no /proc) the
// driver is unknown.
Result<bool> fuse_driver_folds(int folder) {
  struct statx st {};
  if (error_of([&] { return ::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &st); }) != 0) {
    return {false, fault_from_errno(errno)};
  }
  const Opened table = opened([] { return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); });
  if (table.error == ENOENT || (st.stx_mask & STATX_MNT_ID) == 0) return {false, Fault::none};
  if (!table.fd.is_open()) return {false, fault_from_errno(table.error)};
  try {
    const Result<std::string> mounts = read_whole(table.fd.get());
    if (!mounts.ok()) return {false, mounts.fault};
    return {mount_type(mounts.value, st.stx_mnt_id) == "fuse.fusefat", Fault::none};
  } catch (const std::bad_alloc&) {
    return {false, Fault::no_memory};
  }
}

// ext4, f2fs and tmpfs fold case in the folders marked so; nothing where the
// file system keeps no such marks. A folder held only to be passed through
// cannot be asked for its marks.
Result<std::optional<bool>> marked_to_fold(const Folders::Held& held) {
  if (!held.listable) return {std::nullopt, Fault::none};
  int flags = 0;
  if (retry_interrupted([&] { return ::ioctl(held.fd.get(), FS_IOC_GETFLAGS, &flags); }) != 0) {
    const int error = errno;
    const bool no_marks =
        error == ENOTTY || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
    return {std::nullopt, no_marks ? Fault::none : fault_from_errno(error)};
  }
  return {(flags & FS_CASEFOLD_FL) != 0, Fault::none};
}

}  // namespace

Status status_from(const struct stat& st) {
  constexpr mode_t owner = S_IRUSR | S_IWUSR;
  return Status{
      kind_of(st.st_mode),
      (st.st_mode & S_IWUSR) == 0,
      false,
      static_cast<std::int64_t>(st.st_size),
      FileId{static_cast<std::uint64_t>(st.st_dev), {static_cast<std::uint64_t>(st.st_ino), 0}},
      (st.st_mode & owner) == owner};
}

int status_at(const InFolder& at, struct stat& st, int flags) {
  return error_of([&] { return ::fstatat(at.folder, at.name.c_str(), &st, flags); });
}

bool is_link(const InFolder& at) {
  struct stat st {};
  return status_at(at, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

Fault missing_from(int folder) {
  struct stat st {};
  if (retry_interrupted([&] { return ::fstat(folder, &st); }) != 0) return fault_from_errno(errno);
  return st.st_nlink == 0 ? Fault::path_not_found : Fault::not_found;
}

Fault name_fault(int error, const InFolder& at) {
  return error == ENOENT ? missing_from(at.folder) : fault_from_errno(error);
}

Result<Folders::Held*> Folders::of(const std::string& directory) {
  for (Held& held : held_) {
    if (held.path == directory) return {&held, Fault::none};
  }
  Result<Held> opened = open(directory);
  if (opened.fault == Fault::path_not_found) lost_.push_back(directory);
  if (!opened.ok()) return {nullptr, opened.fault};
  held_.push_back(std::move(opened.value));
  return {&held_.back(), Fault::none};
}

Result<InFolder> Folders::in_folder(const std::string& path) {
  const Result<Held*> folder = of(parent_of(path));
  if (!folder.ok()) return {{}, folder.fault};
  return {{folder.value->fd.get(), path == "/" ? "." : leaf_of(path)}, Fault::none};
}

Result<std::vector<std::string>> Folders::list(const std::string& directory) {
  const Result<Held*> folder = of(directory);
  if (!folder.ok()) return {{}, folder.fault};
  Held& held = *folder.value;
  if (!held.listable) return {{}, Fault::access_denied};
  // The first listing reads the held descriptor, every later one a
  // descriptor of its own opened through it: on some network file systems
  // (sshfs) a listing rewound after the folder changed finds nothing, which
  // would make a part that is there look missing.
  if (!std::exchange(held.listed, true)) return listing_of(held.fd.get());
  const Opened again = open_folder(held.fd.get(), ".", O_RDONLY | O_NOCTTY);
  if (!again.fd.is_open()) {
    return {{}, again.error == ENOENT ? Fault::path_not_found : fault_from_errno(again.error)};
  }
  return listing_of(again.fd.get());
}

Result<bool> Folders::folds_case(const std::string& directory) {
  const Result<Held*> folder = of(directory);
  if (!folder.ok()) return {false, folder.fault};
  Held& held = *folder.value;
  // A file system that keeps the mark on its folders says so by it: the
  // question costs the one call.
  const Result<std::optional<bool>> marked = marked_to_fold(held);
  if (!marked.ok()) return {false, marked.fault};
  if (marked.value) return {*marked.value, Fault::none};
  if (!held.file_system) {
    struct statfs file_system {};
    if (retry_interrupted([&] { return ::fstatfs(held.fd.get(), &file_system); }) != 0) {
      return {false, fault_from_errno(errno)};
    }
    held.file_system = static_cast<std::int64_t>(file_system.f_type);
  }
  if (folds_everywhere(*held.file_system)) return {true, Fault::none};
  if (*held.file_system == fuse_magic) return fuse_driver_folds(held.fd.get());
  return {false, Fault::none};
}

std::optional<std::int64_t> Folders::file_system_of(int folder) const {
  for (const Held& held : held_) {
    if (held.fd.get() == folder) return held.file_system;
  }
  return std::nullopt;
}

void Folders::release_all() {
  // A folder's descriptor is released even when its close reports a
  // failure, and nothing was written through it.
  held_.clear();
  looked_at_.reset();
}

Result<Folders::Held> Folders::open(const std::string& directory) {
  const std::string parent = parent_of(directory);
  // Below a folder that was gone when the run went to hold it, its path
  // now leads wherever whatever took its name leads.
  if (directory != "/" && std::find(lost_.begin(), lost_.end(), parent) != lost_.end()) {
    return {{}, Fault::path_not_found};
  }
  const Held* above = nullptr;
  for (const Held& held : held_) {
    if (held.path == parent && directory != "/") above = &held;
  }
  const bool working = directory == working_directory_;
  const int base = !working && above != nullptr ? above->fd.get() : AT_FDCWD;
  const std::string name = working            ? std::string(".")
                           : above != nullptr ? leaf_of(directory)
                                              : directory;
  bool listable = true;
  Opened folder = open_folder(base, name, O_RDONLY | O_NOCTTY);
  // A folder that may be searched but not read is held all the same.
  if (folder.error == EACCES) {
    listable = false;
    folder = open_folder(base, name, O_PATH);
  }
  if (!folder.fd.is_open()) {
    const bool gone = folder.error == ENOENT || folder.error == ENOTDIR;
    return {{}, gone ? Fault::path_not_found : fault_from_errno(folder.error)};
  }
  if (looked_at_ && looked_at_->first == directory) {
    const Fault fault = same_folder(folder.fd.get(), looked_at_->second);
    if (fault != Fault::none) return {{}, fault};
  }
  return {Held{directory, std::move(folder.fd), listable, false, {}}, Fault::none};
}

}  // namespace seamvol::platform::linux_host
