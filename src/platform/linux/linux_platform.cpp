// The platform on Linux. The one drive C: is the host's root, and its
// current directory is the process's working directory. A file without its
// owner's write bit is marked read-only, for everyone, root included.

#if __has_include(<linux/magic.h>)
#include <linux/magic.h>
#endif
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/linux/error_table.hpp"
#include "platform/linux/terminal_keys.hpp"
#include "platform/platform.hpp"

namespace seamvol::platform {

namespace {

using linux_host::fault_from_errno;
using linux_host::key_goes_on;
using linux_host::transfer_fault;

// The one drive of this host; its root is the host's root.
constexpr char host_drive = 'C';

// Repeats a call for as long as a signal interrupts it. Calls that answer
// with a pointer fail with a null one, the others with -1.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    const auto result = call();
    bool failed = false;
    if constexpr (std::is_pointer_v<decltype(result)>) {
      failed = result == nullptr;
    } else {
      failed = result == -1;
    }
    if (!failed || errno != EINTR) return result;
  }
}

int descriptor(Handle handle) {
  return static_cast<int>(handle.value);
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string leaf_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return Kind::regular;
  return S_ISDIR(mode) ? Kind::directory : Kind::other;
}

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

std::vector<std::string> components_of(std::string_view path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) components.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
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

// A name in a folder the run holds open, and every call on it made relative
// to the folder's descriptor.
struct InFolder {
  int folder = -1;
  std::string name;
};

// A name missing from a folder the run holds is not found there; the path is
// missing only when the folder itself has been deleted since it was opened.
Fault missing_from(int folder) {
  struct stat st {};
  if (retry_interrupted([&] { return ::fstat(folder, &st); }) != 0) return fault_from_errno(errno);
  return st.st_nlink == 0 ? Fault::path_not_found : Fault::not_found;
}

Fault name_fault(int error, const InFolder& at) {
  return error == ENOENT ? missing_from(at.folder) : fault_from_errno(error);
}

int status_at(const InFolder& at, struct stat& st, int flags = 0) {
  return retry_interrupted([&] { return ::fstatat(at.folder, at.name.c_str(), &st, flags); });
}

