#include "simulated_host.hpp"

#include <algorithm>
#include <utility>

namespace seamvol::simulation {

namespace {

using seamvol_model::Operation;

bool refuses_writers(platform::Fault fault) {
  return fault == platform::Fault::access_denied || fault == platform::Fault::sharing_violation ||
         fault == platform::Fault::write_protected;
}

// Only these compare the event's chunk number. Others must not: a header read asks with chunk 0,
// while an event's chunk is 1 unless the layout says otherwise.
bool is_chunked(Operation operation) {
  return operation == Operation::chunk_read || operation == Operation::chunk_write ||
         operation == Operation::length_query;
}

// Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken as
// the name.
std::string own_name_upper(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) c = platform::ascii_upper(c);
  return name;
}

}  // namespace

testing::FakeFile fake_file_of(const seamvol_model::Entry& entry) {
  testing::FakeFile file;
  file.bytes = entry.bytes;
  file.read_only = entry.read_only;
  file.hidden = entry.hidden;
  file.held_elsewhere = entry.held;
  file.directory = entry.kind == seamvol_model::Kind::directory;
  file.device = entry.kind == seamvol_model::Kind::device;
  if (entry.kind == seamvol_model::Kind::link) file.link_to = "/" + entry.link_to;
  file.allocated = entry.room;
  return file;
}

bool is_change(const seamvol_model::Event& event) {
  return !event.grows_by.empty() || event.cut_to.has_value() || event.puts || event.removes;
}

// Gives 1 to 9 for a part, 0 for the joined file's extension and -1 for other names, whatever the
// case: "work/demo.kr3" gives 3, "DEMO.KR0" and "DEMO.KR10" give -1. Callers index their counters
// with the result, so they must rule out -1 first.
int part_of(const std::string& path) {
  const std::string name = own_name_upper(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return -1;
  const std::string extension = name.substr(dot + 1);
  if (extension == "KRZ") return 0;
  // The length is tested first, so that the third character is there to be read.
  if (extension.size() == 3 && extension.starts_with("KR") && extension[2] >= '1' &&
      extension[2] <= '9') {
    return extension[2] - '0';
  }
  return -1;
}

platform::Fault SimulatedHost::fault_of(seamvol_model::Fault fault) {
  using F = seamvol_model::Fault;
  // The switch has no default, so a compiler that warns of unhandled enumerators can point out a
  // new model fault here.
  switch (fault) {
    case F::access_refused:
      return platform::Fault::access_denied;
    case F::sharing_violation:
      return platform::Fault::sharing_violation;
    case F::write_protected:
      return platform::Fault::write_protected;
    case F::directory_full:
      return platform::Fault::directory_full;
    case F::disk_full:
      return platform::Fault::disk_full;
    case F::file_not_found:
      return platform::Fault::not_found;
    case F::path_not_found:
      return platform::Fault::path_not_found;
    case F::data_error:
      return platform::Fault::device_error;
    case F::not_ready:
      return platform::Fault::device_timeout;
    case F::write_fault:
      return platform::Fault::write_fault;
    case F::out_of_paper:
      return platform::Fault::out_of_paper;
    case F::unknown_unit:
      return platform::Fault::no_device;
    case F::drive_not_ready:
      return platform::Fault::no_medium;
    case F::unknown_media:
      return platform::Fault::bad_medium;
    case F::no_memory:
      return platform::Fault::no_memory;
    case F::bad_position:
      return platform::Fault::bad_position;
    case F::other:
      return platform::Fault::other;
  }
  return platform::Fault::other;
}

bool aims_at(const seamvol_model::Event& event, Operation operation, int part, int chunk) {
  return event.operation == operation && event.part == part &&
         (!is_chunked(operation) || event.chunk == chunk);
}

const seamvol_model::Event* SimulatedHost::take(Operation operation, int part, int chunk) {
  const auto signal = std::find_if(pending_.begin(), pending_.end(), [&](const auto& event) {
    return event.signal != 0 && aims_at(event, operation, part, chunk);
  });
  if (signal != pending_.end()) {
    const int arrived = signal->signal;
    pending_.erase(signal);
    signal_arrives(arrived);
  }
  const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const auto& event) {
    return !is_change(event) && event.signal == 0 && aims_at(event, operation, part, chunk);
  });
  if (found == pending_.end()) return nullptr;
  taken_.push_back(*found);
  pending_.erase(found);
  return &taken_.back();
}

