#pragma once

// The Windows host's error codes as the program's faults, in one table.

#include <cstdint>

#include "platform/platform.hpp"

namespace seamvol::platform::windows {

// The fault of an error code of GetLastError; codes without a row are "other".
Fault fault_from_error(std::uint32_t error);

}  // namespace seamvol::platform::windows