bool is_link(const InFolder& at) {
  struct stat st {};
  return status_at(at, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Takes the exclusive lock of the open file without waiting. A file system
// that keeps no locks holds nothing, and the run goes on as without them.
Fault hold(int fd) {
  if (retry_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return Fault::none;
  if (errno == EWOULDBLOCK) return Fault::sharing_violation;
  return errno == ENOLCK || errno == EOPNOTSUPP ? Fault::none : fault_from_errno(errno);
}

// Deletes the name if it leads to the empty regular file of the id and no
// other run holds that file, and says whether it did; leaves it as it is,
// without a fault, when it leads elsewhere. A link holds nothing, and a file
// this process may not read was never held by it.
Fault remove_checked(const InFolder& at, const FileId& expected, bool& deleted) {
  deleted = false;
  struct stat st {};
  if (status_at(at, st) != 0) return name_fault(errno, at);
  const Status found = status_from(st);
  if (found.kind != Kind::regular || found.id != expected || found.length != 0) return Fault::none;
  const int fd = retry_interrupted([&] {
    return ::openat(at.folder, at.name.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  });
  if (fd < 0 && errno != ELOOP && errno != EACCES && errno != EPERM) return name_fault(errno, at);
  Fault fault = fd < 0 ? Fault::none : hold(fd);
  if (fault == Fault::none &&
      retry_interrupted([&] { return ::unlinkat(at.folder, at.name.c_str(), 0); }) != 0) {
    fault = name_fault(errno, at);
  }
  deleted = fault == Fault::none;
  // Held until the name is gone, so no other run takes the file meanwhile.
  if (fd >= 0) ::close(fd);
  return fault;
}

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
    int fd = -1;
    // Opened for reading, so that it can be listed.
    bool listable = false;
    // Listed before: the next listing is read through a descriptor of its own.
    bool listed = false;
  };

  void working_directory_is(std::string path) { working_directory_ = std::move(path); }

  // The status of a directory that a call found at the path: the folder
  // opened there later must be that directory.
  void looked_at(const std::string& path, const FileId& id) { looked_at_ = {path, id}; }

  Result<Held*> of(const std::string& directory) {
    for (Held& held : held_) {
      if (held.path == directory) return {&held, Fault::none};
    }
    Result<Held> opened = open(directory);
    if (opened.fault == Fault::path_not_found) lost_.push_back(directory);
    if (!opened.ok()) return {nullptr, opened.fault};
    held_.push_back(std::move(opened.value));
    return {&held_.back(), Fault::none};
  }

  // Closes every folder held; the next call in one opens it again, by its
  // path.
  void release_all() {
    // A folder's descriptor is released even when its close reports a
    // failure, and nothing was written through it.
    for (const Held& held : held_) ::close(held.fd);
    held_.clear();
    looked_at_.reset();
  }

 private:
  Result<Held> open(const std::string& directory) {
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
    int base = AT_FDCWD;
    std::string name = directory;
    if (directory == working_directory_) {
      name = ".";
    } else if (above != nullptr) {
      base = above->fd;
      name = leaf_of(directory);
    }
    Held held{directory, -1, true, false};
    held.fd = open_folder(base, name, O_RDONLY | O_NOCTTY);
    // A folder that may be searched but not read is held all the same.
    if (held.fd < 0 && errno == EACCES) {
      held.listable = false;
      held.fd = open_folder(base, name, O_PATH);
    }
    if (held.fd < 0) {
      const bool gone = errno == ENOENT || errno == ENOTDIR;
      return {{}, gone ? Fault::path_not_found : fault_from_errno(errno)};
    }
    if (looked_at_ && looked_at_->first == directory) {
      const Fault fault = same_folder(held.fd, looked_at_->second);
      if (fault != Fault::none) {
        ::close(held.fd);
        return {{}, fault};
      }
    }
    return {std::move(held), Fault::none};
  }

  static int open_folder(int base, const std::string& name, int access) {
    return retry_interrupted(
        [&] { return ::openat(base, name.c_str(), access | O_DIRECTORY | O_CLOEXEC); });
  }

  // Between the look and the open another directory may have taken the
  // name: then the folder that was looked at is no longer there.
  static Fault same_folder(int fd, const FileId& looked_at) {
    struct stat st {};
    if (retry_interrupted([&] { return ::fstat(fd, &st); }) != 0) return fault_from_errno(errno);
    return status_from(st).id == looked_at ? Fault::none : Fault::path_not_found;
  }

  // Made empty, it asks for no memory until the first folder is held; a
  // folder it gives is used before the next is held.
  std::vector<Held> held_;
  // The folders that were not there, or not the ones looked at, when the
  // run went to hold them.
  std::vector<std::string> lost_;
  std::string working_directory_;
  std::optional<std::pair<std::string, FileId>> looked_at_;
};

// What a signal that ends the process must put right first: the room set
// aside past the end of the joined file, and the terminal while a key is
// awaited. Only async-signal-safe calls touch them in the handler.
volatile std::sig_atomic_t reserved_descriptor = -1;
volatile std::sig_atomic_t terminal_changed = 0;
struct termios saved_terminal {};

void give_back_room(int fd) {
  struct stat st {};
  if (retry_interrupted([&] { return ::fstat(fd, &st); }) == 0) {
    retry_interrupted([&] { return ::ftruncate(fd, st.st_size); });
  }
}

// Puts the terminal back, also when a signal interrupts the first tries.
void restore_terminal() {
  retry_interrupted([] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal); });
}

