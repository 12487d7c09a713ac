#include "platform/linux/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/linux/error_table.hpp"

namespace seamvol::platform::linux_host {

Fault UniqueFd::close() noexcept {
  if (fd_ < 0) return Fault::none;
  // The descriptor is released even when close reports a failure, and an
  // interrupted close must not be repeated: the number may already be
  // another file's.
  if (::close(std::exchange(fd_, -1)) == 0 || errno == EINTR) return Fault::none;
  return fault_from_errno(errno);
}

}  // namespace seamvol::platform::linux_host
