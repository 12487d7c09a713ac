#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "failure/run_time_error.hpp"
#include "names/file_kinds.hpp"
#include "platform/platform.hpp"

namespace seamvol {

// How a channel opens its file: through a link at the name or only at the
// name itself, whether it holds the file against every other run, and the
// file a look at the name found there, which the open must find too.
struct Opening {
  platform::Links links = platform::Links::follow;
  platform::Holding holding = platform::Holding::shared;
  std::optional<platform::FileId> looked_at;
};

// One open-file slot: a file open for binary transfer, its position and its
// exhausted mark. Every transfer either succeeds or raises its run-time
// error. Not copyable; closed explicitly, and closed quietly by the
// destructor only if a run is abandoned without its end sequence.
class Channel {
 public:
  explicit Channel(platform::Platform& platform) : platform_(platform) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  bool is_open() const { return file_.is_open(); }
  // Opens the regular file at the host path at position 0, or gives the
  // host's refusal; the open-or-create rule decides what a refusal means.
  // Memory the host cannot give for the open is raised at the place.
  platform::Fault try_open(const std::string& host_path, platform::Access access,
                           const Opening& opening, Place place);
  // Takes the file the run has just made at the host path, open and held as
  // it was made; gives the host's refusal of its status, if any.
  platform::Fault take_created(platform::File file, Place place);
  // Makes the close check that the host path still leads to the file: the
  // run's result must be at the name the run reports it under. A probe's own
  // empty file needs no such check, since its deletion checks what the name
  // leads to itself.
  void keep_at_name(const std::string& host_path, Place place);

  [[nodiscard]] std::int64_t length(Place place);
  // What the last length query of the open file answered; at first, the
  // length the file had when it was opened.
  std::int64_t last_length() const { return last_length_; }
  std::int64_t position() const { return position_; }
  bool exhausted() const { return exhausted_; }
  // The file the channel holds, and what the host said of it when it was
  // opened.
  const platform::FileId& file() const { return opened_as_.id; }
  const platform::Status& opened_as() const { return opened_as_; }

  // Reads up to into.size() bytes; fewer only at the end of the file, which
  // sets the exhausted mark.
  [[nodiscard]] std::size_t read(std::span<std::byte> into, Place place);
  // Writes every byte. A write the host takes only in part closes the channel
  // before "Disk full" is raised; what the host took stays in the file.
  void write(std::span<const std::byte> from, Place place);
  // Asks the host to set room aside for the file up to the length. Best
  // effort: room the host cannot set aside, the writes find or miss just as
  // they would have. Room left past the end is given back at the close, also
  // after a reservation refused for lack of room, and a give-back that fails
  // fails the close.
  void reserve(std::int64_t length);
  void close(Place place);

 private:
  platform::Fault hold(platform::File file, const std::string& host_path, const Opening& opening,
                       Place place);
  platform::Fault still_at_name(const std::string& host_path, const platform::FileId& held,
                                Place place);
  [[noreturn]] void fail_write(platform::Fault fault, Place place);
  // Gives back the room set aside and closes the file: the host's answer,
  // the give-back's failure first.
  platform::Fault release();
  platform::Fault give_back_reserved();

  platform::Platform& platform_;
  platform::File file_;
  platform::Status opened_as_;
  std::int64_t position_ = 0;
  std::int64_t last_length_ = 0;
  bool exhausted_ = false;
  bool reserved_ = false;
  // The name the run's result must still lead to when it is closed, or
  // empty.
  std::string held_path_;
};

// The two slots a run owns.
struct Channels {
  explicit Channels(platform::Platform& platform) : part(platform), joined(platform) {}
  void close_all(Place place);

  Channel part;
  Channel joined;
};

}  // namespace seamvol