// Installed with every signal blocked while it runs, so that a second signal
// cannot end the process before the first has put things right: they are
// put right once. The signal is then raised again with its default action;
// it waits, blocked, until the handler returns, and then ends the process.
extern "C" void put_right_and_end(int signal_number) {
  const int fd = reserved_descriptor;
  if (fd >= 0) give_back_room(fd);
  if (terminal_changed != 0) restore_terminal();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  std::raise(signal_number);
}

// The signals whose default action ends the process: those another process
// sends, and those that a fault of the process raises and that may as well be
// sent from outside. Once there is something to put right, each of them puts
// it right.
constexpr std::array ending_signals{
    SIGHUP,    SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM,
    SIGPROF,   SIGIO,  SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Makes the signal put things right before it ends the process, unless the
// process ignores it; gives what was there before.
std::optional<struct sigaction> put_right_on(int signal_number) {
  struct sigaction previous {};
  if (::sigaction(signal_number, nullptr, &previous) != 0) return std::nullopt;
  if (previous.sa_handler == SIG_IGN) return std::nullopt;
  struct sigaction putting_right {};
  putting_right.sa_handler = put_right_and_end;
  putting_right.sa_flags = 0;
  sigfillset(&putting_right.sa_mask);
  if (::sigaction(signal_number, &putting_right, nullptr) != 0) return std::nullopt;
  return previous;
}

// What each signal did before it was made to put things right, by number.
using Replaced = std::array<std::optional<struct sigaction>, NSIG>;

void put_right_on_ending_signals(Replaced& replaced) {
  for (const int signal_number : ending_signals)
    replaced[signal_number] = put_right_on(signal_number);
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) {
    replaced[real_time] = put_right_on(real_time);
  }
}

// While the terminal is changed, a signal that would end the process first
// puts it back; so does every way out of the wait.
class TerminalGuard {
 public:
  TerminalGuard() {
    terminal_changed = 1;
    put_right_on_ending_signals(replaced_);
  }
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  ~TerminalGuard() {
    restore_terminal();
    terminal_changed = 0;
    for (std::size_t signal_number = 0; signal_number < replaced_.size(); ++signal_number) {
      const std::optional<struct sigaction>& previous = replaced_[signal_number];
      if (previous) ::sigaction(static_cast<int>(signal_number), &*previous, nullptr);
    }
  }

 private:
  Replaced replaced_{};
};

// Reads one byte from the standard input, waiting for it also when the
// terminal was opened non-blocking by whoever shares it. Gives the byte, or
// nothing when none could be read.
std::optional<char> read_one_key() {
  char key = 0;
  for (;;) {
    const ssize_t got = retry_interrupted([&] { return ::read(STDIN_FILENO, &key, 1); });
    if (got == 1) return key;
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return std::nullopt;
    struct pollfd input {
      STDIN_FILENO, POLLIN, 0
    };
    if (retry_interrupted([&] { return ::poll(&input, 1, -1); }) < 0) return std::nullopt;
  }
}

// Takes the rest of the key whose first byte was read, and nothing after it:
// an escape sequence or a character of several bytes may come a few
// milliseconds apart on a slow line, so each byte that still belongs to the
// key is waited for as briefly as terminals' own escape timeouts do.
void take_rest_of_key(char first) {
  constexpr int pause_ms = 50;
  constexpr std::size_t longest_key = 16;
  std::array<char, longest_key> key{first};
  std::size_t taken = 1;
  struct pollfd input {
    STDIN_FILENO, POLLIN, 0
  };
  while (taken < key.size() && key_goes_on(std::string_view(key.data(), taken))) {
    if (retry_interrupted([&] { return ::poll(&input, 1, pause_ms); }) <= 0) return;
    if (retry_interrupted([&] { return ::read(STDIN_FILENO, &key[taken], 1); }) != 1) return;
    ++taken;
  }
}

