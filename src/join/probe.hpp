#pragma once

#include <string>
#include <string_view>

#include "join/call_sites.hpp"
#include "join/channel.hpp"
#include "names/lookup.hpp"

namespace seamvol {

enum class Presence { absent, present };

// What a probe found, and where: the host path of the file it opened (the
// lookup's found path), and the path a file made at the probed name takes.
struct [[nodiscard]] Probed {
  Presence presence;
  HostPath path;
};

// The set of parts a run joins: the folder part 1 was found in and the
// spelling of its name there without the part's digit ("demo.kr").
struct PartSet {
  std::string directory;
  std::string spelling;
};

// Creates the file at the path a file made at the probed name takes, held from
// its creation, and takes it on the channel: the channel never holds a file
// that this call did not create, and no other run can take it meanwhile.
// Anything found at the path is left as it is and ends the run.
void create_and_hold(Lookup& lookup, Channel& channel, const HostPath& path, Site site);

// Whether a file with content stands at the name, judged by the length the
// open found. The file is opened for reading and writing, else for writing
// only, else for reading only; a missing one is created empty, open and held
// as asked, and taken as it was made. Present: the file is open on the part
// channel at its first byte. Absent: every channel is closed and the file
// that was opened (created by the probe, or empty before) is deleted. A held
// probe meets a file that another run holds as a sharing violation.
Probed probe(Lookup& lookup, Channels& channels, std::string_view name, platform::Holding holding,
             Site site);

// The set whose part 1 the probe found.
PartSet part_set_of(const Probed& first_part);

// The probe of a later part of the set: the part spelt as the set is, where
// something stands at that spelling; else the name as the probe looks it up,
// unless what that finds is of another spelling whose own part 1 stands
// beside it, which is another set's: then absent, with every channel closed
// and nothing created or deleted.
Probed probe_in_set(Lookup& lookup, Channels& channels, std::string_view name, const PartSet& set,
                    int number, Site site);

}  // namespace seamvol
