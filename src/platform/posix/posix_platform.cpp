// The platform on POSIX hosts. The one drive C: is the host's root, and its
// current directory is the process's working directory. Only regular files
// are ever read, written or deleted; a file without its owner's write bit
// counts as read-only for everyone, root included.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>

#include "platform/platform.hpp"

namespace seamvol::platform {

namespace {

template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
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

// A missing name is "not found" when its directory is there, else the path is.
Fault missing_name_fault(const std::string& path) {
  struct stat directory {};
  const bool parent_exists = ::stat(parent_of(path).c_str(), &directory) == 0;
  return parent_exists && S_ISDIR(directory.st_mode) ? Fault::not_found : Fault::path_not_found;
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

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_upper(x) == ascii_upper(y);
         });
}

std::string child_path(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// The entry of the directory that a component names: its exact spelling if
// that exists, else the first case-insensitive match in byte order.
std::string matching_entry(const std::string& directory, const std::string& component) {
  struct stat exact {};
  if (::lstat(child_path(directory, component).c_str(), &exact) == 0 || errno != ENOENT) {
    return component;
  }
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return component;
  std::string best;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (same_ignoring_case(name, component) && (best.empty() || name < best)) best = name;
  }
  ::closedir(listing);
  return best.empty() ? component : best;
}

// The terminal's settings while a key is awaited, put back on every path out,
// also when a signal ends the process during the wait.
struct termios saved_terminal {};
constexpr std::array terminating_signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

extern "C" void restore_terminal_and_die(int signal_number) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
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
  PosixPlatform(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      if (i > 1) command_text_ += ' ';
      command_text_ += argv[i];
    }
    occupy_closed_standard_streams();
    // A closed pipe on the standard output is a console write the host
    // refuses, which the run ignores; it must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
  }

  std::string command_text() override { return command_text_; }

  std::optional<std::vector<std::string>> current_directory() override {
    std::array<char, PATH_MAX> buffer{};
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
    std::vector<std::string> components;
    const std::string_view path = buffer.data();
    std::size_t start = 0;
    while (start < path.size()) {
      const std::size_t slash = std::min(path.find('/', start), path.size());
      if (slash > start) components.emplace_back(path.substr(start, slash - start));
      start = slash + 1;
    }
    return components;
  }

  std::string locate(std::span<const std::string> components) override {
    std::string path = "/";
    for (const std::string& component : components) {
      path = child_path(path, matching_entry(path, component));
    }
    return path;
  }

  Result<Handle> open(const std::string& path, Access access) override {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return {invalid_handle, path_fault(errno, path)};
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
    const Fault kind =
        ::fstat(fd, &opened) != 0 ? fault_from_errno(errno) : kind_fault(opened.st_mode);
    if (kind != Fault::none) {
      ::close(fd);
      return {invalid_handle, kind};
    }
    // A regular file: from here on its transfers may block, as they should.
    ::fcntl(fd, F_SETFL, 0);
    return {fd, Fault::none};
  }

  Fault create(const std::string& path) override {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
    const int fd = retry_interrupted([&] { return ::open(path.c_str(), flags, 0666); });
    if (fd < 0) return path_fault(errno, path);
    return close(fd);
  }

  Result<std::int64_t> length(Handle handle) override {
    // Seeking to the end is the cheapest way to the length, and the position
    // is free to move: every transfer names its own.
    const off_t end = ::lseek(handle, 0, SEEK_END);
    if (end < 0) return {0, transfer_fault(errno)};
    return {static_cast<std::int64_t>(end), Fault::none};
  }

  Result<FileId> identity(Handle handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return {{}, fault_from_errno(errno)};
    return {FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
            Fault::none};
  }

  Transfer read_at(Handle handle, std::int64_t position, std::span<std::byte> into) override {
    return transfer_all(
        into,
        [&](std::span<std::byte> rest, off_t at) {
          return ::pread(handle, rest.data(), rest.size(), at);
        },
        position);
  }

  Transfer write_at(Handle handle, std::int64_t position,
                    std::span<const std::byte> from) override {
    return transfer_all(
        from,
        [&](std::span<const std::byte> rest, off_t at) {
          return ::pwrite(handle, rest.data(), rest.size(), at);
        },
        position);
  }

  Fault close(Handle handle) override {
    // The descriptor is released even when close reports a failure, and an
    // interrupted close must not be repeated: the number may be reused.
    if (::close(handle) == 0 || errno == EINTR) return Fault::none;
    return fault_from_errno(errno);
  }

  Fault remove(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return path_fault(errno, path);
    if (const Fault kind = kind_fault(st.st_mode); kind != Fault::none) return kind;
    if ((st.st_mode & S_IWUSR) == 0) return Fault::access_denied;
    if (::unlink(path.c_str()) != 0) return path_fault(errno, path);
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
    std::array<struct sigaction, terminating_signals.size()> previous{};
    struct sigaction restoring {};
    restoring.sa_handler = restore_terminal_and_die;
    sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < terminating_signals.size(); ++i) {
      ::sigaction(terminating_signals[i], &restoring, &previous[i]);
    }
    struct termios raw = saved_terminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    char key = 0;
    retry_interrupted([&] { return ::read(STDIN_FILENO, &key, 1); });
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    for (std::size_t i = 0; i < terminating_signals.size(); ++i) {
      ::sigaction(terminating_signals[i], &previous[i], nullptr);
    }
  }

 private:
  std::string command_text_;
};

}  // namespace

std::unique_ptr<Platform> make_host_platform(int argc, char** argv) {
  return std::make_unique<PosixPlatform>(argc, argv);
}

}  // namespace seamvol::platform
