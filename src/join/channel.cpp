#include "join/channel.hpp"

#include "failure/error_conditions.hpp"

namespace seamvol {

using platform::Fault;

Fault kind_fault(platform::Kind kind) {
  switch (kind) {
    case platform::Kind::regular:
      return Fault::none;
    case platform::Kind::directory:
      return Fault::is_directory;
    case platform::Kind::other:
      break;
  }
  return Fault::not_regular_file;
}

Channel::~Channel() {
  release_quietly();
}

Fault Channel::try_open(const std::string& host_path, platform::Access access,
                        const Opening& opening, Place place) {
  release_quietly();
  const platform::Result<platform::Handle> opened = allocating(
      place, [&] { return platform_.open(host_path, access, opening.links, opening.holding); });
  if (!opened.ok()) return opened.fault;
  return hold(opened.value, place);
}

// Takes the handle as the channel's once it is known to hold a regular file:
// something else may have taken the name's place since it was looked at.
Fault Channel::hold(platform::Handle handle, Place place) {
  const platform::Result<platform::Status> status =
      allocating(place, [&] { return platform_.status(handle); });
  const Fault fault = status.ok() ? kind_fault(status.value.kind) : status.fault;
  if (fault != Fault::none) {
    platform_.close(handle);
    return fault;
  }
  handle_ = handle;
  file_ = status.value.id;
  position_ = 0;
  last_length_ = 0;
  exhausted_ = false;
  return Fault::none;
}

std::int64_t Channel::length(Place place) {
  const platform::Result<std::int64_t> length = platform_.length(handle_);
  if (!length.ok()) raise_fault(Operation::length, length.fault, place);
  last_length_ = length.value;
  return length.value;
}

// Transfers go on until every byte has moved; a read that moves nothing has
// met the end of the file.
std::size_t Channel::read(std::span<std::byte> into, Place place) {
  if (into.empty()) return 0;
  std::size_t count = 0;
  while (count < into.size()) {
    const auto at = position_ + static_cast<std::int64_t>(count);
    const platform::Transfer transfer = platform_.read_at(handle_, at, into.subspan(count));
    if (transfer.fault != Fault::none) raise_fault(Operation::read, transfer.fault, place);
    if (transfer.count == 0) break;
    count += transfer.count;
  }
  position_ += static_cast<std::int64_t>(count);
  exhausted_ = count < into.size();
  return count;
}

void Channel::write(std::span<const std::byte> from, Place place) {
  if (from.empty()) return;
  std::size_t count = 0;
  while (count < from.size()) {
    const auto at = position_ + static_cast<std::int64_t>(count);
    const platform::Transfer transfer = platform_.write_at(handle_, at, from.subspan(count));
    count += transfer.count;
    if (transfer.fault != Fault::none || transfer.count == 0) {
      position_ += static_cast<std::int64_t>(count);
      // A write that moves nothing without a reason given has found no room.
      fail_write(transfer.fault == Fault::none ? Fault::disk_full : transfer.fault, place);
    }
  }
  position_ += static_cast<std::int64_t>(count);
  exhausted_ = false;
}

void Channel::fail_write(Fault fault, Place place) {
  // The file is released before a full disk is reported, so it keeps exactly
  // the bytes the host accepted whatever happens next.
  if (error_for(Operation::write, fault) == ErrorNumber::disk_full) release_quietly();
  raise_fault(Operation::write, fault, place);
}

void Channel::reserve(std::int64_t length) {
  // A refusal changes nothing the run relies on, so it is no failure; room
  // set aside for an earlier part is still to be given back.
  reserved_ = platform_.reserve(handle_, length) == Fault::none || reserved_;
}

void Channel::give_back_reserved() {
  if (!reserved_) return;
  reserved_ = false;
  // Room that stays set aside wastes space but loses nothing; a host that
  // will not give it back is no reason to end a run.
  platform_.release_reserved(handle_);
}

void Channel::close(Place place) {
  if (!is_open()) return;
  give_back_reserved();
  const Fault fault = platform_.close(handle_);
  handle_ = platform::invalid_handle;
  if (fault != Fault::none) raise_fault(Operation::close, fault, place);
}

void Channel::release_quietly() {
  if (!is_open()) return;
  give_back_reserved();
  platform_.close(handle_);
  handle_ = platform::invalid_handle;
}

void Channels::close_all(Place place) {
  part.close(place);
  joined.close(place);
}

}  // namespace seamvol
