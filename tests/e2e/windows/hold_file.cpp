// Holds a file open until its standard input ends: for reading and writing
// without sharing it, as another Windows program might; ("read") for reading
// and writing, sharing it only with readers, as a run of seamvol holds the
// file it joins into and as a program that writes a file lets others look at
// it; or ("delete") for reading, sharing reading, writing and its deletion,
// as an indexer or a virus scanner opens a file that has just been made.
// Says "held" once the file is open, and "released" once it has closed it
// again, so that an end without that word is no end of its own.

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

struct Holding {
  DWORD access;
  DWORD sharing;
};

Holding holding_of(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[2], "read") == 0) {
    return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ};
  }
  if (argc == 3 && std::strcmp(argv[2], "delete") == 0) {
    return {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
  }
  return {GENERIC_READ | GENERIC_WRITE, 0};
}

void say(const char* word) {
  std::fputs(word, stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const Holding holding = holding_of(argc, argv);
  const HANDLE file = CreateFileA(argv[1], holding.access, holding.sharing, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  say("held\n");
  char sink[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), sink, sizeof sink, &got, nullptr) && got > 0) {
  }
  if (CloseHandle(file) == FALSE) return 3;
  say("released\n");
  return 0;
}
