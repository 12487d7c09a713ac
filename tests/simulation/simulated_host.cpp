#include "simulated_host.hpp"

#include <algorithm>
#include <utility>

namespace seamvol::simulation {

namespace {

using seamvol_model::Operation;

bool is_change(const seamvol_model::Event& event) {
  return !event.grows_by.empty() || event.cut_to.has_value();
}

bool refuses_writers(platform::Fault fault) {
  return fault == platform::Fault::access_denied || fault == platform::Fault::sharing_violation ||
         fault == platform::Fault::write_protected;
}

bool is_chunked(Operation operation) {
  return operation == Operation::chunk_read || operation == Operation::chunk_write ||
         operation == Operation::length_query;
}

std::string own_name_upper(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) c = platform::ascii_upper(c);
  return name;
}

}  // namespace

int part_of(const std::string& path) {
  const std::string name = own_name_upper(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return -1;
  const std::string extension = name.substr(dot + 1);
  if (extension == "KRZ") return 0;
  if (extension.size() == 3 && extension.starts_with("KR") && extension[2] >= '1' &&
      extension[2] <= '9') {
    return extension[2] - '0';
  }
  return -1;
}

platform::Fault SimulatedHost::fault_of(seamvol_model::Fault fault) {
  using F = seamvol_model::Fault;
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

const seamvol_model::Event* SimulatedHost::take(Operation operation, int part, int chunk) {
  const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const auto& event) {
    return event.operation == operation && event.part == part && !is_change(event) &&
           (!is_chunked(operation) || event.chunk == chunk);
  });
  if (found == pending_.end()) return nullptr;
  taken_.push_back(*found);
  pending_.erase(found);
  return &taken_.back();
}

std::optional<platform::Fault> SimulatedHost::fault_at(Operation operation, int part, int chunk) {
  const seamvol_model::Event* event = take(operation, part, chunk);
  if (event == nullptr || !event->fault) return std::nullopt;
  return fault_of(*event->fault);
}

platform::Result<std::vector<std::string>> SimulatedHost::list(const std::string& directory) {
  if (const auto fault = fault_at(Operation::listing, ++listings_)) return {{}, *fault};
  return fake_.list(directory);
}

platform::Result<platform::Status> SimulatedHost::status(platform::Handle handle) {
  platform::Result<platform::Status> status = fake_.status(handle);
  if (status.ok() && open_.count(handle.value) != 0) {
    open_.at(handle.value).last_length = status.value.length;
  }
  return status;
}

platform::Result<platform::Handle> SimulatedHost::open(const std::string& path,
                                                       platform::Access access,
                                                       platform::Links links,
                                                       platform::Holding holding) {
  const int part = part_of(path);
  if (access == platform::Access::read_write && part >= 0 && read_write_opens_[part]++ == 0) {
    if (const auto fault = fault_at(Operation::open, part)) {
      if (refuses_writers(*fault)) writers_refused_[part] = *fault;
      return {platform::invalid_handle, *fault};
    }
  }
  // A file that refuses to be opened for reading and writing for lack of
  // access, for a lock against writers or for a write-protected medium
  // refuses every open for writing the same way, and is opened for reading.
  if (access == platform::Access::write_only && writers_refused_.count(part) != 0) {
    return {platform::invalid_handle, writers_refused_.at(part)};
  }
  const platform::Result<platform::Handle> opened = fake_.open(path, access, links, holding);
  if (opened.ok()) open_file_made(opened.value, path);
  return opened;
}

void SimulatedHost::open_file_made(platform::Handle handle, const std::string& path) {
  const int part = part_of(path);
  OpenFile file;
  file.path = path;
  file.part = part;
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
  const int part = part_of(path);
  if (part >= 0 && creations_[part]++ == 0) {
    if (const auto fault = fault_at(Operation::create, part)) {
      return {platform::invalid_handle, *fault};
    }
  }
  if (part == 0 && first_part_opened_) {
    if (const auto fault = fault_at(Operation::joined_create, 0)) {
      return {platform::invalid_handle, *fault};
    }
  }
  const platform::Result<platform::Handle> created = fake_.create(path, holding);
  if (created.ok()) open_file_made(created.value, path);
  return created;
}

