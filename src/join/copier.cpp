#include "join/copier.hpp"

#include <span>

namespace seamvol {

namespace {

constexpr std::byte blank{0x20};

// A part that is the joined file itself, through a link, would be copied
// into itself without end.
void refuse_joined_file_as_part(Channels& channels, Site site) {
  if (channels.part.file() == channels.joined.file()) {
    raise_error(ErrorNumber::permission_denied, place_of(site, Step::compare_files));
  }
}

// A part that has become shorter than what was already read of it.
void refuse_a_cut(Site site) {
  raise_error(ErrorNumber::illegal_function_call, place_of(site, Step::size_chunk));
}

// The chunk's length is what the next chunk read asks for: it shrinks to the
// bytes left when fewer than its length are left, and only grows back to a
// whole chunk when the end probe finds the part grown.
std::span<std::byte> next_chunk(Channel& part, TransferBuffers& buffers, std::size_t& chunk_length,
                                Site site) {
  const std::int64_t remaining = part.length(place_of(site, Step::length)) - part.position();
  if (remaining < 0) refuse_a_cut(site);
  if (static_cast<std::uint64_t>(remaining) < chunk_length) {
    chunk_length = static_cast<std::size_t>(remaining);
  }
  return std::span(buffers.chunk.get(), chunk_length);
}

// Sets room aside in the joined file for what the part will add, by the
// length its probe found, so the host need not find it chunk by chunk. A part
// of less than a chunk fits in what its one write allocates anyway.
void reserve_room(Channels& channels, CopyMode mode) {
  const std::int64_t start = mode == CopyMode::header_drop ? header_size : 0;
  const std::int64_t adds = channels.part.last_length() - start;
  if (adds >= static_cast<std::int64_t>(chunk_size)) {
    channels.joined.reserve(channels.joined.position() + adds);
  }
}

// Reads one byte where the part should end. A byte found there was appended
// while the part was copied: it is written like any other and the copy goes
// on in whole chunks, so the part ends only where a read finds nothing.
// Gives the length of the next chunk.
std::size_t probe_the_end(Channels& channels, TransferBuffers& buffers, std::size_t chunk_length,
                          Site site) {
  const std::size_t count =
      channels.part.read(buffers.end_probe, place_of(site, Step::read_end_probe));
  if (count == 0) return chunk_length;
  channels.joined.write(std::span(buffers.end_probe).first(count),
                        place_of(site, Step::write_chunk));
  return chunk_size;
}

// A part that ended inside its header adds nothing. Its length is still
// asked and its end still probed, as after any last chunk, so that a failure
// of either is met as it is at every other part; but no byte of its header
// may reach the joined file, whatever stands there later.
void finish_inside_the_header(Channel& part, TransferBuffers& buffers, Site site) {
  if (part.length(place_of(site, Step::length)) < part.position()) refuse_a_cut(site);
  // Whatever the probe finds lies inside the header, so it is not written.
  static_cast<void>(part.read(buffers.end_probe, place_of(site, Step::read_end_probe)));
}

}  // namespace

TransferBuffers make_transfer_buffers(Place place) {
  TransferBuffers buffers;
  allocating(place,
             [&] { buffers.chunk = std::make_unique_for_overwrite<std::byte[]>(chunk_size); });
  buffers.header_sink.fill(blank);
  return buffers;
}

void copy_part(Channels& channels, TransferBuffers& buffers, CopyMode mode, Site site) {
  Channel& part = channels.part;
  refuse_joined_file_as_part(channels, site);
  reserve_room(channels, mode);
  if (mode == CopyMode::header_drop &&
      part.read(buffers.header_sink, place_of(site, Step::read_header)) < header_size) {
    return finish_inside_the_header(part, buffers, site);
  }
  std::size_t chunk_length = chunk_size;
  do {
    const std::span<std::byte> chunk = next_chunk(part, buffers, chunk_length, site);
    const std::size_t count = part.read(chunk, place_of(site, Step::read_chunk));
    // Only the bytes read are written: a part cut short while it is copied
    // must not put stale bytes of an earlier chunk into the joined file.
    channels.joined.write(chunk.first(count), place_of(site, Step::write_chunk));
    // Fewer bytes than the length promised: the part was cut since it was
    // asked, and is asked again, as if the cut had come before the question.
    if (count < chunk.size() && part.length(place_of(site, Step::length)) < part.position()) {
      refuse_a_cut(site);
    }
    if (chunk_length < chunk_size) {
      chunk_length = probe_the_end(channels, buffers, chunk_length, site);
    }
  } while (!part.exhausted());
}

}  // namespace seamvol
