#pragma once

// A whole run of the program on the in-memory host, laid out and disturbed as
// a string of bytes says (which parts stand there and how, what stands at
// DEMO.KRZ, the command text, the console, and a schedule of events at the
// run's own operations), compared with the model's run of the same layout:
// every output, byte for byte.

#include <cstddef>
#include <cstdint>
#include <string>

#include "../model/model.hpp"

namespace seamvol::simulation {

// The layout and schedule a string of bytes says. Every string says one.
seamvol_model::Layout layout_of(const std::uint8_t* data, std::size_t size);

// The outcome of the program's run of the layout on the simulated host.
seamvol_model::Outcome program_run(const seamvol_model::Layout& layout);

// Where the program and the model differ on the layout the bytes say, with
// that layout, or empty when they agree on every output.
std::string check_run(const std::uint8_t* data, std::size_t size);

}  // namespace seamvol::simulation
