#pragma once

// The Windows host's error codes as the program's faults, in one table.

#include <cstdint>

#include "platform/platform.hpp"

namespace seamvol::platform::windows {

// The fault of an error code of GetLastError; codes without a row are "other".
Fault fault_from_error(std::uint32_t error);

// The fault of the calling thread's last error code.
Fault last_fault();

// The fault of a status of the host's native calls.
Fault fault_of_status(std::int32_t status);

}  // namespace seamvol::platform::windows
