// The least a join can cost on Windows at seamvol's transfer unit, as
// floor.cpp is on Linux: for each part, its length asked before every chunk
// (as seamvol must ask it), one ReadFile of at most 16384 bytes and one
// WriteFile per chunk, the first 32 bytes of every later part skipped. No
// checks, no messages, no runtime's file layer between it and the host.
//
//   seamvol_floor.exe OUT PART1 PART2 ...

#include <windows.h>

#include <array>

namespace {

HANDLE open_part(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool copy_part(HANDLE in, HANDLE out, LONGLONG position) {
  static std::array<char, 16384> chunk;
  for (;;) {
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(in, &length)) return false;
    if (length.QuadPart <= position) return true;
    LARGE_INTEGER at{};
    at.QuadPart = position;
    if (!::SetFilePointerEx(in, at, nullptr, FILE_BEGIN)) return false;
    DWORD got = 0;
    if (!::ReadFile(in, chunk.data(), chunk.size(), &got, nullptr)) return false;
    if (got == 0) return true;
    position += got;
    DWORD put = 0;
    if (!::WriteFile(out, chunk.data(), got, &put, nullptr) || put != got) return false;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const HANDLE out = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 1;
  for (int i = 2; i < argc; ++i) {
    const HANDLE in = open_part(argv[i]);
    if (in == INVALID_HANDLE_VALUE) return 1;
    const bool copied = copy_part(in, out, i == 2 ? 0 : 32);
    ::CloseHandle(in);
    if (!copied) return 1;
  }
  return ::CloseHandle(out) ? 0 : 1;
}
