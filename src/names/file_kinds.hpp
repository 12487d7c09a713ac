#pragma once

#include "platform/platform.hpp"

namespace seamvol {

// The fault that keeps a file of this kind from being read, written or
// deleted, or none for a regular file: only files of bytes are joined.
platform::Fault kind_fault(platform::Kind kind);

}  // namespace seamvol
