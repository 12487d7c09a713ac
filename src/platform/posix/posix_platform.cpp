// The platform on POSIX hosts. The one drive C: is the host's root, and its
// current directory is the process's working directory. Only regular files
// are ever read, written or deleted; a file without its owner's write bit
// counts as read-only for everyone, root included.

#if __has_include(<linux/magic.h>)
#include <linux/magic.h>
#endif
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <type_traits>

#include "platform/platform.hpp"

namespace seamvol::platform {

namespace {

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

int status_of(const std::string& path, struct stat& st) {
  return retry_interrupted([&] { return ::stat(path.c_str(), &st); });
}

Fault fault_from_errno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return Fault::access_denied;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
    case EDEADLK:
    case ENOLCK:
      return Fault::sharing_violation;
    case EROFS:
      return Fault::write_protected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Fault::disk_full;
    case EMLINK:
      return Fault::directory_full;
    case EISDIR:
      return Fault::is_directory;
    case EIO:
      return Fault::device_error;
    case ETIMEDOUT:
      return Fault::device_timeout;
    case ENXIO:
    case ENODEV:
      return Fault::no_device;
    case ENOMEDIUM:
      return Fault::no_medium;
    case EMEDIUMTYPE:
      return Fault::bad_medium;
    case ENOMEM:
      return Fault::no_memory;
    case EMFILE:
    case ENFILE:
      return Fault::no_free_handle;
    case ENAMETOOLONG:
      return Fault::name_too_long;
    case ENOTDIR:
    case ELOOP:
      return Fault::path_not_found;
    case EEXIST:
      return Fault::already_exists;
    default:
      return Fault::other;
  }
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// A missing name is "not found" when its directory is there, else the path
// is; a directory that cannot be asked about is the fault of that question.
Fault missing_name_fault(const std::string& path) {
  struct stat directory {};
  if (status_of(parent_of(path), directory) == 0) {
    return S_ISDIR(directory.st_mode) ? Fault::not_found : Fault::path_not_found;
  }
  return errno == ENOENT || errno == ENOTDIR ? Fault::path_not_found : fault_from_errno(errno);
}

Fault path_fault(int error, const std::string& path) {
  return error == ENOENT ? missing_name_fault(path) : fault_from_errno(error);
}

// Positioned transfers cannot meet these on a regular file unless the
// position itself is wrong.
Fault transfer_fault(int error) {
  return error == EINVAL || error == ESPIPE || error == EOVERFLOW ? Fault::bad_position
                                                                  : fault_from_errno(error);
}

// Repeats a positioned transfer until every byte has moved, the file ends (a
// transfer of nothing) or the host refuses; a partial transfer is kept.
template <typename Bytes, typename Move>
Transfer transfer_all(std::span<Bytes> bytes, Move move, std::int64_t position) {
  Transfer transfer;
  while (transfer.count < bytes.size()) {
    const auto at = static_cast<off_t>(position + static_cast<std::int64_t>(transfer.count));
    const ssize_t moved =
        retry_interrupted([&] { return move(bytes.subspan(transfer.count), at); });
    if (moved < 0) {
      transfer.fault = transfer_fault(errno);
      break;
    }
    if (moved == 0) break;
    transfer.count += static_cast<std::size_t>(moved);
  }
  return transfer;
}

Fault kind_fault(mode_t mode) {
  if (S_ISREG(mode)) return Fault::none;
  return S_ISDIR(mode) ? Fault::is_directory : Fault::not_regular_file;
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

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_upper(x) == ascii_upper(y);
         });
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

FileId identity_of(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), {static_cast<std::uint64_t>(st.st_ino), 0}};
}

