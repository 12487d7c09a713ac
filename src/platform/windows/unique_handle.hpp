#pragma once

// Owners of what the Windows host hands out: each is given back once, by its
// owner, whatever path the code takes.

#include <windows.h>

#include <utility>

#include "platform/platform.hpp"

namespace seamvol::platform::windows {

// Gives back a handle the way its kind is closed.
template <typename Closer>
class UniqueOwned {
 public:
  UniqueOwned() = default;
  explicit UniqueOwned(HANDLE handle) : handle_(handle) {}
  UniqueOwned(const UniqueOwned&) = delete;
  UniqueOwned& operator=(const UniqueOwned&) = delete;
  UniqueOwned(UniqueOwned&& other) noexcept : handle_(other.release()) {}
  UniqueOwned& operator=(UniqueOwned&& other) noexcept {
    if (this != &other) {
      close_quietly();
      handle_ = other.release();
    }
    return *this;
  }
  ~UniqueOwned() { close_quietly(); }

  HANDLE get() const { return handle_; }
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

  // Hands the handle to a new owner, which closes it.
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

  // Closed now, with the host's answer; closed at the first call only.
  [[nodiscard]] bool close() {
    if (!is_open()) return true;
    return Closer::close(release());
  }

 private:
  void close_quietly() {
    // An owner that lets go without asking wrote nothing through the handle
    // that its close could still fail, or has nobody left to tell.
    static_cast<void>(close());
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

struct ClosesHandle {
  static bool close(HANDLE handle) { return CloseHandle(handle) != FALSE; }
};

struct ClosesSearch {
  static bool close(HANDLE handle) { return FindClose(handle) != FALSE; }
};

// A file, folder or console handle.
using UniqueHandle = UniqueOwned<ClosesHandle>;
// A search of FindFirstFileExW.
using UniqueSearch = UniqueOwned<ClosesSearch>;

}  // namespace seamvol::platform::windows
