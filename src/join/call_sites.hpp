#pragma once

#include <cstdint>

#include "failure/run_time_error.hpp"

namespace seamvol {

// The calls of the join run that can fail, in the order the run makes them.
enum class Site : std::uint8_t {
  probe_joined = 0x01,
  close_after_refusal = 0x02,
  probe_first_part = 0x03,
  create_buffers = 0x04,
  open_joined = 0x05,
  copy_first_part = 0x06,
  close_first_part = 0x07,
  probe_later_part = 0x08,
  copy_later_part = 0x09,
  close_later_part = 0x0A,
  close_joined = 0x0B,  // once part 9 is joined: no part number past it is probed
};

// The steps inside the routine that a call site calls.
enum class Step : std::uint8_t {
  check_name = 0x1,
  open = 0x2,
  create = 0x3,
  take_created = 0x4,  // the status of the file just created, as it is taken
  length = 0x5,
  close = 0x6,
  remove = 0x7,
  allocate = 0x8,
  compare_files = 0x9,
  read_header = 0xA,
  size_chunk = 0xB,
  read_chunk = 0xC,
  write_chunk = 0xD,
  read_end_probe = 0xE,
  look_up = 0xF,
};

// The segment every place of a run shares.
inline constexpr std::uint16_t code_segment = 0x1000;

// A place's offset holds the call site in its high bits and the step in its
// low four, so every failing call has a place of its own.
inline constexpr unsigned step_bits = 4;
static_assert(static_cast<unsigned>(Step::look_up) < (1U << step_bits),
              "every step fits its four bits: a further step needs a wider field");
static_assert(static_cast<unsigned>(Site::close_joined) < (1U << (16 - step_bits)),
              "every call site fits the bits above the step");

constexpr Place place_of(Site site, Step step) {
  return Place{code_segment, static_cast<std::uint16_t>(static_cast<unsigned>(site) << step_bits |
                                                        static_cast<unsigned>(step))};
}

}  // namespace seamvol