// A standard stream the process was started without would be the number the
// next open gets, and console text would then be written into a part or the
// joined file. The null device takes its place. One poll asks after all three.
void occupy_closed_standard_streams() {
  std::array<struct pollfd, 3> streams{
      {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}}};
  if (retry_interrupted([&] { return ::poll(streams.data(), streams.size(), 0); }) <= 0) return;
  for (const struct pollfd& stream : streams) {
    if ((stream.revents & POLLNVAL) == 0) continue;
    const int null_device = retry_interrupted([] { return ::open("/dev/null", O_RDWR); });
    if (null_device != stream.fd && null_device >= 0) ::close(null_device);
  }
}

// Whether a locale's name gives UTF-8 as its character set, in any case,
// with or without the dash; asks for no memory.
bool names_utf8(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view charset = locale.substr(dot + 1);
  charset = charset.substr(0, std::min(charset.find('@'), charset.size()));
  constexpr std::string_view utf8 = "utf8";
  std::size_t matched = 0;
  for (const char c : charset) {
    if (c == '-') continue;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (matched == utf8.size() || lower != utf8[matched]) return false;
    ++matched;
  }
  return matched == utf8.size();
}

class LinuxPlatform final : public Platform {
 public:
  LinuxPlatform(int argc, char** argv) : argc_(argc), argv_(argv) {}

  void start() override { occupy_closed_standard_streams(); }

  std::vector<std::string> command_words() override {
    return std::vector<std::string>(argv_ + std::min(argc_, 1), argv_ + argc_);
  }

  // Names are bytes, in UTF-8 or a code page of single bytes.
  // Names are bytes to Linux; those that decode as UTF-8 are taken as it,
  // whatever the locale, as the desktop and the shells show them.
  LeadBytes lead_bytes() override {
    LeadBytes lead;
    lead.utf8 = true;
    return lead;
  }
  // Every name is a file's name here.
  std::span<const std::string_view> device_names() override { return {}; }

  Result<char> current_drive() override { return {host_drive, Fault::none}; }

  Result<std::vector<std::string>> current_directory(char drive) override {
    if (drive != host_drive) return {{}, Fault::no_device};
    if (working_directory_) return {*working_directory_, Fault::none};
    std::string buffer(256, '\0');
    while (retry_interrupted([&] { return ::getcwd(buffer.data(), buffer.size()); }) == nullptr) {
      if (errno != ERANGE) return {{}, fault_from_errno(errno)};
      buffer.resize(buffer.size() * 2);
    }
    working_directory_ = components_of(buffer.c_str());
    std::string path;
    for (const std::string& component : *working_directory_) path += "/" + component;
    folders_.working_directory_is(path.empty() ? "/" : path);
    return {*working_directory_, Fault::none};
  }

  Result<std::string> root(char drive) override {
    if (drive != host_drive) return {{}, Fault::path_not_found};
    return {"/", Fault::none};
  }

  std::string child(const std::string& directory, const std::string& name) override {
    return directory == "/" ? "/" + name : directory + "/" + name;
  }

  Result<std::vector<std::string>> list(const std::string& directory) override {
    const Result<Folders::Held*> folder = folders_.of(directory);
    if (!folder.ok()) return {{}, folder.fault};
    Folders::Held& held = *folder.value;
    if (!held.listable) return {{}, Fault::access_denied};
    // The first listing reads the held descriptor, every later one a
    // descriptor of its own opened through it: on some network file systems
    // (sshfs) a listing rewound after the folder changed finds nothing, which
    // would make a part that is there look missing.
    if (!std::exchange(held.listed, true)) return listing_of(held.fd);
    const int again = retry_interrupted(
        [&] { return ::openat(held.fd, ".", O_RDONLY | O_NOCTTY | O_DIRECTORY | O_CLOEXEC); });
    if (again < 0) return {{}, errno == ENOENT ? Fault::path_not_found : fault_from_errno(errno)};
    Result<std::vector<std::string>> listing = listing_of(again);
    ::close(again);
    return listing;
  }

  // A listing the memory cannot hold is the host's lack of memory, like one
  // the kernel has none for.
  static Result<std::vector<std::string>> listing_of(int fd) {
    try {
      return read_listing(fd);
    } catch (const std::bad_alloc&) {
      return {{}, Fault::no_memory};
    }
  }

