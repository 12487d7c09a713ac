#include "join/channel.hpp"

#include "failure/error_conditions.hpp"

namespace seamvol {

namespace {

[[noreturn]] void raise_fault(Operation operation, platform::Fault fault, Place place) {
  raise_error(error_for(operation, fault), place);
}

}  // namespace

Channel::~Channel() {
  release_quietly();
}

void Channel::attach(platform::Handle handle) {
  release_quietly();
  handle_ = handle;
  position_ = 0;
  exhausted_ = false;
}

std::int64_t Channel::length(Place place) {
  const platform::Result<std::int64_t> length = platform_.length(handle_);
  if (!length.ok()) raise_fault(Operation::length, length.fault, place);
  return length.value;
}

platform::FileId Channel::identity(Place place) {
  const platform::Result<platform::FileId> identity = platform_.identity(handle_);
  if (!identity.ok()) raise_fault(Operation::length, identity.fault, place);
  return identity.value;
}

bool Channel::is_same_file(Channel& other, Place place) {
  return identity(place) == other.identity(place);
}

std::size_t Channel::read(std::span<std::byte> into, Place place) {
  if (into.empty()) return 0;
  const platform::Transfer transfer = platform_.read_at(handle_, position_, into);
  if (transfer.fault != platform::Fault::none) raise_fault(Operation::read, transfer.fault, place);
  position_ += static_cast<std::int64_t>(transfer.count);
  exhausted_ = transfer.count < into.size();
  return transfer.count;
}

void Channel::write(std::span<const std::byte> from, Place place) {
  if (from.empty()) return;
  const platform::Transfer transfer = platform_.write_at(handle_, position_, from);
  position_ += static_cast<std::int64_t>(transfer.count);
  const bool short_write = transfer.count < from.size();
  if (transfer.fault == platform::Fault::disk_full ||
      (short_write && transfer.fault == platform::Fault::none)) {
    release_quietly();
    raise_error(ErrorNumber::disk_full, place);
  }
  if (transfer.fault != platform::Fault::none) raise_fault(Operation::write, transfer.fault, place);
  exhausted_ = false;
}

void Channel::close(Place place) {
  if (!is_open()) return;
  const platform::Fault fault = platform_.close(handle_);
  handle_ = platform::invalid_handle;
  if (fault != platform::Fault::none) raise_fault(Operation::close, fault, place);
}

void Channel::release_quietly() {
  if (!is_open()) return;
  platform_.close(handle_);
  handle_ = platform::invalid_handle;
}

void Channels::close_all(Place place) {
  part.close(place);
  joined.close(place);
}

std::string Files::host_path(std::string_view name, NameUse use, Place place) {
  const NameRuling ruling = apply_name_rules(name, platform_.current_directory(), use);
  if (!ruling.name) raise_error(ruling.refusal, place);
  if (ruling.name->drive != host_drive) {
    raise_fault(Operation::open, platform::Fault::path_not_found, place);
  }
  return platform_.locate(ruling.name->path());
}

void Files::remove(const std::string& host_path, Place place) {
  const platform::Fault fault = platform_.remove(host_path);
  if (fault != platform::Fault::none) raise_fault(Operation::remove, fault, place);
}

}  // namespace seamvol
