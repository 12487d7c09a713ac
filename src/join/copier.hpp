#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "join/call_sites.hpp"
#include "join/channel.hpp"

namespace seamvol {

inline constexpr std::size_t chunk_size = 16384;
inline constexpr std::size_t header_size = 32;

// The buffers every part is moved through, made once per run.
struct TransferBuffers {
  // Only the bytes a read puts in it are ever written, so it is never filled
  // first: a small part touches only the memory its bytes take.
  std::unique_ptr<std::byte[]> chunk;
  std::array<std::byte, 1> end_probe{};
  std::array<std::byte, header_size> header_sink{};
};

// Raises "Out of string space" when the chunk buffer cannot be had.
TransferBuffers make_transfer_buffers(Place place);

enum class CopyMode { whole_part, header_drop };

// Appends the part to the joined file: all of it, or all but its first 32
// bytes. The part's length is asked afresh before every chunk; the last chunk
// asks for exactly the bytes that are left, and a one-byte read then finds the
// end (a byte it does find is copied too). A later part whose header read
// meets its end adds nothing. A part that is the joined file itself is
// refused before it is read.
void copy_part(Channels& channels, TransferBuffers& buffers, CopyMode mode, Site site);

}  // namespace seamvol
