#pragma once

#include <string>
#include <string_view>

#include "join/call_sites.hpp"
#include "join/channel.hpp"
#include "join/files.hpp"

namespace seamvol {

enum class Presence { absent, present };

// What a probe found: the host path of the file it opened, and the path a
// file made at the probed name takes.
struct [[nodiscard]] Probed {
  Presence presence;
  std::string host_path;
  std::string created_path;
};

// Opens the named file on the channel: for reading and writing, else for
// writing only, else for reading only. A missing file is created empty first
// and then opened only if the name still leads to it, not through a link.
// Present when the file has content, by the length its open found.
Probed open_or_create(Files& files, Channel& channel, std::string_view name,
                      platform::Holding holding, Site site);

// Creates the file at the host path, where a probe found nothing, and opens
// it held on the channel, as for open_or_create: the channel never holds a
// file that this call did not create. Anything found at the path is left as
// it is and ends the run.
void create_and_hold(Files& files, Channel& channel, const std::string& host_path, Site site);

// Whether a file with content stands at the name, judged by the length the
// open found. Present: the file is open on the part channel at its first
// byte. Absent: every channel is closed and the file that was opened (created
// by the probe, or empty before) is deleted. A held probe meets a file that
// another run holds as a sharing violation.
Probed probe(Files& files, Channels& channels, std::string_view name, platform::Holding holding,
             Site site);

}  // namespace seamvol
