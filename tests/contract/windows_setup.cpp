#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "host_setup.hpp"

namespace seamvol::contract {

void with_standard_output_refusing(const std::function<void()>& call) {
  std::fflush(stdout);
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  // Open for reading only, the null device refuses every write.
  const HANDLE refusing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, refusing);
  call();
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(refusing);
}

void with_file_held_sharing_deletion(const std::string& path, const std::function<void()>& call) {
  const int size = static_cast<int>(path.size());
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, path.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), size, wide.data(), static_cast<int>(wide.size()));
  const HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << path;
  call();
  CloseHandle(held);
}

// Symbolic links need a privilege on Windows, and wine makes them as links of
// the Linux file system below it, which its own calls do not treat as links.
bool makes_links() {
  return false;
}

// Windows has no creation mask.
void with_creation_mask_taking_everything(const std::function<void()>& call) {
  call();
}

std::string null_device_here() {
  return "\\\\.\\NUL";
}

std::vector<std::string_view> device_names_here() {
  return {"CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2",
          "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",    "COM9", "LPT1",
          "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7",    "LPT8", "LPT9"};
}

}  // namespace seamvol::contract