// A matching event is used up even if it carries no fault; the operation then goes ahead.
std::optional<platform::Fault> SimulatedHost::fault_at(Operation operation, int part, int chunk) {
  const seamvol_model::Event* event = take(operation, part, chunk);
  if (event == nullptr || !event->fault) return std::nullopt;
  return fault_of(*event->fault);
}

// Another program's signal: it ends the process before the operation is
// made, unless the run holds the signals back, which keeps it for the call
// that follows their release.
void SimulatedHost::signal_arrives(int signal) {
  if (signal_pending_ == 0) signal_pending_ = signal;
  signal_check();
}

void SimulatedHost::next_call(const std::string& looked_at) {
  if (after_the_open_ && after_the_open_->second != looked_at) {
    const auto [change, path] = *std::exchange(after_the_open_, std::nullopt);
    apply_change(change, path);
  }
  signal_check();
}

void SimulatedHost::signal_check() {
  if (ended_ || closing_ || signal_pending_ == 0 || fake_.signals_held_back > 0) return;
  ended_ = true;
  throw Signalled{std::exchange(signal_pending_, 0)};
}

std::optional<seamvol_model::Event> SimulatedHost::take_change(Operation operation, int part,
                                                               int chunk) {
  const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const auto& event) {
    return is_change(event) && aims_at(event, operation, part, chunk);
  });
  if (found == pending_.end()) return std::nullopt;
  const seamvol_model::Event change = *found;
  pending_.erase(found);
  return change;
}

void SimulatedHost::change_after(Operation operation, int part, int chunk,
                                 const std::string& path) {
  if (const auto change = take_change(operation, part, chunk)) apply_change(*change, path);
}

// A held file's open ends with a look at its name, which is still the
// open's: another program's change of what the name leads to comes once it
// is done.
void SimulatedHost::change_after_the_open(Operation operation, int part, const std::string& path,
                                          bool held, bool names_only) {
  const auto change = take_change(operation, part, 0);
  if (!change) return;
  const bool of_the_name = change->puts || change->removes;
  if (held && (of_the_name || !names_only)) {
    after_the_open_ = {*change, path};
  } else {
    apply_change(*change, path);
  }
}

void SimulatedHost::apply_change(const seamvol_model::Event& change, const std::string& path) {
  if (change.removes || change.puts) fake_.unlink(path);
  if (change.puts) {
    seamvol_model::Entry entry = change.appears;
    entry.room = entry.bytes.size();
    fake_.put(path, fake_file_of(entry));
  }
  // More bytes or fewer go to the file the name leads to.
  auto found = fake_.files.find(path);
  for (int step = 0; step < 8 && found != fake_.files.end() && !found->second.link_to.empty();
       ++step) {
    found = fake_.files.find(found->second.link_to);
  }
  if (found == fake_.files.end() || !found->second.link_to.empty()) return;
  testing::FakeFile& changed = found->second;
  if (!change.grows_by.empty()) {
    changed.bytes += change.grows_by;
    changed.allocated = std::max(changed.allocated, changed.bytes.size());
  }
  if (change.cut_to) {
    changed.bytes.resize(std::min(changed.bytes.size(), *change.cut_to));
    changed.allocated = changed.bytes.size();
  }
}

platform::Result<std::vector<std::string>> SimulatedHost::list(const std::string& directory) {
  if (ended_) return {{}, platform::Fault::other};
  next_call();
  if (const auto fault = fault_at(Operation::listing, ++listings_)) return {{}, *fault};
  return fake_.list(directory);
}

