#pragma once

// The one boundary between the program and the host system. Everything the
// program asks of the host goes through this interface; each host has one
// implementation of it, chosen by the build. The implementation translates the
// host's own error codes into the faults below and retries interrupted calls,
// so nothing above this layer sees either.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace seamvol::platform {

// Why the host refused an operation, in terms the program can map to its
// numbered run-time errors.
enum class Fault {
  none,
  not_found,          // no file of that name in an existing directory
  path_not_found,     // a directory named in the path is missing or not a directory
  access_denied,      // refused for lack of access, or the file is marked read-only
  sharing_violation,  // the file is busy or locked by someone else
  write_protected,    // the file system is mounted read-only
  directory_full,     // no further directory entry can be made
  disk_full,          // no room for more data
  is_directory,       // a directory stands at the name
  not_regular_file,   // a FIFO, socket or device stands at the name
  device_error,       // the device reported an input/output error
  device_timeout,     // the device did not answer in time
  no_device,          // no such device or unit
  no_medium,          // a removable drive without a medium
  bad_medium,         // a medium of unknown type
  no_memory,          // the host has no memory left for the request
  no_free_handle,     // the process or the system has no file handle left
  name_too_long,      // the host cannot take a name this long
  bad_position,       // the file position cannot be set
  already_exists,     // a creation found something at the name
  other,
};

enum class Access { read_write, write_only, read_only };

enum class Stream { input, output };

// An open file as the host knows it; only the platform gives it meaning.
using Handle = int;
inline constexpr Handle invalid_handle = -1;

// Identifies one file, whatever names lead to it.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

template <typename T>
struct Result {
  T value{};
  Fault fault = Fault::none;
  bool ok() const { return fault == Fault::none; }
};

// How many bytes a read or write moved, and why it stopped short if it did.
// A read that meets the end of the file stops short without a fault.
struct Transfer {
  std::size_t count = 0;
  Fault fault = Fault::none;
};

class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  // The text that followed the program's name on its command line.
  virtual std::string command_text() = 0;

  // The components of the working directory, from the root down, or nothing
  // when the host cannot report it.
  virtual std::optional<std::vector<std::string>> current_directory() = 0;

  // The host path of a name given as components from the root. Each component
  // is matched against its directory: the exact spelling first, else a match
  // that ignores the case of a-z. Components without a match keep their
  // spelling, so a file created there takes the name as given.
  virtual std::string locate(std::span<const std::string> components) = 0;

  // Opens an existing regular file in the given access mode, at position 0.
  virtual Result<Handle> open(const std::string& path, Access access) = 0;
  // Creates an empty regular file, which must not exist yet, and closes it again.
  virtual Fault create(const std::string& path) = 0;
  // The file's length in bytes, asked of the host afresh.
  virtual Result<std::int64_t> length(Handle handle) = 0;
  virtual Result<FileId> identity(Handle handle) = 0;
  virtual Transfer read_at(Handle handle, std::int64_t position, std::span<std::byte> into) = 0;
  virtual Transfer write_at(Handle handle, std::int64_t position,
                            std::span<const std::byte> from) = 0;
  // Releases the handle whatever the outcome; the fault says whether the host
  // reported a failure while doing so.
  virtual Fault close(Handle handle) = 0;
  // Deletes one regular file; a file marked read-only is refused.
  virtual Fault remove(const std::string& path) = 0;

  virtual bool is_console(Stream stream) = 0;
  // Writes text to the standard output as it stands. Returns false when the
  // host refused it; the text is not tried again.
  virtual bool write_console(std::string_view text) = 0;
  // Discards the keys typed so far, then waits for one key, read without echo
  // and with the terminal's signal keys off.
  virtual void wait_for_key() = 0;
};

// The implementation for the host this program was built for.
std::unique_ptr<Platform> make_host_platform(int argc, char** argv);

}  // namespace seamvol::platform
