// Runs a program with a working directory that a prompt cannot give it, such
// as one on no drive letter: in_directory DIRECTORY PROGRAM [WORD...]. Ends
// with the program's exit status; the program shares this one's standard
// streams.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "child_process.hpp"

int main() {
  using namespace seamvol::helpers;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr || count < 3) return 120;
  if (SetCurrentDirectoryW(words[1]) == FALSE) return 121;
  PROCESS_INFORMATION process{};
  if (!start(words[2], command_line(words, 2, count), process)) return 122;
  const DWORD status = status_at_end(process);
  LocalFree(words);
  return static_cast<int>(status);
}