// The first look at a probed name is the probe's; what another program does
// right after it meets the run at its open or creation of the name.
platform::Result<platform::Status> SimulatedHost::status(const std::string& path) {
  if (ended_) return {{}, platform::Fault::other};
  next_call(path);
  const int part = part_of(path);
  if (part >= 0) {
    if (const auto fault = fault_at(Operation::status_query, part)) return {{}, *fault};
  }
  return fake_.status(path);
}

// An open file's status is the probe's length, or the status of a file just
// created.
platform::Result<platform::Status> SimulatedHost::status(platform::Handle handle) {
  if (ended_) return {{}, platform::Fault::other};
  const auto found = open_.find(handle.value);
  next_call(found == open_.end() ? std::string() : found->second.path);
  if (found == open_.end()) return fake_.status(handle);
  OpenFile& file = found->second;
  // The joined file's status is its creation's; its length is no probe's.
  const bool probes = file.part >= 0 && !std::exchange(file.status_asked, true);
  if (probes && file.created) {
    if (const auto fault = fault_at(Operation::created_status, file.part)) return {{}, *fault};
  }
  if (probes && !file.joined) {
    if (const auto fault = fault_at(Operation::probe_length, file.part)) return {{}, *fault};
  }
  platform::Result<platform::Status> status = fake_.status(handle);
  if (status.ok()) file.last_length = status.value.length;
  if (probes && !file.joined) {
    change_after_the_open(Operation::probe_length, file.part, file.path, file.held, false);
  }
  return status;
}

std::optional<platform::Fault> SimulatedHost::refused_mode(int part, platform::Access access) {
  const auto refused = refused_.find(part);
  if (refused == refused_.end() || access == platform::Access::read_write) return std::nullopt;
  using seamvol_model::Access;
  const Access grants = refused->second.grants;
  const bool granted = (grants == Access::writing && access == platform::Access::write_only) ||
                       (grants == Access::reading && access == platform::Access::read_only);
  if (granted) return std::nullopt;
  return refused->second.fault;
}

platform::Result<platform::Handle> SimulatedHost::open(const std::string& path,
                                                       platform::Access access,
                                                       platform::Links links,
                                                       platform::Holding holding) {
  if (ended_) return {platform::invalid_handle, platform::Fault::other};
  next_call();
  const int part = part_of(path);
  if (part >= 0) change_after(Operation::status_query, part, 0, path);
  const bool first =
      access == platform::Access::read_write && part >= 0 && read_write_opens_[part]++ == 0;
  if (first) {
    const seamvol_model::Event* event = take(Operation::open, part);
    if (event != nullptr && event->fault) {
      const platform::Fault fault = fault_of(*event->fault);
      // A file that refuses to be opened for reading and writing for lack
      // of access, for a lock against writers or for a write-protected
      // medium gives the other modes what the event grants, as a read-only
      // file gives reading alone.
      if (refuses_writers(fault)) {
        refused_[part] = {fault, event->grants.value_or(seamvol_model::Access::reading)};
      }
      return {platform::invalid_handle, fault};
    }
  }
  if (part >= 0) {
    if (const auto fault = refused_mode(part, access)) return {platform::invalid_handle, *fault};
  }
  const platform::Result<platform::Handle> opened = fake_.open(path, access, links, holding);
  if (opened.ok()) {
    open_file_made(opened.value, path, false);
    open_.at(opened.value.value).write_only = access == platform::Access::write_only;
  }
  const bool held = holding == platform::Holding::held;
  if (opened.ok()) open_.at(opened.value.value).held = held;
  if (opened.ok() && part >= 0) change_after_the_open(Operation::open, part, path, held, true);
  return opened;
}

void SimulatedHost::open_file_made(platform::Handle handle, const std::string& path, bool created) {
  const int part = part_of(path);
  OpenFile file;
  file.path = path;
  file.part = part;
  file.created = created;
  // The joined file is the only one of its name made or opened once part 1 was.
  file.joined = part == 0 && first_part_opened_;
  file.header_read = part <= 1;
  open_[handle.value] = file;
  if (part >= 1) {
    first_part_opened_ = first_part_opened_ || part == 1;
    current_part_ = part;
    writes_ = 0;
  }
}

