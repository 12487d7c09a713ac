// Runs a program once for each line of a list, one after another, all in
// this one start of the host: run_each LIST PROGRAM. Each line of LIST, in
// UTF-8, is DIRECTORY TAB OUTPUT TAB WORD: the program runs in DIRECTORY with
// WORD as its one word, its standard input the null device and its standard
// output the file OUTPUT, and OUTPUT.status then holds its exit status.
// Ends with 0 once every line has run, else with the number of the failed
// step, above 119, having written the line and the host's error code to its
// standard error.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace {

using seamvol::helpers::from_utf8;

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    pieces.push_back(text.substr(start, end - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

bool read_all(const std::wstring& path, std::string& text) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0) {
    text.append(buffer, got);
  }
  CloseHandle(file);
  return true;
}

bool write_all(const std::wstring& path, const std::string& text) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool done =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE &&
      written == text.size();
  return CloseHandle(file) != FALSE && done;
}

// Runs the program once and gives its exit status, or the step that failed
// and the host's error code.
const char* run(const std::wstring& program, const std::wstring& directory,
                const std::wstring& output, const std::wstring& word, DWORD& status) {
  const char* failed = nullptr;
  DWORD error = 0;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (input == INVALID_HANDLE_VALUE) {
    failed = "the open of NUL";
    error = GetLastError();
  }
  const HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE && failed == nullptr) {
    failed = "the creation of the output";
    error = GetLastError();
  }
  if (failed == nullptr) {
    STARTUPINFOW startup{};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out;
    startup.hStdError = out;
    using seamvol::helpers::quoted;
    PROCESS_INFORMATION process{};
    if (seamvol::helpers::start(program.c_str(), quoted(program) + L" " + quoted(word), process,
                                &startup, directory.c_str())) {
      status = seamvol::helpers::status_at_end(process);
    } else {
      failed = "the start of the program";
      error = GetLastError();
    }
  }
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  SetLastError(error);
  return failed;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr || count != 3) return 120;
  std::string list;
  if (!read_all(words[1], list)) return 121;
  int number = 0;
  for (const std::string& line : split(list, '\n')) {
    ++number;
    if (line.empty()) continue;
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.size() != 3) return 122;
    DWORD status = 0;
    const std::wstring output = from_utf8(fields[1]);
    if (const char* failed =
            run(words[2], from_utf8(fields[0]), output, from_utf8(fields[2]), status)) {
      std::fprintf(stderr, "line %d: %s failed with error %lu\n", number, failed, GetLastError());
      return 123;
    }
    if (!write_all(output + L".status", std::to_string(status))) return 124;
  }
  LocalFree(words);
  return 0;
}
