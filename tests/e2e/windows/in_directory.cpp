// Runs a program with a working directory that a prompt cannot give it, such
// as one on no drive letter: in_directory DIRECTORY PROGRAM [WORD...]. Ends
// with the program's exit status; the program shares this one's standard
// streams.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace {

// A word quoted as the host's own rules split it again, for the words the
// tests pass (no quotes of their own).
std::wstring quoted(const std::wstring& word) {
  return L"\"" + word + L"\"";
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr || count < 3) return 120;
  if (SetCurrentDirectoryW(words[1]) == FALSE) return 121;
  std::wstring command = quoted(words[2]);
  for (int i = 3; i < count; ++i) command += L" " + quoted(words[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(words[2], command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process) == FALSE) {
    return 122;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 123;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  LocalFree(words);
  return static_cast<int>(status);
}