std::string child_path(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// The first entry of a directory, in byte order, that spells the component
// when the case of a-z is ignored; nothing when none does or the directory
// has gone. Only a complete listing can tell that nothing matches.
Result<std::optional<std::string>> case_insensitive_match(const std::string& directory,
                                                          const std::string& component) {
  DIR* listing = retry_interrupted([&] { return ::opendir(directory.c_str()); });
  if (listing == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return {std::nullopt, Fault::none};
    return {std::nullopt, fault_from_errno(errno)};
  }
  std::optional<std::string> best;
  Fault fault = Fault::none;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno == EINTR) continue;
      if (errno != 0) fault = fault_from_errno(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (same_ignoring_case(name, component) && (!best || name < *best)) best = name;
  }
  ::closedir(listing);
  if (fault != Fault::none) return {std::nullopt, fault};
  return {std::move(best), Fault::none};
}

// The entry of the directory that a component names: its exact spelling if
// that exists, else the first case-insensitive match in byte order; nothing
// when the directory holds neither.
Result<std::optional<std::string>> matching_entry(const std::string& directory,
                                                  const std::string& component,
                                                  struct stat& exact) {
  const std::string path = child_path(directory, component);
  if (retry_interrupted([&] { return ::lstat(path.c_str(), &exact); }) == 0) {
    return {component, Fault::none};
  }
  // Through a file there is no such path; the open says so.
  if (errno == ENOTDIR) return {std::nullopt, Fault::none};
  if (errno != ENOENT) return {std::nullopt, fault_from_errno(errno)};
  return case_insensitive_match(directory, component);
}

// The terminal's settings while a key is awaited, put back on every path out,
// also when a signal ends the process during the wait.
struct termios saved_terminal {};

extern "C" void restore_terminal_and_die(int signal_number) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// The signals whose default action ends the process and that a process can
// catch: the named ones, then every real-time signal.
std::vector<int> ending_signals() {
  std::vector<int> signals{
      SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
      SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signals.push_back(real_time);
  return signals;
}

// While the terminal is changed, a signal that would end the process first
// puts it back. Signals the process ignores stay ignored.
class TerminalGuard {
 public:
  TerminalGuard() {
    struct sigaction restoring {};
    restoring.sa_handler = restore_terminal_and_die;
    sigemptyset(&restoring.sa_mask);
    for (const int signal_number : ending_signals()) {
      struct sigaction previous {};
      if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
      if (previous.sa_handler == SIG_IGN) continue;
      if (::sigaction(signal_number, &restoring, nullptr) == 0) {
        replaced_.push_back({signal_number, previous});
      }
    }
  }
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  ~TerminalGuard() {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    for (const auto& [signal_number, previous] : replaced_) {
      ::sigaction(signal_number, &previous, nullptr);
    }
  }

 private:
  std::vector<std::pair<int, struct sigaction>> replaced_;
};

// Reads one byte from the standard input, waiting for it also when the
// terminal was opened non-blocking by whoever shares it.
void read_one_key() {
  char key = 0;
  for (;;) {
    const ssize_t got = retry_interrupted([&] { return ::read(STDIN_FILENO, &key, 1); });
    if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
    struct pollfd input {
      STDIN_FILENO, POLLIN, 0
    };
    if (retry_interrupted([&] { return ::poll(&input, 1, -1); }) < 0) return;
  }
}

// A standard stream the process was started without would be the number the
// next open gets, and console text would then be written into a part or the
// joined file. The null device takes its place.
void occupy_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null_device = ::open("/dev/null", O_RDWR);
      if (null_device != fd && null_device >= 0) ::close(null_device);
    }
  }
}

class PosixPlatform final : public Platform {
 public:
  PosixPlatform(int argc, char** argv) : argc_(argc), argv_(argv) {}

  void start() override {
    occupy_closed_standard_streams();
    // A closed pipe on the standard output is a console write the host
    // refuses, which the run ignores; it must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit makes a write come back short, which is a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // Reading the mask means setting it; it is put back at once.
    creation_mask_ = ::umask(0);
    ::umask(creation_mask_);
  }