  Result<Status> status(const std::string& path) override {
    const Result<InFolder> at = in_folder(path);
    if (!at.ok()) return {{}, at.fault};
    struct stat st {};
    if (status_at(at.value, st) != 0) {
      // Nothing at the name in the folder the run holds, even where the
      // folder has been deleted since: a creation there finds the path gone.
      return {{}, errno == ENOENT ? Fault::not_found : fault_from_errno(errno)};
    }
    const Status found = status_from(st);
    if (found.kind == Kind::directory) folders_.looked_at(path, found.id);
    return {found, Fault::none};
  }

  Result<Status> status(Handle handle) override {
    struct stat st {};
    if (retry_interrupted([&] { return ::fstat(descriptor(handle), &st); }) != 0) {
      return {{}, fault_from_errno(errno)};
    }
    return {status_from(st), Fault::none};
  }

  Result<Handle> open(const std::string& path, Access access, Links links,
                      Holding holding) override {
    // Non-blocking, so that a FIFO put there since it was looked at cannot
    // hang the run; a regular file ignores it.
    int flags = open_flags(access) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    const Result<InFolder> at = in_folder(path);
    if (!at.ok()) return {invalid_handle, at.fault};
    const int fd =
        retry_interrupted([&] { return ::openat(at.value.folder, at.value.name.c_str(), flags); });
    if (fd < 0) {
      const int error = errno;
      if (error == ELOOP && links == Links::refuse && is_link(at.value)) {
        return {invalid_handle, Fault::is_link};
      }
      return {invalid_handle, name_fault(error, at.value)};
    }
    if (holding == Holding::held) {
      if (const Fault fault = hold(fd); fault != Fault::none) {
        ::close(fd);
        return {invalid_handle, fault};
      }
    }
    return {Handle{fd}, Fault::none};
  }

  Result<Handle> create(const std::string& path, Holding holding) override {
    const Result<InFolder> at = in_folder(path);
    if (!at.ok()) return {invalid_handle, at.fault};
    if (holding == Holding::held) return create_held(at.value);
    const int fd = create_at_name(at.value);
    if (fd < 0) return {invalid_handle, creation_fault(errno, at.value)};
    return {Handle{fd}, Fault::none};
  }

  Fault give_owner_read_write(Handle handle) override {
    struct stat st {};
    if (retry_interrupted([&] { return ::fstat(descriptor(handle), &st); }) != 0) {
      return fault_from_errno(errno);
    }
    const mode_t mode = (st.st_mode & 07777) | S_IRUSR | S_IWUSR;
    if (retry_interrupted([&] { return ::fchmod(descriptor(handle), mode); }) != 0) {
      return fault_from_errno(errno);
    }
    return Fault::none;
  }

  Result<std::int64_t> length(Handle handle) override {
    // Seeking to the end is the cheapest way to the length, and the position
    // is free to move: every transfer names its own.
    const off_t end = retry_interrupted([&] { return ::lseek(descriptor(handle), 0, SEEK_END); });
    if (end < 0) return {0, transfer_fault(errno)};
    return {static_cast<std::int64_t>(end), Fault::none};
  }

  Transfer read_at(Handle handle, std::int64_t position, std::span<std::byte> into) override {
    const ssize_t moved = retry_interrupted([&] {
      return ::pread(descriptor(handle), into.data(), into.size(), static_cast<off_t>(position));
    });
    if (moved < 0) return {0, transfer_fault(errno)};
    return {static_cast<std::size_t>(moved), Fault::none};
  }

  Transfer write_at(Handle handle, std::int64_t position,
                    std::span<const std::byte> from) override {
    hold_off_pipe_and_size();
    const ssize_t moved = retry_interrupted([&] {
      return ::pwrite(descriptor(handle), from.data(), from.size(), static_cast<off_t>(position));
    });
    if (moved < 0) return {0, transfer_fault(errno)};
    return {static_cast<std::size_t>(moved), Fault::none};
  }

