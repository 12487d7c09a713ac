#pragma once

// The owner of an open descriptor, which closes it once.

#include <utility>

#include "platform/linux/system_calls.hpp"
#include "platform/platform.hpp"

namespace seamvol::platform::linux_host {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      close_quietly();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { close_quietly(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool is_open() const noexcept { return fd_ >= 0; }
  // Hands the descriptor to an owner of another kind.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor now, and gives the host's answer.
  [[nodiscard]] Fault close() noexcept;

 private:
  // Where nothing was written through the descriptor, or a fault is already
  // being told, its close has nothing to add.
  void close_quietly() noexcept { static_cast<void>(close()); }

  int fd_ = -1;
};

// A descriptor a call opened, or the error number of the call that did not.
struct Opened {
  UniqueFd fd;
  int error = 0;
};

template <typename Call>
Opened opened(Call call) {
  const int fd = retry_interrupted(call);
  if (fd < 0) return {UniqueFd(), errno};
  return {UniqueFd(fd), 0};
}

}  // namespace seamvol::platform::linux_host
