// Holds a file open for reading and writing until its standard input ends,
// without sharing it, as another Windows program might, or ("read") sharing
// it only with readers, as a run of seamvol holds the file it joins into.
// Says "held" once the file is open.

#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const DWORD sharing = argc == 3 && std::strcmp(argv[2], "read") == 0 ? FILE_SHARE_READ : 0;
  const HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char sink[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), sink, sizeof sink, &got, nullptr) && got > 0) {
  }
  CloseHandle(file);
  return 0;
}
