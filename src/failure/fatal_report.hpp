#pragma once

#include <string>
#include <vector>

#include "failure/run_time_error.hpp"
#include "platform/platform.hpp"

namespace seamvol {

// The module name the report prints: eight characters, trailing blank included.
inline constexpr std::string_view module_name = "SEAMVOL ";

// The report's pieces in the order they are written.
std::vector<std::string> fatal_report_pieces(const RunTimeError& failure);

// Writes the report on the standard output, piece by piece. A piece the host
// refuses ends the report: it is never tried again.
void write_fatal_report(platform::Platform& platform, const RunTimeError& failure);

// Offers the key pause: the prompt, a short busy pause, then one key.
void key_pause(platform::Platform& platform);

}  // namespace seamvol