platform::Result<platform::Handle> SimulatedHost::create(const std::string& path,
                                                         platform::Holding holding) {
  if (ended_) return {platform::invalid_handle, platform::Fault::other};
  next_call();
  const int part = part_of(path);
  if (part >= 0) change_after(Operation::status_query, part, 0, path);
  const bool joined = part == 0 && first_part_opened_;
  const bool first = part >= 0 && creations_[part]++ == 0;
  if (first) {
    if (const auto fault = fault_at(Operation::create, part)) {
      return {platform::invalid_handle, *fault};
    }
  }
  if (joined) {
    if (const auto fault = fault_at(Operation::joined_create, 0)) {
      return {platform::invalid_handle, *fault};
    }
  }
  const platform::Result<platform::Handle> created = fake_.create(path, holding);
  if (created.ok()) open_file_made(created.value, path, true);
  // Another program's change comes after a creation that was made.
  if (created.ok() && first && !joined) change_after(Operation::create, part, 0, path);
  if (created.ok() && joined) change_after(Operation::joined_create, 0, 0, path);
  return created;
}

platform::Result<std::int64_t> SimulatedHost::length(platform::Handle handle) {
  if (ended_) return {0, platform::Fault::other};
  next_call();
  OpenFile& file = open_.at(handle.value);
  if (file.part < 1) return fake_.length(handle);
  const int query = ++file.length_queries;
  if (const auto fault = fault_at(Operation::length_query, file.part, query)) {
    return {0, *fault};
  }
  const platform::Result<std::int64_t> length = fake_.length(handle);
  if (length.ok()) file.last_length = length.value;
  change_after(Operation::length_query, file.part, query, file.path);
  return length;
}

platform::Transfer SimulatedHost::read_at(platform::Handle handle, std::int64_t position,
                                          std::span<std::byte> into) {
  if (ended_) return {0, platform::Fault::other};
  next_call();
  OpenFile& file = open_.at(handle.value);
  if (file.part < 1 || std::exchange(file.read_goes_on, false)) {
    const platform::Transfer transfer =
        moved_on(file, fake_.read_at(handle, position, into), into.size());
    read_done(file);
    return transfer;
  }
  file.reads_made = true;
  Operation operation = Operation::chunk_read;
  int chunk = 0;
  if (!file.header_read) {
    file.header_read = true;
    operation = Operation::header_read;
  } else if (into.size() == 1 && position == file.last_length) {
    operation = Operation::end_probe;
  } else {
    chunk = ++file.chunk_reads;
  }
  if (const auto fault = fault_at(operation, file.part, chunk)) return {0, *fault};
  // A file opened for writing only is no file to read: Linux answers EBADF.
  if (file.write_only) return {0, platform::Fault::other};
  const platform::Transfer transfer =
      moved_on(file, fake_.read_at(handle, position, into), into.size());
  file.read_operation = {operation, chunk};
  read_done(file);
  return transfer;
}

// Another program's change after a read comes once the read's operation is
// done, the reads that go on with it too.
void SimulatedHost::read_done(OpenFile& file) {
  if (file.read_goes_on || !file.read_operation) return;
  const auto [operation, chunk] = *std::exchange(file.read_operation, std::nullopt);
  change_after(operation, file.part, chunk, file.path);
}

platform::Transfer SimulatedHost::moved_on(OpenFile& file, platform::Transfer transfer,
                                           std::size_t asked) {
  // No bytes, a fault or a full count ends the read; only a partial count without fault lets it go
  // on.
  file.read_goes_on =
      transfer.fault == platform::Fault::none && transfer.count > 0 && transfer.count < asked;
  return transfer;
}

platform::Transfer SimulatedHost::write_at(platform::Handle handle, std::int64_t position,
                                           std::span<const std::byte> from) {
  if (ended_) return {0, platform::Fault::other};
  next_call();
  OpenFile& file = open_.at(handle.value);
  if (!file.joined) return fake_.write_at(handle, position, from);
  // A disk that took only part of a chunk takes nothing more, and answers
  // the fault laid out for the write of the rest.
  if (file.disk_full) return {0, file.rest_fault};
  const int write = ++writes_;
  const platform::Transfer transfer = planted_write(file, handle, position, from, write);
  // A write refused outright is made no further; one that found the disk
  // full took what it could.
  const bool made =
      transfer.fault == platform::Fault::none || transfer.fault == platform::Fault::disk_full;
  if (made) change_after(Operation::chunk_write, current_part_, write, file.path);
  return transfer;
}

