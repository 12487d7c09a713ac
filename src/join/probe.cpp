#include "join/probe.hpp"

#include <array>

#include "failure/error_conditions.hpp"

namespace seamvol {

namespace {

using platform::Access;
using platform::Fault;

// Tries the access modes in turn, moving on only when access is refused; a
// read-only file system refuses the modes that write, as a read-only file
// does. Returns the fault of the last try, or none once the channel holds
// the file.
Fault open_existing(Channel& channel, const std::string& path) {
  constexpr std::array modes{Access::read_write, Access::write_only, Access::read_only};
  Fault fault = Fault::none;
  for (Access mode : modes) {
    fault = channel.try_open(path, mode);
    const bool refused = fault == Fault::access_denied || fault == Fault::sharing_violation ||
                         fault == Fault::write_protected;
    if (!refused) break;
  }
  return fault;
}

void open_host_path(Files& files, Channel& channel, const std::string& path, Site site) {
  Fault fault = open_existing(channel, path);
  Step step = Step::open;
  if (fault == Fault::not_found) {
    files.create(path, place_of(site, Step::create));
    fault = open_existing(channel, path);
    step = Step::reopen;
  }
  if (fault != Fault::none) raise_fault(Operation::open, fault, place_of(site, step));
}

}  // namespace

std::string open_or_create(Files& files, Channel& channel, std::string_view name, Site site) {
  std::string path = files.host_path(name, site);
  open_host_path(files, channel, path, site);
  return path;
}

Presence probe(Files& files, Channels& channels, std::string_view name, Site site) {
  const std::string path = open_or_create(files, channels.part, name, site);
  if (channels.part.length(place_of(site, Step::length)) > 0) return Presence::present;
  channels.close_all(place_of(site, Step::close));
  // Only the file that was opened is deleted, never another spelling of its name.
  files.remove(path, place_of(site, Step::remove));
  return Presence::absent;
}

}  // namespace seamvol
