// Runs a program with exactly one of its standard streams on this console:
// one_console_stream output FILE PROGRAM [WORD...] gives it the console as
// its output and the null device as its input, and afterwards writes the
// console's rows, as they are shown, into FILE in UTF-8;
// one_console_stream input FILE PROGRAM [WORD...] gives it the console as
// its input and FILE as its output. Ends with the program's exit status.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <utility>

#include "child_process.hpp"

namespace {

using seamvol::helpers::utf8;

// Every row of the screen up to the last one that shows something, each
// without its trailing blanks and ended by a line feed.
std::string rows_of(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(screen, &info) == FALSE) return {};
  std::string rows;
  std::string pending;
  for (SHORT y = 0; y < info.dwSize.Y; ++y) {
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), {0, y}, &read);
    row.resize(read);
    row.erase(row.find_last_not_of(L' ') + 1);
    pending += utf8(row) + "\n";
    if (!row.empty()) rows += std::exchange(pending, {});
  }
  return rows;
}

HANDLE inheritable(HANDLE handle) {
  SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

}  // namespace

int main() {
  using namespace seamvol::helpers;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr || count < 4) return 120;
  const bool on_output = std::wstring(words[1]) == L"output";
  SECURITY_ATTRIBUTES shared{sizeof shared, nullptr, TRUE};
  const HANDLE file =
      CreateFileW(on_output ? L"NUL" : words[2], on_output ? GENERIC_READ : GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, &shared,
                  on_output ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 121;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE screen = GetStdHandle(STD_OUTPUT_HANDLE);
  STARTUPINFOW startup{};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = on_output ? file : inheritable(input);
  startup.hStdOutput = on_output ? inheritable(screen) : file;
  startup.hStdError = startup.hStdOutput;
  PROCESS_INFORMATION process{};
  if (!start(words[3], command_line(words, 3, count), process, &startup)) return 122;
  const DWORD status = status_at_end(process);
  CloseHandle(file);
  if (on_output) {
    const std::string rows = rows_of(screen);
    const HANDLE shown = CreateFileW(words[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (shown == INVALID_HANDLE_VALUE ||
        WriteFile(shown, rows.data(), static_cast<DWORD>(rows.size()), &written, nullptr) ==
            FALSE) {
      return 124;
    }
    CloseHandle(shown);
  }
  LocalFree(words);
  return static_cast<int>(status);
}