platform::Result<std::int64_t> SimulatedHost::length(platform::Handle handle) {
  OpenFile& file = open_.at(handle.value);
  if (file.part >= 1) {
    if (const auto fault = fault_at(Operation::length_query, file.part, ++file.length_queries)) {
      return {0, *fault};
    }
  }
  const platform::Result<std::int64_t> length = fake_.length(handle);
  if (length.ok()) file.last_length = length.value;
  return length;
}

platform::Transfer SimulatedHost::read_at(platform::Handle handle, std::int64_t position,
                                          std::span<std::byte> into) {
  OpenFile& file = open_.at(handle.value);
  if (file.part < 1 || std::exchange(file.read_goes_on, false)) {
    return moved_on(file, fake_.read_at(handle, position, into), into.size());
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
  const platform::Transfer transfer = fake_.read_at(handle, position, into);
  if (operation == Operation::chunk_read) change_after_read(file, chunk);
  return moved_on(file, transfer, into.size());
}

platform::Transfer SimulatedHost::moved_on(OpenFile& file, platform::Transfer transfer,
                                           std::size_t asked) {
  file.read_goes_on =
      transfer.fault == platform::Fault::none && transfer.count > 0 && transfer.count < asked;
  return transfer;
}

void SimulatedHost::change_after_read(const OpenFile& file, int chunk) {
  const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const auto& event) {
    return event.operation == Operation::chunk_read && event.part == file.part &&
           event.chunk == chunk && is_change(event);
  });
  if (found == pending_.end()) return;
  testing::FakeFile& changed = fake_.files.at(file.path);
  if (!found->grows_by.empty()) {
    changed.bytes += found->grows_by;
    changed.allocated = std::max(changed.allocated, changed.bytes.size());
  }
  if (found->cut_to) {
    changed.bytes.resize(std::min(changed.bytes.size(), *found->cut_to));
    changed.allocated = changed.bytes.size();
  }
  pending_.erase(found);
}

platform::Transfer SimulatedHost::write_at(platform::Handle handle, std::int64_t position,
                                           std::span<const std::byte> from) {
  OpenFile& file = open_.at(handle.value);
  if (!file.joined) return fake_.write_at(handle, position, from);
  // A disk that took only part of a chunk takes nothing more, and answers
  // the fault laid out for the write of the rest.
  if (file.disk_full) return {0, file.rest_fault};
  const seamvol_model::Event* event = take(Operation::chunk_write, current_part_, ++writes_);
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

platform::Fault SimulatedHost::close(platform::Handle handle) {
  const auto found = open_.find(handle.value);
  const platform::Fault fault = fake_.close(handle);
  if (found == open_.end()) return fault;
  const OpenFile file = found->second;
  open_.erase(found);
  std::optional<platform::Fault> planted;
  if (file.joined) {
    planted = fault_at(Operation::joined_close, 0);
  } else if (file.part >= 1 && file.reads_made) {
    planted = fault_at(Operation::part_close, file.part);
  }
  return planted.value_or(fault);
}

platform::Fault SimulatedHost::remove(const std::string& path, const platform::FileId& expected) {
  const int part = part_of(path);
  if (part >= 0 && removals_[part]++ == 0) {
    if (const auto fault = fault_at(Operation::deletion, part)) return *fault;
  }
  const platform::Fault fault = fake_.remove(path, expected);
  if (fault != platform::Fault::none || part != 0) return fault;
  // What another program puts at the joined file's name once its probe has
  // deleted what stood there.
  if (const seamvol_model::Event* event = take(Operation::joined_appears, 0)) {
    testing::FakeFile put;
    put.bytes = event->appears.bytes;
    put.allocated = put.bytes.size();
    if (event->appears.kind == seamvol_model::Kind::link)
      put.link_to = "/" + event->appears.link_to;
    fake_.put(path.substr(0, path.find_last_of('/') + 1) + own_name_upper(path), put);
  }
  return fault;
}

}  // namespace seamvol::simulation
