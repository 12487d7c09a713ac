#pragma once

// A whole run of the program on the in-memory host, laid out and disturbed as
// a string of bytes says: which parts stand there and how, what stands at
// DEMO.KRZ, the command text, and a schedule of events at call numbers (a
// fault, a short transfer, a length that lies, a part that grows, memory that
// runs out, a file or link put at DEMO.KRZ). After the run, everything the
// program promises is checked.

#include <cstddef>
#include <cstdint>
#include <string>

namespace seamvol::simulation {

// What broke in one run, with the layout and the schedule that broke it, or
// empty when every promise held.
std::string check_run(const std::uint8_t* data, std::size_t size);

}  // namespace seamvol::simulation