platform::Transfer SimulatedHost::planted_write(OpenFile& file, platform::Handle handle,
                                                std::int64_t position,
                                                std::span<const std::byte> from, int write) {
  const seamvol_model::Event* event = take(Operation::chunk_write, current_part_, write);
  if (event != nullptr && event->takes) {
    if (*event->takes < from.size()) {
      file.disk_full = true;
      if (event->fault) file.rest_fault = fault_of(*event->fault);
      return fake_.write_at(handle, position, from.first(*event->takes));
    }
    return fake_.write_at(handle, position, from);
  }
  if (event != nullptr && event->fault) return {0, fault_of(*event->fault)};
  return fake_.write_at(handle, position, from);
}

// Which close it is: the joined file's, a part's once its copy has begun,
// the probe's of the empty file it found, or the one after the refusal of a
// joined file with content.
std::optional<Operation> SimulatedHost::close_of(const OpenFile& file) {
  if (file.joined) return Operation::joined_close;
  if (file.part < 0) return std::nullopt;
  if (file.reads_made) return Operation::part_close;
  if (file.part == 0 && file.last_length > 0) return Operation::refusal_close;
  return Operation::probe_close;
}

platform::Fault SimulatedHost::close(platform::Handle handle) {
  if (!ended_) {
    closing_ = true;
    next_call();
    closing_ = false;
  }
  const auto found = open_.find(handle.value);
  const platform::Fault fault = fake_.close(handle);
  if (found == open_.end()) return fault;
  const OpenFile file = found->second;
  open_.erase(found);
  if (ended_) return fault;
  const std::optional<Operation> operation = close_of(file);
  if (!operation) return fault;
  const int part = file.joined ? 0 : file.part;
  // A close may be made as the run unwinds: a signal that comes at it ends
  // the process at the next call, with nothing seen in between.
  closing_ = true;
  const std::optional<platform::Fault> planted = fault_at(*operation, part);
  closing_ = false;
  return planted.value_or(fault);
}

platform::Fault SimulatedHost::remove(const std::string& path, const platform::FileId& expected) {
  if (ended_) return platform::Fault::other;
  next_call();
  // As on the real hosts, a signal waits from the move aside to the
  // deletion, and ends the run once the deletion is done.
  ++fake_.signals_held_back;
  const platform::Fault fault = remove_held(path, expected);
  --fake_.signals_held_back;
  signal_check();
  return fault;
}

platform::Fault SimulatedHost::remove_held(const std::string& path,
                                           const platform::FileId& expected) {
  const int part = part_of(path);
  const bool first = part >= 0 && removals_[part]++ == 0;
  if (first) {
    if (const auto fault = fault_at(Operation::deletion, part)) return *fault;
  }
  const bool was_there = fake_.files.count(path) != 0;
  const platform::Fault fault = fake_.remove(path, expected);
  const bool deleted = was_there && fake_.files.count(path) == 0;
  if (first && deleted) change_after(Operation::deletion, part, 0, path);
  if (!deleted || part != 0) return fault;
  // What another program puts at the joined file's name once its probe has
  // deleted what stood there.
  if (const seamvol_model::Event* event = take(Operation::joined_appears, 0)) {
    seamvol_model::Entry entry = event->appears;
    entry.room = entry.bytes.size();
    fake_.put(path.substr(0, path.find_last_of('/') + 1) + own_name_upper(path),
              fake_file_of(entry));
  }
  return fault;
}

platform::Fault SimulatedHost::release_reserved(platform::Handle handle) {
  // A process that a signal ends gives back the room it set aside.
  return fake_.release_reserved(handle);
}

}  // namespace seamvol::simulation