  Fault reserve(Handle handle, std::int64_t length) override {
#if defined(FALLOC_FL_KEEP_SIZE) && defined(TMPFS_MAGIC)
    // tmpfs sets memory aside by clearing it, which costs the copy more
    // than finding it page by page (measured: 5% slower), so it is not asked.
    struct statfs file_system {};
    if (retry_interrupted([&] { return ::fstatfs(descriptor(handle), &file_system); }) != 0) {
      return fault_from_errno(errno);
    }
    if (file_system.f_type == TMPFS_MAGIC) return Fault::other;
    hold_off_pipe_and_size();
    // Whatever the answer, a signal from here on gives back what was set aside.
    if (!putting_right_room_) {
      // Never put back: the room is given back at every end of the run.
      Replaced before_the_room{};
      put_right_on_ending_signals(before_the_room);
      putting_right_room_ = true;
    }
    reserved_descriptor = descriptor(handle);
    // Keeping the size, the reservation never shows in the file's length.
    const auto reserved = retry_interrupted(
        [&] { return ::fallocate(descriptor(handle), FALLOC_FL_KEEP_SIZE, 0, length); });
    return reserved == 0 ? Fault::none : fault_from_errno(errno);
#else
    static_cast<void>(handle);
    static_cast<void>(length);
    return Fault::other;
#endif
  }

  Fault release_reserved(Handle handle) override {
    // Cutting a file to its own length gives back the blocks past its end.
    struct stat st {};
    Fault fault = Fault::none;
    if (retry_interrupted([&] { return ::fstat(descriptor(handle), &st); }) != 0 ||
        retry_interrupted([&] { return ::ftruncate(descriptor(handle), st.st_size); }) != 0) {
      fault = fault_from_errno(errno);
    }
    if (reserved_descriptor == descriptor(handle)) reserved_descriptor = -1;
    return fault;
  }

  Fault close(Handle handle) override {
    if (reserved_descriptor == descriptor(handle)) reserved_descriptor = -1;
    // The descriptor is released even when close reports a failure, and an
    // interrupted close must not be repeated: the number may already be
    // another file's.
    if (::close(descriptor(handle)) == 0 || errno == EINTR) return Fault::none;
    return fault_from_errno(errno);
  }

  Fault remove(const std::string& path, const FileId& expected) override {
    const Result<InFolder> at = in_folder(path);
    if (!at.ok()) return at.fault;
    const InFolder& name = at.value;
    // From the move aside to the deletion or the move back, a signal waits:
    // the file is never left under the run's own name.
    const SignalsHeldBack held_back(*this);
    bool deleted = false;
    const std::optional<InFolder> aside = moved_aside(name, expected);
    if (!aside) {
      // A file system without the move (EINVAL), or a folder whose every
      // name of the file's own is taken, deletes at the name, after the same
      // checks: the window between them is all it leaves open.
      if (errno == EINVAL || errno == ENOSYS || errno == EEXIST) {
        return remove_checked(name, expected, deleted);
      }
      return name_fault(errno, name);
    }
    const Fault fault = remove_checked(*aside, expected, deleted);
    if (deleted) return Fault::none;
    // Not the file that was checked, another holds it, or the deletion
    // failed: back at its name. Should that fail too, the file stays aside,
    // and the run tells of what made it move the file back, else of the
    // move back's own failure.
    if (move(*aside, name)) return fault;
    if (fault != Fault::none) return fault;
    return errno == EEXIST ? Fault::replaced : name_fault(errno, *aside);
  }

  void hold_back_signals() override {
    if (signals_held_back_++ > 0) return;
    sigset_t every;
    sigfillset(&every);
    ::sigprocmask(SIG_BLOCK, &every, &mask_before_held_back_);
    // Held off from now on in the same call, if no write came first.
    add_pipe_and_size(mask_before_held_back_);
    pipe_and_size_held_off_ = true;
  }

