#pragma once

#include <string_view>

#include "failure/run_time_error.hpp"
#include "platform/platform.hpp"

namespace seamvol {

// The module name the report prints: eight characters, trailing blank included.
inline constexpr std::string_view module_name = "SEAMVOL ";

// Writes the report on the standard output in one write, without asking for
// memory. A report the host refuses is never tried again.
void write_fatal_report(platform::Platform& platform, const RunTimeError& failure);

// Offers the key pause: the keyboard made ready, the prompt, a short busy
// pause, then one key; the keyboard is put back before the last line end.
void key_pause(platform::Platform& platform);

}  // namespace seamvol
