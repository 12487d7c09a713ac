// Runs a program with a command line given as it stands, as a prompt or
// Explorer would make it: with_command_line PROGRAM TEXT. TEXT is the whole
// command line, the program's own name first. Ends with the program's exit
// status; the program shares this one's standard streams.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "child_process.hpp"

int main() {
  using namespace seamvol::helpers;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr || count != 3) return 120;
  PROCESS_INFORMATION process{};
  if (!start(words[1], words[2], process)) return 122;
  const DWORD status = status_at_end(process);
  LocalFree(words);
  return static_cast<int>(status);
}
