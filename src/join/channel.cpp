#include "join/channel.hpp"

#include <utility>

#include "failure/error_conditions.hpp"

namespace seamvol {

using platform::Fault;

Channel::~Channel() {
  // Abandoned without its end sequence: there is nobody to report to.
  if (is_open()) static_cast<void>(release());
}

Fault Channel::try_open(const std::string& host_path, platform::Access access,
                        const Opening& opening, Place place) {
  const platform::Result<platform::Handle> opened = allocating(
      place, [&] { return platform_.open(host_path, access, opening.links, opening.holding); });
  if (!opened.ok()) return opened.fault;
  return hold(platform::File(platform_, opened.value), host_path, opening, place);
}

// Takes the file as the channel's once it is known to hold a regular file,
// the one the look at the name found: something else may have taken the
// name's place since it was looked at (a link put there leads anywhere).
// Anything else is closed again as it goes. The status gives the length the
// file had when it was opened.
Fault Channel::hold(platform::File file, const std::string& host_path, const Opening& opening,
                    Place place) {
  const platform::Result<platform::Status> status =
      allocating(place, [&] { return platform_.status(file.handle()); });
  Fault fault = status.ok() ? kind_fault(status.value.kind) : status.fault;
  if (fault == Fault::none && opening.looked_at && status.value.id != *opening.looked_at) {
    fault = Fault::replaced;
  }
  if (fault == Fault::none && opening.holding == platform::Holding::held) {
    fault = still_at_name(host_path, status.value.id, place);
  }
  if (fault != Fault::none) return fault;
  file_ = std::move(file);
  opened_as_ = status.value;
  position_ = 0;
  last_length_ = status.value.length;
  exhausted_ = false;
  return Fault::none;
}

Fault Channel::take_created(platform::File file, Place place) {
  // Nothing but this run has had it: nothing but its kind needs checking now.
  Fault fault = hold(std::move(file), {}, Opening{}, place);
  // Whatever the creation mask took away, the run's own file must be readable
  // and writable by its owner, or its own probe could not delete it again.
  if (fault == Fault::none && !opened_as_.owner_may_read_and_write) {
    fault = platform_.give_owner_read_write(file_.handle());
    opened_as_.read_only = false;
    opened_as_.owner_may_read_and_write = true;
    // The failure to give that access is the one to tell of.
    if (fault != Fault::none) static_cast<void>(release());
  }
  return fault;
}

void Channel::keep_at_name(const std::string& host_path, Place place) {
  allocating(place, [&] { held_path_ = host_path; });
}

// A run that deleted the file between its open and its hold would leave this
// one holding a file that no name leads to.
Fault Channel::still_at_name(const std::string& host_path, const platform::FileId& held,
                             Place place) {
  const platform::Result<platform::Status> named =
      allocating(place, [&] { return platform_.status(host_path); });
  if (named.fault == Fault::not_found) return Fault::replaced;
  if (!named.ok()) return named.fault;
  return named.value.id == held ? Fault::none : Fault::replaced;
}

std::int64_t Channel::length(Place place) {
  const platform::Result<std::int64_t> length = platform_.length(file_.handle());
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
    const platform::Transfer transfer = platform_.read_at(file_.handle(), at, into.subspan(count));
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
    const platform::Transfer transfer = platform_.write_at(file_.handle(), at, from.subspan(count));
    count += transfer.count;
    if (transfer.fault != Fault::none || transfer.count == 0) {
      position_ += static_cast<std::int64_t>(count);
      // A write that moves nothing without a reason given has found no room.
      fail_write(transfer.fault == Fault::none ? Fault::disk_full : transfer.fault, place);
    }
  }
  position_ += static_cast<std::int64_t>(count);
}

void Channel::fail_write(Fault fault, Place place) {
  // The file is released before a full disk is reported, so it keeps exactly
  // the bytes the host accepted whatever happens next.
  if (error_for(Operation::write, fault) == ErrorNumber::disk_full) {
    // The full disk is what the run reports; a close that fails as well
    // would tell nothing more.
    static_cast<void>(release());
  }
  raise_fault(Operation::write, fault, place);
}

void Channel::reserve(std::int64_t length) {
  // A refusal changes nothing the run relies on, so it is no failure. But a
  // reservation refused for lack of room keeps what it got (as ext4's does),
  // so it is given back at the close as a granted one is; a host that cannot
  // set room aside at all has kept nothing.
  const Fault fault = platform_.reserve(file_.handle(), length);
  reserved_ = reserved_ || fault == Fault::none || fault == Fault::disk_full;
}

Fault Channel::give_back_reserved() {
  if (!reserved_) return Fault::none;
  reserved_ = false;
  return platform_.release_reserved(file_.handle());
}

Fault Channel::release() {
  held_path_.clear();
  // Room that stays set aside would fill the disk unseen: a give-back that
  // fails is reported as the close is.
  const Fault given_back = give_back_reserved();
  const Fault closed = file_.close();
  return given_back != Fault::none ? given_back : closed;
}

void Channel::close(Place place) {
  if (!is_open()) return;
  // Another program may rename a file over the name of the one this run made
  // and holds: what the run wrote is then no longer at the name it reports.
  if (!held_path_.empty()) {
    if (const Fault moved = still_at_name(held_path_, opened_as_.id, place); moved != Fault::none) {
      static_cast<void>(release());
      raise_fault(Operation::close, moved, place);
    }
  }
  if (const Fault fault = release(); fault != Fault::none) {
    raise_fault(Operation::close, fault, place);
  }
}

void Channels::close_all(Place place) {
  part.close(place);
  joined.close(place);
}

}  // namespace seamvol
