#pragma once

// The Linux host's error numbers as the program's faults, in one table.

#include "platform/platform.hpp"

namespace seamvol::platform::linux_host {

// The fault of an errno value; values without a row are "other".
Fault fault_from_errno(int error);

// The fault of a positioned transfer or a length query: on a regular file
// these meet EINVAL, ESPIPE and EOVERFLOW only when the position is wrong.
Fault transfer_fault(int error);

}  // namespace seamvol::platform::linux_host
