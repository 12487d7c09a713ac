#include "join/probe.hpp"

#include <array>
#include <optional>
#include <utility>

#include "failure/error_conditions.hpp"

namespace seamvol {

namespace {

using platform::Access;
using platform::Fault;
using platform::Links;

bool refuses_access(Fault fault) {
  return fault == Fault::access_denied || fault == Fault::sharing_violation ||
         fault == Fault::write_protected;
}

// Opens the file at the path in the first access mode the host grants,
// moving on only when access is refused: a file marked read-only refuses the
// modes that write for everyone, and a read-only file system or a lock
// against writers refuses them as the host finds. Returns the fault of the
// last try, or none once the channel holds the file.
Fault open_in_a_granted_mode(Channel& channel, const std::string& path, const Opening& opening,
                             bool read_only, Place place) {
  constexpr std::array modes{Access::read_write, Access::write_only, Access::read_only};
  Fault fault = Fault::none;
  for (Access mode : modes) {
    const bool writes = mode != Access::read_only;
    fault =
        writes && read_only ? Fault::access_denied : channel.try_open(path, mode, opening, place);
    if (!refuses_access(fault)) break;
  }
  return fault;
}

// The places of a call site's lookup.
LookupPlaces lookup_places(Site site) {
  return {place_of(site, Step::check_name), place_of(site, Step::look_up)};
}

// Opens the regular file that the lookup found at the path, starting from
// what the lookup saw there.
Fault open_existing(Lookup& lookup, Channel& channel, const HostPath& path,
                    platform::Holding holding, Place place) {
  const platform::Result<platform::Status> status =
      path.seen ? *path.seen : lookup.status(path.found, place);
  if (!status.ok()) return status.fault;
  if (const Fault kind = kind_fault(status.value.kind); kind != Fault::none) return kind;
  return open_in_a_granted_mode(channel, path.found, {Links::follow, holding, status.value.id},
                                status.value.read_only, place);
}

// A file the probe makes is deleted again before a signal may end the run.
using HeldBack = std::optional<platform::SignalsHeldBack>;

void open_host_path(Lookup& lookup, Channel& channel, const HostPath& path,
                    platform::Holding holding, Site site, HeldBack& held_back) {
  Step step = Step::open;
  Fault fault = open_existing(lookup, channel, path, holding, place_of(site, step));
  if (fault == Fault::not_found) {
    held_back.emplace(lookup.host());
    platform::File created =
        lookup.create(path.directory, path.own, holding, place_of(site, Step::create));
    step = Step::take_created;
    fault = channel.take_created(std::move(created), place_of(site, step));
  }
  if (fault != Fault::none) raise_fault(Operation::open, fault, place_of(site, step));
}

// Opens the file at the host path the lookup gave, else creates it there.
Probed open_or_create_at(Lookup& lookup, Channel& channel, HostPath path, platform::Holding holding,
                         Site site, HeldBack& held_back) {
  open_host_path(lookup, channel, path, holding, site, held_back);
  const Presence presence = channel.last_length() > 0 ? Presence::present : Presence::absent;
  return {presence, std::move(path)};
}

// Opens or creates the file at the host path the lookup gave and judges it:
// present when it has content, else every channel is closed and the file
// that was opened is deleted.
Probed probe_at(Lookup& lookup, Channels& channels, HostPath path, platform::Holding holding,
                Site site) {
  HeldBack held_back;
  Probed probed =
      open_or_create_at(lookup, channels.part, std::move(path), holding, site, held_back);
  if (probed.presence == Presence::present) return probed;
  const platform::Status found = channels.part.opened_as();
  channels.close_all(place_of(site, Step::close));
  // Only the file that was opened and found empty is deleted, never another
  // spelling of its name nor a file that has got content meanwhile.
  lookup.remove_if_still_empty(probed.path.directory, probed.path.own, found,
                               place_of(site, Step::remove));
  return probed;
}

// The name of part 1 of the set whose part has the name.
std::string first_part_of(const std::string& part, Place place) {
  return allocating(place, [&] { return part.substr(0, part.size() - 1) + '1'; });
}

}  // namespace

void create_and_hold(Lookup& lookup, Channel& channel, const HostPath& path, Site site) {
  platform::File created = lookup.create(path.directory, path.created_own, platform::Holding::held,
                                         place_of(site, Step::create));
  const Place taken = place_of(site, Step::take_created);
  const Fault fault = channel.take_created(std::move(created), taken);
  if (fault != Fault::none) raise_fault(Operation::open, fault, taken);
  channel.keep_at_name(path.created, taken);
}

Probed probe(Lookup& lookup, Channels& channels, std::string_view name, platform::Holding holding,
             Site site) {
  return probe_at(lookup, channels, lookup.host_path(name, lookup_places(site)), holding, site);
}

PartSet part_set_of(const Probed& first_part) {
  const std::string& own = first_part.path.own;
  return {first_part.path.directory, own.substr(0, own.size() - 1)};
}

Probed probe_in_set(Lookup& lookup, Channels& channels, std::string_view name, const PartSet& set,
                    int number, Site site) {
  const Place look_up = place_of(site, Step::look_up);
  const std::string own =
      allocating(look_up, [&] { return set.spelling + static_cast<char>('0' + number); });
  HostPath spelt = lookup.exact_entry(set.directory, own, look_up);
  if (spelt.exists)
    return probe_at(lookup, channels, std::move(spelt), platform::Holding::shared, site);
  // The lookup of the name does not ask again at the path just looked at.
  HostPath host = lookup.host_path(name, lookup_places(site), {&spelt, 1});
  // A part of another spelling whose own part 1 stands beside it belongs to
  // another set: this one ends here, as at a missing part, and neither file
  // is touched.
  const std::string& other = host.own;
  if (host.exists && other != own &&
      lookup.exact_entry(host.directory, first_part_of(other, look_up), look_up).exists) {
    channels.close_all(place_of(site, Step::close));
    return {Presence::absent, std::move(host)};
  }
  return probe_at(lookup, channels, std::move(host), platform::Holding::shared, site);
}

}  // namespace seamvol
