#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "failure/name_rules.hpp"
#include "failure/run_time_error.hpp"
#include "platform/platform.hpp"

namespace seamvol {

// One open-file slot: a file open for binary transfer, its position and its
// exhausted mark. Every operation either succeeds or raises its run-time
// error. Not copyable; closed explicitly, and closed quietly by the
// destructor only if a run is abandoned without its end sequence.
class Channel {
 public:
  explicit Channel(platform::Platform& platform) : platform_(platform) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  bool is_open() const { return handle_ != platform::invalid_handle; }
  // Takes over a handle that has just been opened, at position 0.
  void attach(platform::Handle handle);

  std::int64_t length(Place place);
  std::int64_t position() const { return position_; }
  bool exhausted() const { return exhausted_; }
  bool is_same_file(Channel& other, Place place);

  // Reads up to into.size() bytes; fewer only at the end of the file, which
  // sets the exhausted mark.
  std::size_t read(std::span<std::byte> into, Place place);
  // Writes every byte. A write the host takes only in part closes the channel
  // and raises "Disk full"; what the host took stays in the file.
  void write(std::span<const std::byte> from, Place place);
  void close(Place place);

 private:
  platform::FileId identity(Place place);
  void release_quietly();

  platform::Platform& platform_;
  platform::Handle handle_ = platform::invalid_handle;
  std::int64_t position_ = 0;
  bool exhausted_ = false;
};

// The two slots a run owns.
struct Channels {
  explicit Channels(platform::Platform& platform) : part(platform), joined(platform) {}
  void close_all(Place place);

  Channel part;
  Channel joined;
};

// Turns the run's file names into host paths through the name rules, and
// deletes files.
class Files {
 public:
  explicit Files(platform::Platform& platform) : platform_(platform) {}

  platform::Platform& platform() { return platform_; }
  std::string host_path(std::string_view name, NameUse use, Place place);
  void remove(const std::string& host_path, Place place);

 private:
  platform::Platform& platform_;
};

}  // namespace seamvol
