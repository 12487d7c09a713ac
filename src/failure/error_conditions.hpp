#pragma once

#include "failure/message_table.hpp"
#include "failure/run_time_error.hpp"
#include "platform/platform.hpp"

namespace seamvol {

// The operations whose refusal by the host becomes a run-time error.
enum class Operation {
  open,    // all access modes of the open-or-create rule refused
  create,  // making the missing file
  length,  // asking an open file for its length
  read,
  write,
  close,
  remove,
  look_up,            // finding the directory entry a name component means
  current_directory,  // asking a drive for its current directory
};

// The run-time error that a host fault at an operation raises.
ErrorNumber error_for(Operation operation, platform::Fault fault);

// Raises the run-time error of a host fault at an operation: the one way a
// refusal of the host becomes a failure of the run.
[[noreturn]] void raise_fault(Operation operation, platform::Fault fault, Place place);

}  // namespace seamvol