  // The arguments joined with single blanks: the nearest this host has to
  // the raw text of a command line.
  std::string command_text() override {
    std::string text;
    for (int i = 1; i < argc_; ++i) {
      if (i > 1) text += ' ';
      text += argv_[i];
    }
    return text;
  }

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
    return {*working_directory_, Fault::none};
  }

  Result<std::string> locate(char drive, std::span<const std::string> directory,
                             std::span<const std::string> components) override {
    if (drive != host_drive) return {{}, Fault::path_not_found};
    std::string path = "/";
    for (const std::string& component : directory) path = child_path(path, component);
    bool found = true;
    bool exact = false;
    struct stat status {};
    for (const std::string& component : components) {
      // Below a component that is not there nothing is: the rest keep their spelling.
      if (!found) {
        path = child_path(path, component);
        continue;
      }
      Result<std::optional<std::string>> entry = matching_entry(path, component, status);
      if (!entry.ok()) return {{}, entry.fault};
      found = entry.value.has_value();
      exact = found && *entry.value == component;
      path = child_path(path, entry.value.value_or(component));
    }
    // A link's own status says nothing of the file it leads to.
    const bool reusable = found && exact && !components.empty() && !S_ISLNK(status.st_mode);
    looked_up_path_ = reusable ? path : std::string();
    if (reusable) looked_up_status_ = status;
    return {std::move(path), Fault::none};
  }

  Result<Handle> open(const std::string& path, Access access) override {
    struct stat before {};
    if (path == looked_up_path_) {
      // The lookup has just taken it; the status of the open file checks it again.
      before = looked_up_status_;
      looked_up_path_.clear();
    } else if (status_of(path, before) != 0) {
      return {invalid_handle, path_fault(errno, path)};
    }
    if (const Fault kind = kind_fault(before.st_mode); kind != Fault::none) {
      return {invalid_handle, kind};
    }
    if (access != Access::read_only && (before.st_mode & S_IWUSR) == 0) {
      return {invalid_handle, Fault::access_denied};
    }
    // Non-blocking, so that a FIFO put there since the check cannot hang the run.
    const int flags = open_flags(access) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int fd = retry_interrupted([&] { return ::open(path.c_str(), flags); });
    if (fd < 0) return {invalid_handle, path_fault(errno, path)};
    struct stat opened {};
    const Fault kind = retry_interrupted([&] { return ::fstat(fd, &opened); }) != 0
                           ? fault_from_errno(errno)
                           : kind_fault(opened.st_mode);
    if (kind != Fault::none) {
      ::close(fd);
      return {invalid_handle, kind};
    }
    // A regular file: from here on its transfers may block, as they should.
    ::fcntl(fd, F_SETFL, 0);
    remember_identity(fd, opened);
    return {Handle{fd}, Fault::none};
  }

  Fault create(const std::string& path) override {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
    const int fd = retry_interrupted([&] { return ::open(path.c_str(), flags, 0666); });
    if (fd < 0) return path_fault(errno, path);
    // Whatever the mask, a new file must be writable by its owner, or its
    // own probe could not delete it again.
    const mode_t normal = (0666 & ~creation_mask_) | S_IRUSR | S_IWUSR;
    const bool mask_keeps_owner = (creation_mask_ & (S_IRUSR | S_IWUSR)) == 0;
    if (!mask_keeps_owner && retry_interrupted([&] { return ::fchmod(fd, normal); }) != 0) {
      const Fault fault = fault_from_errno(errno);
      ::close(fd);
      return fault;
    }
    return close(Handle{fd});
  }

  Result<std::int64_t> length(Handle handle) override {
    // Seeking to the end is the cheapest way to the length, and the position
    // is free to move: every transfer names its own.
    const off_t end = retry_interrupted([&] { return ::lseek(descriptor(handle), 0, SEEK_END); });
    if (end < 0) return {0, transfer_fault(errno)};
    return {static_cast<std::int64_t>(end), Fault::none};
  }

  Result<FileId> identity(Handle handle) override {
    for (const auto& [fd, id] : identities_) {
      if (fd == descriptor(handle)) return {id, Fault::none};
    }
    struct stat st {};
    if (retry_interrupted([&] { return ::fstat(descriptor(handle), &st); }) != 0) {
      return {{}, fault_from_errno(errno)};
    }
    return {identity_of(st), Fault::none};
  }

  Transfer read_at(Handle handle, std::int64_t position, std::span<std::byte> into) override {
    return transfer_all(
        into,
        [&](std::span<std::byte> rest, off_t at) {
          return ::pread(descriptor(handle), rest.data(), rest.size(), at);
        },
        position);
  }

  Transfer write_at(Handle handle, std::int64_t position,
                    std::span<const std::byte> from) override {
    Transfer transfer = transfer_all(
        from,
        [&](std::span<const std::byte> rest, off_t at) {
          return ::pwrite(descriptor(handle), rest.data(), rest.size(), at);
        },
        position);
    // A write that moves nothing without a reason has found no room.
    if (transfer.count < from.size() && transfer.fault == Fault::none) {
      transfer.fault = Fault::disk_full;
    }
    return transfer;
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
    if (retry_interrupted([&] { return ::fstat(descriptor(handle), &st); }) != 0) {
      return fault_from_errno(errno);
    }
    if (retry_interrupted([&] { return ::ftruncate(descriptor(handle), st.st_size); }) != 0) {
      return fault_from_errno(errno);
    }
    return Fault::none;
  }

  Fault close(Handle handle) override {
    // The descriptor is released even when close reports a failure, and an
    // interrupted close must not be repeated: the number may be reused.
    forget_identity(descriptor(handle));
    if (::close(descriptor(handle)) == 0 || errno == EINTR) return Fault::none;
    return fault_from_errno(errno);
  }

  Fault remove(const std::string& path) override {
    struct stat st {};
    if (status_of(path, st) != 0) return path_fault(errno, path);
    if (const Fault kind = kind_fault(st.st_mode); kind != Fault::none) return kind;
    if ((st.st_mode & S_IWUSR) == 0) return Fault::access_denied;
    if (retry_interrupted([&] { return ::unlink(path.c_str()); }) != 0) {
      return path_fault(errno, path);
    }
    return Fault::none;
  }

  bool is_console(Stream stream) override {
    return ::isatty(stream == Stream::input ? STDIN_FILENO : STDOUT_FILENO) == 1;
  }

  bool write_console(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t put =
          retry_interrupted([&] { return ::write(STDOUT_FILENO, text.data(), text.size()); });
      if (put <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }

  void wait_for_key() override {
    if (::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    const TerminalGuard guard;
    struct termios raw = saved_terminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    read_one_key();
  }

 private:
  // Where the file an open descriptor names lies, taken when it was opened:
  // it cannot change while the descriptor is open.
  void remember_identity(int fd, const struct stat& st) {
    for (auto& [remembered_fd, id] : identities_) {
      if (remembered_fd < 0) {
        remembered_fd = fd;
        id = identity_of(st);
        return;
      }
    }
  }
  void forget_identity(int fd) {
    for (auto& entry : identities_) {
      if (entry.first == fd) entry.first = -1;
    }
  }

  int argc_;
  char** argv_;
  mode_t creation_mask_ = 022;
  // The process never changes its working directory, so it is asked once.
  std::optional<std::vector<std::string>> working_directory_;
  // The status the last lookup took of a name it found, which the open that
  // follows it need not ask again.
  std::string looked_up_path_;
  struct stat looked_up_status_ {};
  std::array<std::pair<int, FileId>, 4> identities_{{{-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}}};
};

}  // namespace

std::unique_ptr<Platform> make_host_platform(int argc, char** argv) {
  return std::make_unique<PosixPlatform>(argc, argv);
}

}  // namespace seamvol::platform
