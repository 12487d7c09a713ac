#pragma once

// How the host's calls are made: each repeated while a signal interrupts it,
// and its error number taken at once, before another call can change it.

#include <cerrno>
#include <type_traits>

namespace seamvol::platform::linux_host {

// Repeats a call for as long as a signal interrupts it. Calls that answer
// with a pointer fail with a null one, the others with -1.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    const auto result = call();
    bool failed = false;
    if constexpr (std::is_pointer_v<decltype(result)>) {
      failed = result == nullptr;
    } else {
      failed = result == -1;
    }
    if (!failed || errno != EINTR) return result;
  }
}

// The error number of a call that answers -1 when it fails, 0 when it does not.
template <typename Call>
int error_of(Call call) {
  return retry_interrupted(call) == -1 ? errno : 0;
}

}  // namespace seamvol::platform::linux_host
