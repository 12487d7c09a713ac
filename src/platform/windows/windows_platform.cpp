// The platform on Windows. Drives, their current directories, the case of
// names and the read-only attribute are the host's own. Names travel as bytes
// in the console's OEM code page, as on DOS, and become UTF-16 only for the
// calls. Only disk files are ever read, written or deleted, and the
// read-only attribute is honoured by the program itself, so it holds for an
// administrator too.

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/error_table.hpp"

namespace seamvol::platform {

namespace {

using windows::fault_from_error;

Fault last_fault() {
  return fault_from_error(GetLastError());
}

HANDLE native(Handle handle) {
  return reinterpret_cast<HANDLE>(handle.value);
}

Handle portable(HANDLE handle) {
  return Handle{reinterpret_cast<std::intptr_t>(handle)};
}

// Bytes in the OEM code page as UTF-16, and back.
std::wstring wide(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, text.data(), length);
  return text;
}

std::string oem(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

bool is_drive_letter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The text after the program's name, as the host's own rule for the first
// word finds it: a quoted name runs to the closing quote, any other to the
// first blank or tab.
std::wstring command_tail(const wchar_t* line) {
  const wchar_t* at = line;
  if (*at == L'"') {
    ++at;
    while (*at != L'\0' && *at != L'"') ++at;
    if (*at == L'"') ++at;
  } else {
    while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
  }
  return at;
}

bool has_wildcard_directory(const std::string& path) {
  const std::size_t last_separator = path.find_last_of('\\');
  return path.find_first_of("*?") < last_separator && last_separator != std::string::npos;
}

// What stands at a path: nothing, a directory, or a file with its attributes.
Result<DWORD> attributes_of(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {0, last_fault()};
  return {attributes, Fault::none};
}

DWORD desired_access(Access access) {
  switch (access) {
    case Access::read_write:
      return GENERIC_READ | GENERIC_WRITE;
    case Access::write_only:
      return GENERIC_WRITE;
    case Access::read_only:
      break;
  }
  return GENERIC_READ;
}

constexpr DWORD default_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

OVERLAPPED at_offset(std::int64_t position) {
  OVERLAPPED overlapped{};
  const auto offset = static_cast<std::uint64_t>(position);
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  return overlapped;
}

// Repeats a positioned transfer until every byte has moved, the file ends (a
// transfer of nothing) or the host refuses; a partial transfer is kept.
template <typename Bytes, typename Move>
Transfer transfer_all(std::span<Bytes> bytes, std::int64_t position, Move move) {
  Transfer transfer;
  while (transfer.count < bytes.size()) {
    OVERLAPPED at = at_offset(position + static_cast<std::int64_t>(transfer.count));
    DWORD moved = 0;
    const auto wanted = static_cast<DWORD>(bytes.size() - transfer.count);
    if (move(bytes.data() + transfer.count, wanted, &moved, &at) == FALSE) {
      // A read that starts at the end meets the end, not a failure.
      if (GetLastError() != ERROR_HANDLE_EOF) transfer.fault = last_fault();
      break;
    }
    if (moved == 0) break;
    transfer.count += moved;
  }
  return transfer;
}

// The console's input mode while a key is awaited, put back on every path
// out, also when a break or the closing of the console ends the process.
HANDLE paused_input = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;

BOOL WINAPI restore_input_mode(DWORD) {
  SetConsoleMode(paused_input, saved_input_mode);
  return FALSE;  // the host's own handling goes on
}

bool is_key_press(const INPUT_RECORD& record) {
  return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != FALSE;
}

class WindowsPlatform final : public Platform {
 public:
  void start() override {
    // Device failures come back to the calls that meet them, and the host
    // asks the user nothing: no "Abort, Retry, Fail", no missing-disk box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  }

  std::string command_text() override { return oem(command_tail(GetCommandLineW())); }

  Result<char> current_drive() override {
    const std::wstring directory = full_path(L".");
    if (directory.empty()) return {'\0', last_fault()};
    if (directory.size() < 2 || !is_drive_letter(directory[0]) || directory[1] != L':') {
      return {'\0', Fault::no_device};
    }
    return {ascii_upper(static_cast<char>(directory[0])), Fault::none};
  }

  Result<std::vector<std::string>> current_directory(char drive) override {
    const std::wstring root{static_cast<wchar_t>(drive), L':', L'\\'};
    if (GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR) return {{}, Fault::no_device};
    const std::wstring directory = full_path(std::wstring{static_cast<wchar_t>(drive), L':', L'.'});
    if (directory.size() < 3) return {{}, last_fault()};
    std::vector<std::string> components;
    std::size_t start = 3;
    while (start < directory.size()) {
      std::size_t end = directory.find(L'\\', start);
      if (end == std::wstring::npos) end = directory.size();
      if (end > start) components.push_back(oem(directory.substr(start, end - start)));
      start = end + 1;
    }
    return {components, Fault::none};
  }

  // The host matches names without regard to case by itself.
  Result<std::string> locate(char drive, std::span<const std::string> directory,
                             std::span<const std::string> components) override {
    std::string path{drive, ':'};
    for (const std::string& component : directory) path += "\\" + component;
    for (const std::string& component : components) path += "\\" + component;
    if (directory.empty() && components.empty()) path += "\\";
    return {path, Fault::none};
  }

  Result<Handle> open(const std::string& path, Access access) override {
    // The name rules let a wildcard stand in a directory; as on DOS, no such
    // directory is found.
    if (has_wildcard_directory(path)) return {invalid_handle, Fault::path_not_found};
    const std::wstring name = wide(path);
    const Result<DWORD> attributes = attributes_of(name);
    // A device answers no attributes of a file; the open below tells it.
    if (attributes.ok()) {
      if ((attributes.value & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {invalid_handle, Fault::is_directory};
      }
      if (access != Access::read_only && (attributes.value & FILE_ATTRIBUTE_READONLY) != 0) {
        return {invalid_handle, Fault::access_denied};
      }
    }
    const HANDLE file = CreateFileW(name.c_str(), desired_access(access), default_sharing, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {invalid_handle, last_fault()};
    if (GetFileType(file) != FILE_TYPE_DISK) {
      CloseHandle(file);
      return {invalid_handle, Fault::not_regular_file};
    }
    return {portable(file), Fault::none};
  }

  Fault create(const std::string& path) override {
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, default_sharing, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_fault();
    return close(portable(file));
  }

  Result<std::int64_t> length(Handle handle) override {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(native(handle), &size) == FALSE) return {0, last_fault()};
    return {static_cast<std::int64_t>(size.QuadPart), Fault::none};
  }

  Result<FileId> identity(Handle handle) override {
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(native(handle), FileIdInfo, &id, sizeof id) != FALSE) {
      FileId file{static_cast<std::uint64_t>(id.VolumeSerialNumber), {}};
      static_assert(sizeof id.FileId.Identifier == sizeof file.index);
      std::memcpy(file.index.data(), id.FileId.Identifier, sizeof file.index);
      return {file, Fault::none};
    }
    // Hosts before the 128-bit index give the 64-bit one.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(native(handle), &info) == FALSE) return {{}, last_fault()};
    const std::uint64_t index =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32U) | info.nFileIndexLow;
    return {FileId{info.dwVolumeSerialNumber, {index, 0}}, Fault::none};
  }

  Transfer read_at(Handle handle, std::int64_t position, std::span<std::byte> into) override {
    return transfer_all(into, position,
                        [&](std::byte* bytes, DWORD wanted, DWORD* moved, OVERLAPPED* at) {
                          return ReadFile(native(handle), bytes, wanted, moved, at);
                        });
  }

  Transfer write_at(Handle handle, std::int64_t position,
                    std::span<const std::byte> from) override {
    Transfer transfer = transfer_all(
        from, position, [&](const std::byte* bytes, DWORD wanted, DWORD* moved, OVERLAPPED* at) {
          return WriteFile(native(handle), bytes, wanted, moved, at);
        });
    // A write that moves nothing without a reason has found no room.
    if (transfer.count < from.size() && transfer.fault == Fault::none) {
      transfer.fault = Fault::disk_full;
    }
    return transfer;
  }

  Fault reserve(Handle handle, std::int64_t length) override {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = length;
    return SetFileInformationByHandle(native(handle), FileAllocationInfo, &allocation,
                                      sizeof allocation) != FALSE
               ? Fault::none
               : last_fault();
  }

  Fault release_reserved(Handle handle) override {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(native(handle), &size) == FALSE) return last_fault();
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize = size;
    return SetFileInformationByHandle(native(handle), FileAllocationInfo, &allocation,
                                      sizeof allocation) != FALSE
               ? Fault::none
               : last_fault();
  }

  Fault close(Handle handle) override {
    return CloseHandle(native(handle)) != FALSE ? Fault::none : last_fault();
  }

  Fault remove(const std::string& path) override {
    const std::wstring name = wide(path);
    const Result<DWORD> attributes = attributes_of(name);
    if (!attributes.ok()) return attributes.fault;
    if ((attributes.value & FILE_ATTRIBUTE_DIRECTORY) != 0) return Fault::is_directory;
    if ((attributes.value & FILE_ATTRIBUTE_READONLY) != 0) return Fault::access_denied;
    return DeleteFileW(name.c_str()) != FALSE ? Fault::none : last_fault();
  }

  // Only a console has a console mode: the null device and pipes have none.
  bool is_console(Stream stream) override {
    DWORD mode = 0;
    const DWORD which = stream == Stream::input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE;
    return GetConsoleMode(GetStdHandle(which), &mode) != FALSE;
  }

  // Bytes as they stand, never through text-mode streams.
  bool write_console(std::string_view text) override {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!text.empty()) {
      DWORD put = 0;
      const auto size = static_cast<DWORD>(text.size());
      if (WriteFile(output, text.data(), size, &put, nullptr) == FALSE || put == 0) return false;
      text.remove_prefix(put);
    }
    return true;
  }

  void wait_for_key() override {
    paused_input = GetStdHandle(STD_INPUT_HANDLE);
    if (GetConsoleMode(paused_input, &saved_input_mode) == FALSE) return;
    SetConsoleCtrlHandler(restore_input_mode, TRUE);
    FlushConsoleInputBuffer(paused_input);
    // Without processed input Ctrl-C arrives as a key like any other.
    const DWORD raw = saved_input_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                                             ENABLE_PROCESSED_INPUT);
    SetConsoleMode(paused_input, raw);
    INPUT_RECORD record{};
    DWORD read = 0;
    while (ReadConsoleInputW(paused_input, &record, 1, &read) != FALSE) {
      if (read == 1 && is_key_press(record)) break;
    }
    SetConsoleMode(paused_input, saved_input_mode);
    SetConsoleCtrlHandler(restore_input_mode, FALSE);
  }

 private:
  static std::wstring full_path(const std::wstring& name) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
      if (length == 0) return {};
      if (length < buffer.size()) {
        buffer.resize(length);
        return buffer;
      }
      buffer.resize(length);
    }
  }
};

}  // namespace

std::unique_ptr<Platform> make_host_platform(int, char**) {
  return std::make_unique<WindowsPlatform>();
}

}  // namespace seamvol::platform
