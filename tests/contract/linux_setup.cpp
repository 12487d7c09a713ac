/*
 * Wraps a callback in a temporary change to the process, such as another standard output, an open
 * descriptor or another creation mask, and undoes it once the callback returns.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "host_setup.hpp"

namespace seamvol::contract {

void with_standard_output_refusing(const std::function<void()>& call) {
  // Text still buffered would otherwise be flushed into the refusing descriptor and lost.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  // Open for reading only, the null device refuses every write.
  const int refusing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::dup2(refusing, STDOUT_FILENO);
  ::close(refusing);
  call();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
}

void with_file_held_sharing_deletion(const std::string& path, const std::function<void()>& call) {
  const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A failed assertion returns from this function alone: the call is skipped, but the caller goes
  // on.
  ASSERT_GE(held, 0) << path;
  call();
  ::close(held);
}

bool makes_links() {
  return true;
}

std::vector<std::string_view> device_names_here() {
  return {};
}

std::string null_device_here() {
  return "/dev/null";
}

void with_creation_mask_taking_everything(const std::function<void()>& call) {
  const mode_t saved = ::umask(0777);
  call();
  ::umask(saved);
}

}  // namespace seamvol::contract