  void let_signals_through() override {
    if (--signals_held_back_ > 0) return;
    ::sigprocmask(SIG_SETMASK, &mask_before_held_back_, nullptr);
  }

  bool is_console(Stream stream) override {
    const int fd = stream == Stream::input ? STDIN_FILENO : STDOUT_FILENO;
    struct termios settings {};
    return retry_interrupted([&] { return ::tcgetattr(fd, &settings); }) == 0;
  }

  // The locale the terminal is set up for, as every program finds it: the
  // first of LC_ALL, LC_CTYPE and LANG that is set, naming UTF-8 in its
  // character set ("en_US.UTF-8", "C.utf8").
  bool console_shows_utf8() override {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value == nullptr || *value == '\0') continue;
      return names_utf8(value);
    }
    return false;
  }

  bool write_console(std::string_view text) override {
    hold_off_pipe_and_size();
    while (!text.empty()) {
      const ssize_t put =
          retry_interrupted([&] { return ::write(STDOUT_FILENO, text.data(), text.size()); });
      if (put <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }

  void prepare_keyboard() override {
    if (retry_interrupted([] { return ::tcgetattr(STDIN_FILENO, &saved_terminal); }) != 0) {
      // Not a terminal after all: there is nothing to wait on.
      return;
    }
    terminal_guard_.emplace();
    struct termios raw = saved_terminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Now, not after what is typed so far has been read: the keys typed
    // after the key stay in the terminal for the shell. A terminal that keeps
    // its line mode still gives a key, after Enter.
    retry_interrupted([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &raw); });
  }

  void wait_for_key() override {
    if (!terminal_guard_) return;
    retry_interrupted([] { return ::tcflush(STDIN_FILENO, TCIFLUSH); });
    if (const std::optional<char> key = read_one_key()) take_rest_of_key(*key);
  }

  void put_keyboard_back() override {
    terminal_guard_.reset();
  }

  void release_folders() override {
    folders_.release_all();
  }

 private:
  // The name at the path, in its folder.
  Result<InFolder> in_folder(const std::string& path) {
    const Result<Folders::Held*> folder = folders_.of(parent_of(path));
    if (!folder.ok()) return {{}, folder.fault};
    return {{folder.value->fd, path == "/" ? "." : leaf_of(path)}, Fault::none};
  }

  // Held off for the rest of the run from the first call that may meet them:
  // a closed pipe on the standard output is a console write the host
  // refuses, which the run ignores, and a file-size limit makes a write come
  // back short, which is a full disk. Neither must end the process.
  void hold_off_pipe_and_size() {
    if (std::exchange(pipe_and_size_held_off_, true)) return;
    sigset_t held_off;
    sigemptyset(&held_off);
    add_pipe_and_size(held_off);
    ::sigprocmask(SIG_BLOCK, &held_off, nullptr);
  }

  static void add_pipe_and_size(sigset_t& set) {
    sigaddset(&set, SIGPIPE);
    sigaddset(&set, SIGXFSZ);
  }

  // Made without a name and held first, then given its name only where that
  // is free: no other run can find it at the name before it is held.
  Result<Handle> create_held(const InFolder& at) {
    const int fd = retry_interrupted(
        [&] { return ::openat(at.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666); });
    if (fd < 0) {
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return create_held_at_name(at);
      return {invalid_handle, creation_fault(errno, at)};
    }
    Fault fault = hold(fd);
    if (fault == Fault::none) {
      if (name_unnamed(fd, at)) return {Handle{fd}, Fault::none};
      const int error = errno;
      // Without /proc the file cannot be named by its descriptor.
      if (error == ENOENT && missing_from(at.folder) == Fault::not_found) {
        ::close(fd);
        return create_held_at_name(at);
      }
      fault = creation_fault(error, at);
    }
    ::close(fd);
    return {invalid_handle, fault};
  }

  // Where the file system keeps no unnamed files: made at its name, held,
  // and then checked to be still the file at its name, since another run may
  // have taken it in between. The failure comes before anything is written.
  static Result<Handle> create_held_at_name(const InFolder& at) {
    const int fd = create_at_name(at);
    if (fd < 0) return {invalid_handle, creation_fault(errno, at)};
    Fault fault = hold(fd);
    if (fault == Fault::none) fault = still_named(fd, at);
    if (fault == Fault::none) return {Handle{fd}, Fault::none};
    ::close(fd);
    return {invalid_handle, fault};
  }

  // Exclusive: nothing may stand at the name, a link that leads nowhere
  // included, which the creation would otherwise follow.
  static int create_at_name(const InFolder& at) {
    return retry_interrupted([&] {
      return ::openat(at.folder, at.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                      0666);
    });
  }

  static Fault creation_fault(int error, const InFolder& at) {
    // A medium mounted through a driver that makes no files (an ISO image)
    // takes no writes.
    return error == ENOSYS ? Fault::write_protected : name_fault(error, at);
  }

  // Links the unnamed file to its name, never over what stands there. Only
  // a process that may search every folder links a descriptor itself, so it
  // is named through the link the process's own descriptor table keeps.
  static bool name_unnamed(int fd, const InFolder& at) {
    std::array<char, 32> own{};
    std::snprintf(own.data(), own.size(), "/proc/self/fd/%d", fd);
    return retry_interrupted([&] {
             return ::linkat(AT_FDCWD, own.data(), at.folder, at.name.c_str(), AT_SYMLINK_FOLLOW);
           }) == 0;
  }

  static Fault still_named(int fd, const InFolder& at) {
    struct stat held {};
    struct stat named {};
    if (retry_interrupted([&] { return ::fstat(fd, &held); }) != 0) return fault_from_errno(errno);
    if (status_at(at, named, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? Fault::replaced : fault_from_errno(errno);
    }
    const bool same = held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    return same ? Fault::none : Fault::replaced;
  }

  // Moves the name, in one step, to a name of the expected file's own (its
  // inode number, which no other file of the folder's file system has while
  // that one lives), so that what is checked is what is deleted: a file
  // renamed over the name meanwhile is moved aside instead, seen not to be
  // the one, and put back untouched. A name of that number left by a run
  // that was killed, or copied with the folder, gives way to a numbered one.
  static std::optional<InFolder> moved_aside(const InFolder& name, const FileId& expected) {
    constexpr int aside_names = 8;
    const std::string own = ".seamvol-" + std::to_string(expected.index[0]);
    for (int taken = 0; taken < aside_names; ++taken) {
      InFolder aside{name.folder, taken == 0 ? own : own + "-" + std::to_string(taken)};
      if (move(name, aside)) return aside;
      if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
  }

  // Renames in one step, never over something that stands at the new name.
  static bool move(const InFolder& from, const InFolder& to) {
    return retry_interrupted([&] {
             return ::renameat2(from.folder, from.name.c_str(), to.folder, to.name.c_str(),
                                RENAME_NOREPLACE);
           }) == 0;
  }

  int argc_;
  char** argv_;
  Folders folders_;
  // From the keyboard's preparation to its putting back.
  std::optional<TerminalGuard> terminal_guard_;
  // How many holds of the signals are still to be let through, and the
  // signals held back before the first.
  int signals_held_back_ = 0;
  bool pipe_and_size_held_off_ = false;
  sigset_t mask_before_held_back_{};
  // Whether the sent signals give back the room set aside, from the first
  // reservation to the end of the run.
  bool putting_right_room_ = false;
  // The process never changes its working directory, so it is asked once.
  std::optional<std::vector<std::string>> working_directory_;
};

}  // namespace

Platform& host_platform(int argc, char** argv) {
  static LinuxPlatform host(argc, argv);
  return host;
}

}  // namespace seamvol::platform
