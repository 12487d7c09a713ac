#pragma once

#include "platform/platform.hpp"

namespace seamvol {

// Runs the program from start to end and gives the exit status: 0 for every
// normal end, the error number after a fatal error report.
int run_program(platform::Platform& platform);

}  // namespace seamvol
