#pragma once

#include "failure/message_table.hpp"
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
  current_directory,
};

// The run-time error that a host fault at an operation raises.
ErrorNumber error_for(Operation operation, platform::Fault fault);

}  // namespace seamvol
