#include "join/channel.hpp"

#include "failure/error_conditions.hpp"

namespace seamvol {

using platform::Fault;

Channel::~Channel() {
  release_quietly();
}

Fault Channel::try_open(const std::string& host_path, platform::Access access) {
  release_quietly();
  const platform::Result<platform::Handle> opened = platform_.open(host_path, access);
  if (!opened.ok()) return opened.fault;
  handle_ = opened.value;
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

platform::FileId Channel::identity(Place place) {
  const platform::Result<platform::FileId> identity = platform_.identity(handle_);
  if (!identity.ok()) raise_fault(Operation::identity, identity.fault, place);
  return identity.value;
}

bool Channel::is_same_file(Channel& other, Place place) {
  return identity(place) == other.identity(place);
}

std::size_t Channel::read(std::span<std::byte> into, Place place) {
  if (into.empty()) return 0;
  const platform::Transfer transfer = platform_.read_at(handle_, position_, into);
  if (transfer.fault != Fault::none) raise_fault(Operation::read, transfer.fault, place);
  position_ += static_cast<std::int64_t>(transfer.count);
  exhausted_ = transfer.count < into.size();
  return transfer.count;
}

void Channel::write(std::span<const std::byte> from, Place place) {
  if (from.empty()) return;
  const platform::Transfer transfer = platform_.write_at(handle_, position_, from);
  position_ += static_cast<std::int64_t>(transfer.count);
  if (transfer.count == from.size() && transfer.fault == Fault::none) {
    exhausted_ = false;
    return;
  }
  // A write taken only in part without a reason given can only be a full disk.
  const Fault fault = transfer.fault == Fault::none ? Fault::disk_full : transfer.fault;
  // The file is released before a full disk is reported, so it keeps exactly
  // the bytes the host accepted whatever happens next.
  if (error_for(Operation::write, fault) == ErrorNumber::disk_full) release_quietly();
  raise_fault(Operation::write, fault, place);
}

void Channel::reserve(std::int64_t length) {
  // A refusal changes nothing the run relies on, so it is no failure.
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
