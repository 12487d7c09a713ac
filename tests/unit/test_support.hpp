#pragma once

#include <functional>
#include <optional>

#include "failure/run_time_error.hpp"

namespace seamvol::testing {

// The error a call raises, or nothing when it returns.
inline std::optional<RunTimeError> raised_by(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunTimeError& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace seamvol::testing
