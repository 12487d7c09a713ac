#pragma once

// What the test helpers that run a program share: its command line, as the
// host's own rules split it again, and its start and end.

#include <windows.h>

#include <string>

namespace seamvol::helpers {

// A word quoted as CommandLineToArgvW splits it out again, as wine quotes the
// words a Linux command gives it.
inline std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

// The command line of the words from the first on.
inline std::wstring command_line(LPWSTR* words, int first, int count) {
  std::wstring command;
  for (int i = first; i < count; ++i) command += (i > first ? L" " : L"") + quoted(words[i]);
  return command;
}

// Starts the program with the command line, its standard streams those of
// the startup information, or this one's, in the directory, or this one's.
inline bool start(const wchar_t* program, std::wstring command, PROCESS_INFORMATION& process,
                  const STARTUPINFOW* streams = nullptr, const wchar_t* directory = nullptr) {
  STARTUPINFOW startup{};
  if (streams != nullptr) startup = *streams;
  startup.cb = sizeof startup;
  return CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, directory,
                        &startup, &process) != FALSE;
}

// Waits for the program's end and gives its exit status.
inline DWORD status_at_end(PROCESS_INFORMATION& process) {
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 123;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

inline std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

inline std::wstring from_utf8(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring converted(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, converted.data(), length);
  return converted;
}

}  // namespace seamvol::helpers
