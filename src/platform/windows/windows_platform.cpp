// The platform on Windows. Drives, their current directories, the case of
// names and the read-only, hidden and system attributes are the host's own.
// Typed names travel as bytes in the console's code page (else the OEM one),
// as on DOS.
// Host paths are UTF-8 and become UTF-16, in the long form that takes them
// as they stand, only for the calls; a name the host gives (the current
// directory, a listing) that this code page cannot hold exactly travels
// in UTF-8 behind a mark that no typed name can hold, so nothing is ever
// changed on the way.

#include <windows.h>

#include <array>
// After windows.h, which they need.
#include <shellapi.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/console_ctrl.hpp"
#include "platform/windows/console_keys.hpp"
#include "platform/windows/deletion.hpp"
#include "platform/windows/error_table.hpp"

namespace seamvol::platform {

namespace {

using windows::begins_a_pair;
using windows::ends_the_pause;
using windows::fault_from_error;

Fault last_fault() {
  return fault_from_error(GetLastError());
}

Fault fault_of_status(NTSTATUS status) {
  return fault_from_error(RtlNtStatusToDosError(status));
}

// The deletion with POSIX semantics of Windows 10 (1709), which the headers
// for Windows 7 do not name: FileDispositionInformationEx, with
// FILE_DISPOSITION_DELETE | FILE_DISPOSITION_POSIX_SEMANTICS.
constexpr auto disposition_information_ex = static_cast<FILE_INFORMATION_CLASS>(64);
constexpr ULONG posix_deletion = 0x1 | 0x2;
// STATUS_OBJECT_NAME_COLLISION and STATUS_NAME_TOO_LONG, which windows.h
// leaves to a header that clashes with it.
constexpr auto name_collision = static_cast<NTSTATUS>(0xC0000035);
constexpr auto name_too_long = static_cast<NTSTATUS>(0xC0000106);

HANDLE native(Handle handle) {
  return reinterpret_cast<HANDLE>(handle.value);
}

Handle portable(HANDLE handle) {
  return Handle{reinterpret_cast<std::intptr_t>(handle)};
}

std::wstring from_code_page(UINT code_page, const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, text.data(), length);
  return text;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

// The code page typed names travel in: the console's, where the program has
// a console, else the OEM one, as on DOS. The console shows them through it.
UINT names_code_page() {
  static const UINT page = [] {
    const UINT console = GetConsoleCP();
    return console != 0 ? console : GetOEMCP();
  }();
  return page;
}

// UTF-8 and GB18030 hold every character, and the host takes neither a
// best-fit flag nor a default character for them: only the check that no
// half of a pair stands alone.
bool holds_every_character(UINT page) {
  constexpr UINT gb18030 = 54936;
  return page == CP_UTF8 || page == gb18030;
}

// The text in the names' code page, or nothing when the code page cannot
// hold one of its characters exactly: no character is ever taken for a
// look-alike.
std::optional<std::string> exact_in_names_page(const std::wstring& text) {
  if (text.empty()) return std::string();
  const UINT page = names_code_page();
  const bool every = holds_every_character(page);
  const DWORD flags = every ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* const asks_default = every ? nullptr : &used_default;
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(page, flags, text.data(), size, nullptr, 0, nullptr, asks_default);
  if (length <= 0 || used_default != FALSE) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(page, flags, text.data(), size, bytes.data(), length, nullptr, asks_default);
  return bytes;
}

// Marks a name of the host's that travels in UTF-8. No typed name that the
// name rules let pass holds it.
constexpr char host_spelling_mark = '\x01';

// A name the host gives, as the program handles it.
std::string program_name(const std::wstring& name) {
  if (std::optional<std::string> bytes = exact_in_names_page(name)) return *bytes;
  return host_spelling_mark + utf8(name);
}

// A name the program handles, as a part of a host path.
std::string host_name(const std::string& name) {
  if (name.starts_with(host_spelling_mark)) return name.substr(1);
  return utf8(from_code_page(names_code_page(), name));
}

// A typed word in the names' code page; a character the code page cannot hold
// is marked as such, and the name rules refuse it.
std::string typed_text(const std::wstring& word) {
  std::string text;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const bool pair = IS_HIGH_SURROGATE(word[i]) && i + 1 < word.size();
    const std::wstring character = word.substr(i, pair ? 2 : 1);
    if (pair) ++i;
    text += exact_in_names_page(character).value_or(std::string(1, unholdable_character));
  }
  return text;
}

// A host path as the calls take it: a path on a drive in its long form, which
// is not cut at MAX_PATH and gives no name a meaning of its own.
std::wstring wide(const std::string& path) {
  const bool on_drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
  return (on_drive ? L"\\\\?\\" : L"") + from_code_page(CP_UTF8, path);
}

// The host's devices: in the long form of a path the host gives none of
// these names a meaning of its own, so the program itself keeps them apart.
constexpr std::array<std::string_view, 24> reserved_device_names{
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2",
    "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",    "COM9", "LPT1",
    "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7",    "LPT8", "LPT9"};

bool is_drive_letter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The program's arguments as the host's own rules split them (quotes group).
std::vector<std::string> command_words() {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) throw std::bad_alloc();
  std::vector<std::string> typed;
  try {
    for (int i = 1; i < count; ++i) typed.push_back(typed_text(words[i]));
  } catch (...) {
    LocalFree(words);
    throw;
  }
  LocalFree(words);
  return typed;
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

// Others may read and write a file the program has open, as in the default
// sharing mode of DOS, but never delete it; a held file they may only read.
constexpr DWORD default_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD held_sharing = FILE_SHARE_READ;

OVERLAPPED at_offset(std::int64_t position) {
  OVERLAPPED overlapped{};
  const auto offset = static_cast<std::uint64_t>(position);
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  return overlapped;
}

// Which file a handle holds: the 128-bit index where the host has one, else
// the 64-bit one of older hosts.
FileId id_of(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) != FALSE) {
    FileId found{static_cast<std::uint64_t>(id.VolumeSerialNumber), {}};
    static_assert(sizeof id.FileId.Identifier == sizeof found.index);
    std::memcpy(found.index.data(), id.FileId.Identifier, sizeof found.index);
    return found;
  }
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32U) | info.nFileIndexLow;
  return FileId{info.dwVolumeSerialNumber, {index, 0}};
}

Result<Status> status_of(HANDLE file) {
  const DWORD type = GetFileType(file);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return {{}, last_fault()};
    return {Status{Kind::other, false, false, 0, {}}, Fault::none};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == FALSE) return {{}, last_fault()};
  const DWORD attributes = info.dwFileAttributes;
  Status status;
  status.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::directory : Kind::regular;
  status.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.owner_may_read_and_write = !status.read_only;
  status.hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
  status.length = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32U) | info.nFileSizeLow);
  status.id = id_of(file, info);
  return {status, Fault::none};
}

// How an entry is opened, in the terms of CreateFileW.
struct Opening {
  DWORD access = 0;
  DWORD sharing = 0;
  // Made new, where nothing may stand yet; else opened where it stands.
  bool creates = false;
  // A directory too, not only a file.
  bool any_kind = false;
  // A link as itself, not what it leads to.
  bool as_itself = false;
};

DWORD create_flags(const Opening& opening) {
  return FILE_ATTRIBUTE_NORMAL | (opening.any_kind ? FILE_FLAG_BACKUP_SEMANTICS : 0) |
         (opening.as_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
}

HANDLE open_by_path(const std::string& path, const Opening& opening) {
  return CreateFileW(wide(path).c_str(), opening.access, opening.sharing, nullptr,
                     opening.creates ? CREATE_NEW : OPEN_EXISTING, create_flags(opening), nullptr);
}

// Opens an entry of a folder the run holds by the entry's own name, relative
// to the folder's handle, with what CreateFileW asks for the same opening: the
// folder reached is the one held, wherever its path leads now. The host's
// status becomes its error code, as CreateFileW makes it.
HANDLE open_in_folder(HANDLE folder, const std::string& name, const Opening& opening) {
  std::wstring own = from_code_page(CP_UTF8, name);
  const auto bytes = static_cast<USHORT>(own.size() * sizeof(wchar_t));
  UNICODE_STRING object{bytes, bytes, own.data()};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object, OBJ_CASE_INSENSITIVE, folder, nullptr);
  ULONG options = FILE_SYNCHRONOUS_IO_NONALERT;
  options |= opening.any_kind ? FILE_OPEN_FOR_BACKUP_INTENT : FILE_NON_DIRECTORY_FILE;
  if (opening.as_itself) options |= FILE_OPEN_REPARSE_POINT;
  IO_STATUS_BLOCK io{};
  HANDLE file = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      NtCreateFile(&file, opening.access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io,
                   nullptr, FILE_ATTRIBUTE_NORMAL, opening.sharing,
                   opening.creates ? FILE_CREATE : FILE_OPEN, options, nullptr, 0);
  if (status < 0) {
    SetLastError(RtlNtStatusToDosError(status));
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Every entry of a folder, read through its handle.
Result<std::vector<std::string>> read_listing(HANDLE folder) {
  alignas(FILE_ID_BOTH_DIR_INFO) std::array<std::byte, 65536> buffer;
  std::vector<std::string> names;
  for (auto kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
    if (GetFileInformationByHandleEx(folder, kind, buffer.data(),
                                     static_cast<DWORD>(buffer.size())) == FALSE) {
      // A root without entries has not even "." to show, at its first read.
      const DWORD error = GetLastError();
      const bool first = kind == FileIdBothDirectoryRestartInfo;
      if (error == ERROR_NO_MORE_FILES || (first && error == ERROR_FILE_NOT_FOUND)) {
        return {names, Fault::none};
      }
      return {{}, last_fault()};
    }
    for (std::size_t at = 0;;) {
      FILE_ID_BOTH_DIR_INFO entry;
      std::memcpy(&entry, buffer.data() + at, sizeof entry);
      const auto* name = reinterpret_cast<const wchar_t*>(
          buffer.data() + at + offsetof(FILE_ID_BOTH_DIR_INFO, FileName));
      names.push_back(program_name(std::wstring(name, entry.FileNameLength / sizeof(wchar_t))));
      if (entry.NextEntryOffset == 0) break;
      at += entry.NextEntryOffset;
    }
  }
}

// What a signal of the console must put right before the process ends: the
// room set aside past the end of the joined file, and the console's input
// mode while a key is awaited. The console's handler runs on a thread of its
// own, so the main thread holds the lock around everything that changes the
// joined file's size or handle.
SRWLOCK joined_file_lock = SRWLOCK_INIT;
HANDLE reserved_file = INVALID_HANDLE_VALUE;
HANDLE paused_input = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;

class JoinedFileLock {
 public:
  JoinedFileLock() { AcquireSRWLockExclusive(&joined_file_lock); }
  JoinedFileLock(const JoinedFileLock&) = delete;
  JoinedFileLock& operator=(const JoinedFileLock&) = delete;
  ~JoinedFileLock() { ReleaseSRWLockExclusive(&joined_file_lock); }
};

void give_back_room(HANDLE file) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) == FALSE) return;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize = size;
  SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation);
}

BOOL WINAPI put_right_on_console_event(DWORD) {
  // Taken and never given back: the main thread writes nothing more, so the
  // room given back is exactly what lies past the last byte written, and the
  // host's own handling then ends the process.
  AcquireSRWLockExclusive(&joined_file_lock);
  if (reserved_file != INVALID_HANDLE_VALUE) give_back_room(reserved_file);
  if (paused_input != INVALID_HANDLE_VALUE) SetConsoleMode(paused_input, saved_input_mode);
  return FALSE;
}

// The console's events held back while a file of the run's own making
// stands that must not outlive it. Its handler is set once, at the first
// hold, after the one above, so the host calls it first: the room and the
// keyboard are put right only once the hold is let go.
windows::ConsoleEventGate console_events;

BOOL WINAPI hold_console_event(DWORD) {
  console_events.wait_while_held();
  return FALSE;
}

// Reads the console's input up to the next key press, one record at a time,
// so that the records after it stay in the input; false when the input
// cannot be read.
bool read_key_press(HANDLE input, INPUT_RECORD& record) {
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) != FALSE) {
    if (read == 1 && ends_the_pause(record)) return true;
  }
  return false;
}

class WindowsPlatform final : public Platform {
 public:
  void start() override {
    // Device failures come back to the calls that meet them, and the host
    // asks the user nothing: no "Abort, Retry, Fail", no missing-disk box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(put_right_on_console_event, TRUE);
  }

  std::vector<std::string> command_words() override { return seamvol::platform::command_words(); }

  LeadBytes lead_bytes() override {
    // The code page is the process's for its whole run, and so are its lead
    // bytes: asked of the host once.
    static const LeadBytes lead = [] {
      LeadBytes bytes;
      for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        if (IsDBCSLeadByteEx(names_code_page(), static_cast<BYTE>(byte)) != FALSE) {
          bytes.bytes.set(byte);
        }
      }
      return bytes;
    }();
    return lead;
  }

  std::span<const std::string_view> device_names() override { return reserved_device_names; }

  Result<char> current_drive() override {
    const std::wstring directory = full_path(L".");
    if (directory.empty()) return {'\0', last_fault()};
    if (directory.size() < 2 || !is_drive_letter(directory[0]) || directory[1] != L':') {
      return {'\0', Fault::no_device};
    }
    return {ascii_upper(static_cast<char>(directory[0])), Fault::none};
  }

  Result<std::vector<std::string>> current_directory(char drive) override {
    if (!drive_exists(drive)) return {{}, Fault::no_device};
    const std::wstring directory = full_path(std::wstring{static_cast<wchar_t>(drive), L':', L'.'});
    if (directory.size() < 3) return {{}, last_fault()};
    std::vector<std::string> components;
    std::size_t start = 3;
    while (start < directory.size()) {
      std::size_t end = directory.find(L'\\', start);
      if (end == std::wstring::npos) end = directory.size();
      if (end > start) components.push_back(program_name(directory.substr(start, end - start)));
      start = end + 1;
    }
    return {components, Fault::none};
  }

  Result<std::string> root(char drive) override {
    if (!drive_exists(drive)) return {{}, Fault::path_not_found};
    return {std::string{drive, ':', '\\'}, Fault::none};
  }

  std::string child(const std::string& directory, const std::string& name) override {
    const std::string entry = host_name(name);
    return directory.ends_with('\\') ? directory + entry : directory + "\\" + entry;
  }

  Result<std::vector<std::string>> list(const std::string& directory) override {
    const Result<const Folder*> folder = held_folder(directory);
    if (!folder.ok()) return {{}, folder.fault};
    if (folder.value != nullptr && folder.value->listable) {
      // A listing the memory cannot hold is the host's lack of memory.
      try {
        return read_listing(folder.value->handle);
      } catch (const std::bad_alloc&) {
        return {{}, Fault::no_memory};
      }
    }
    return list_by_path(directory);
  }

  Result<Status> status(const std::string& path) override {
    // Attributes only: no data is touched, so no other program's sharing
    // mode stands in the way.
    const Result<HANDLE> file = open_entry(
        path, {FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false,
               true, false});
    if (!file.ok()) return {{}, file.fault};
    const Result<Status> status = status_of(file.value);
    CloseHandle(file.value);
    if (status.ok() && status.value.kind == Kind::directory) looked_at_ = {path, status.value.id};
    return status;
  }

  Result<Status> status(Handle handle) override { return status_of(native(handle)); }

  Result<Handle> open(const std::string& path, Access access, Links links,
                      Holding holding) override {
    // Not following, the open takes the link itself, whose id is its own.
    const DWORD sharing = holding == Holding::held ? held_sharing : default_sharing;
    const Opening opening{desired_access(access), sharing, false, false, links == Links::refuse};
    Result<HANDLE> file = open_entry(path, opening);
    if (file.fault == Fault::sharing_violation && holding == Holding::held &&
        access == Access::read_only) {
      file = look_at_content(path, opening);
    }
    if (!file.ok()) return {invalid_handle, file.fault};
    return {portable(file.value), Fault::none};
  }

  Result<Handle> create(const std::string& path, Holding holding) override {
    // Held from its creation: its share mode lets others only read it.
    const DWORD sharing = holding == Holding::held ? held_sharing : default_sharing;
    const Result<HANDLE> file =
        open_entry(path, {GENERIC_READ | GENERIC_WRITE, sharing, true, false, false});
    if (!file.ok()) return {invalid_handle, file.fault};
    return {portable(file.value), Fault::none};
  }

  Fault give_owner_read_write(Handle handle) override {
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(native(handle), FileBasicInfo, &basic, sizeof basic) ==
        FALSE) {
      return last_fault();
    }
    if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return Fault::none;
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // Zero times are kept as they are.
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
    return SetFileInformationByHandle(native(handle), FileBasicInfo, &basic, sizeof basic) != FALSE
               ? Fault::none
               : last_fault();
  }

  Result<std::int64_t> length(Handle handle) override {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(native(handle), &size) == FALSE) return {0, last_fault()};
    return {static_cast<std::int64_t>(size.QuadPart), Fault::none};
  }

  Transfer read_at(Handle handle, std::int64_t position, std::span<std::byte> into) override {
    OVERLAPPED at = at_offset(position);
    DWORD moved = 0;
    const auto wanted = static_cast<DWORD>(into.size());
    if (ReadFile(native(handle), into.data(), wanted, &moved, &at) == FALSE) {
      // A read that starts at the end meets the end, not a failure.
      if (GetLastError() == ERROR_HANDLE_EOF) return {0, Fault::none};
      return {0, last_fault()};
    }
    return {moved, Fault::none};
  }

  Transfer write_at(Handle handle, std::int64_t position,
                    std::span<const std::byte> from) override {
    const JoinedFileLock lock;
    OVERLAPPED at = at_offset(position);
    DWORD moved = 0;
    const auto wanted = static_cast<DWORD>(from.size());
    if (WriteFile(native(handle), from.data(), wanted, &moved, &at) == FALSE) {
      return {moved, last_fault()};
    }
    return {moved, Fault::none};
  }

  Fault reserve(Handle handle, std::int64_t length) override {
    const JoinedFileLock lock;
    // Whatever the answer, a console event from here on gives back what was
    // set aside.
    reserved_file = native(handle);
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = length;
    return SetFileInformationByHandle(native(handle), FileAllocationInfo, &allocation,
                                      sizeof allocation) != FALSE
               ? Fault::none
               : last_fault();
  }

  Fault release_reserved(Handle handle) override {
    const JoinedFileLock lock;
    LARGE_INTEGER size{};
    Fault fault = Fault::none;
    if (GetFileSizeEx(native(handle), &size) == FALSE) {
      fault = last_fault();
    } else {
      FILE_ALLOCATION_INFO allocation{};
      allocation.AllocationSize = size;
      if (SetFileInformationByHandle(native(handle), FileAllocationInfo, &allocation,
                                     sizeof allocation) == FALSE) {
        fault = last_fault();
      }
    }
    if (reserved_file == native(handle)) reserved_file = INVALID_HANDLE_VALUE;
    return fault;
  }

  Fault close(Handle handle) override {
    const JoinedFileLock lock;
    if (reserved_file == native(handle)) reserved_file = INVALID_HANDLE_VALUE;
    return CloseHandle(native(handle)) != FALSE ? Fault::none : last_fault();
  }

  Fault remove(const std::string& path, const FileId& expected) override {
    // Deleted through the handle that was checked, never by its name: a link
    // is opened as itself, and a file another holds without sharing its
    // deletion refuses the open.
    const Result<HANDLE> opened = open_entry(
        path, {DELETE | FILE_READ_ATTRIBUTES,
               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false, true, true});
    if (!opened.ok()) return opened.fault;
    const HANDLE file = opened.value;
    const Result<Status> status = status_of(file);
    Fault fault = status.fault;
    if (fault == Fault::none && status.value.kind == Kind::regular && status.value.id == expected &&
        status.value.length == 0) {
      fault = delete_at_once(file, path, expected);
    }
    const Fault closing = close(portable(file));
    return fault != Fault::none ? fault : closing;
  }

  void hold_back_signals() override {
    if (!holding_console_events_) {
      // Without the handler the events end the run as before: nothing else
      // is to be done about it.
      static_cast<void>(SetConsoleCtrlHandler(hold_console_event, TRUE));
      holding_console_events_ = true;
    }
    console_events.hold();
  }

  void let_signals_through() override { console_events.let_go(); }

  // Only a console has a console mode: the null device and pipes have none.
  bool is_console(Stream stream) override {
    DWORD mode = 0;
    const DWORD which = stream == Stream::input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE;
    return GetConsoleMode(GetStdHandle(which), &mode) != FALSE;
  }

  // The console is written through the names' code page (below), so its
  // characters are UTF-8 where that page is.
  bool console_shows_utf8() override { return names_code_page() == CP_UTF8; }

  // Bytes as they stand, never through text-mode streams; a console shows
  // them through the names' code page, whatever its own output page is.
  bool write_console(std::string_view text) override {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode) != FALSE) {
      return write_characters(output, from_code_page(names_code_page(), std::string(text)));
    }
    while (!text.empty()) {
      DWORD put = 0;
      const auto size = static_cast<DWORD>(text.size());
      if (WriteFile(output, text.data(), size, &put, nullptr) == FALSE || put == 0) return false;
      text.remove_prefix(put);
    }
    return true;
  }

  void prepare_keyboard() override {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (GetConsoleMode(input, &saved_input_mode) == FALSE) return;
    paused_input = input;
    // Without processed input Ctrl-C arrives as a key like any other.
    const DWORD raw = saved_input_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                                             ENABLE_PROCESSED_INPUT);
    SetConsoleMode(input, raw);
  }

  void wait_for_key() override {
    if (paused_input == INVALID_HANDLE_VALUE) return;
    FlushConsoleInputBuffer(paused_input);
    INPUT_RECORD record{};
    if (read_key_press(paused_input, record) && begins_a_pair(record)) {
      // The second half is taken as the key's own; what it reads is the key.
      static_cast<void>(read_key_press(paused_input, record));
    }
  }

  void put_keyboard_back() override {
    if (paused_input == INVALID_HANDLE_VALUE) return;
    SetConsoleMode(paused_input, saved_input_mode);
    paused_input = INVALID_HANDLE_VALUE;
  }

  void release_folders() override {
    // A folder's handle is released whatever CloseHandle answers, and
    // nothing was written through it.
    for (const Folder& folder : folders_) CloseHandle(folder.handle);
    folders_.clear();
    looked_at_.reset();
  }

 private:
  // A folder the run works in, held from the first call in it until the run
  // lets go of them all. Its handle shares reading and writing but
  // not deletion, so that no other program renames or replaces it meanwhile,
  // and every later call in it is made relative to it, so that where one
  // could, the calls still reach the folder the run looked in.
  struct Folder {
    std::string path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool listable = true;
  };

  // A file that another program holds open for writing, sharing only its
  // reading, can be held by no one else, but it can be looked at: one with
  // content is given for reading, shared with its writer, so that it is seen
  // for what it is. An empty one, which would have to be deleted, and one
  // that cannot even be looked at stay the sharing violation.
  Result<HANDLE> look_at_content(const std::string& path, Opening opening) {
    opening.sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const Result<HANDLE> look = open_entry(path, opening);
    if (!look.ok()) return {INVALID_HANDLE_VALUE, Fault::sharing_violation};
    LARGE_INTEGER size{};
    if (GetFileSizeEx(look.value, &size) != FALSE && size.QuadPart > 0) return look;
    CloseHandle(look.value);
    return {INVALID_HANDLE_VALUE, Fault::sharing_violation};
  }

  // Deletes the open file so that its name is free when this returns, though
  // another program holds it open sharing its deletion (an indexer, a virus
  // scanner): a plain deletion only marks it, and the name stays taken until
  // the last handle is closed. Where the host has no deletion with POSIX
  // semantics, the file is first moved aside in its folder, where its mark
  // then waits for the other program.
  Fault delete_at_once(HANDLE file, const std::string& path, const FileId& id) {
    ULONG at_once = posix_deletion;
    IO_STATUS_BLOCK io{};
    const NTSTATUS deleted =
        NtSetInformationFile(file, &io, &at_once, sizeof at_once, disposition_information_ex);
    if (deleted >= 0) return Fault::none;
    if (!windows::lacks_deletion_at_once(deleted)) return fault_of_status(deleted);
    const Result<const Folder*> folder = held_folder(folder_of(path));
    if (!folder.ok()) return folder.fault;
    // A file opened by its path, in a folder the run could not hold, has no
    // folder handle to be moved within: it is only marked, and its name is
    // free once the other program lets go.
    const HANDLE within = folder.value != nullptr ? folder.value->handle : nullptr;
    if (within != nullptr) {
      if (const Fault moved = move_aside(file, within, id); moved != Fault::none) return moved;
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
        FALSE) {
      return Fault::none;
    }
    // The failure to delete is the one to tell of, whether or not the file
    // gets its own name back.
    const Fault fault = last_fault();
    if (within != nullptr) {
      static_cast<void>(rename_within(file, within, from_code_page(CP_UTF8, leaf_of(path))));
    }
    return fault;
  }

  // Moves the open file to a name of its own in the folder, one no entry has.
  static Fault move_aside(HANDLE file, HANDLE folder, const FileId& id) {
    constexpr unsigned tries = 100;
    NTSTATUS moved = 0;
    for (unsigned taken = 0; taken < tries; ++taken) {
      moved = rename_within(file, folder, windows::AsideName(id.index[0], taken).text());
      if (moved != name_collision) break;
    }
    return moved >= 0 ? Fault::none : fault_of_status(moved);
  }

  // Renames the open file to the name in the folder, never over an entry
  // that stands there.
  static NTSTATUS rename_within(HANDLE file, HANDLE folder, std::wstring_view name) {
    alignas(FILE_RENAME_INFORMATION) std::array<std::byte, 1024> buffer{};
    const std::size_t header = offsetof(FILE_RENAME_INFORMATION, FileName);
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    if (header + bytes > buffer.size()) return name_too_long;
    FILE_RENAME_INFORMATION rename{};
    rename.ReplaceIfExists = FALSE;
    rename.RootDirectory = folder;
    rename.FileNameLength = static_cast<ULONG>(bytes);
    std::memcpy(buffer.data(), &rename, header);
    std::memcpy(buffer.data() + header, name.data(), bytes);
    IO_STATUS_BLOCK io{};
    return NtSetInformationFile(file, &io, buffer.data(), static_cast<ULONG>(header + bytes),
                                FileRenameInformation);
  }

  // The folder of a path on a drive, its root with its backslash; none for
  // another path.
  static std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    const bool on_drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
    if (!on_drive || slash == std::string::npos) return {};
    return path.substr(0, slash == 2 ? 3 : slash);
  }

  static std::string leaf_of(const std::string& path) {
    return path.substr(path.find_last_of('\\') + 1);
  }

  // Opens the entry at the path, relative to its folder's handle where the
  // run holds that folder, else by its path, which then finds what is wrong
  // with the folder.
  Result<HANDLE> open_entry(const std::string& path, const Opening& opening) {
    const Result<const Folder*> folder = held_folder(folder_of(path));
    if (!folder.ok()) return {INVALID_HANDLE_VALUE, folder.fault};
    const HANDLE file = folder.value != nullptr
                            ? open_in_folder(folder.value->handle, leaf_of(path), opening)
                            : open_by_path(path, opening);
    if (file == INVALID_HANDLE_VALUE) return {INVALID_HANDLE_VALUE, last_fault()};
    return {file, Fault::none};
  }

  // The folder held at the path, held now if it was not yet; none where no
  // folder stands there.
  Result<const Folder*> held_folder(const std::string& directory) {
    if (directory.empty()) return {nullptr, Fault::none};
    for (const Folder& folder : folders_) {
      if (folder.path == directory) return {&folder, Fault::none};
    }
    Folder folder{directory};
    constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    Opening opening{FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, sharing, false,
                    true, false};
    Result<HANDLE> opened = open_folder(directory, opening);
    // A folder that may be passed through but not listed is held all the same.
    if (opened.fault == Fault::access_denied) {
      folder.listable = false;
      opening.access = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
      opened = open_folder(directory, opening);
    }
    // Missing, or closed even to a look at its attributes: the call goes by
    // its path and finds that itself.
    const bool missing = opened.fault == Fault::not_found || opened.fault == Fault::path_not_found;
    if (missing || opened.fault == Fault::access_denied) return {nullptr, Fault::none};
    if (!opened.ok()) return {nullptr, opened.fault};
    folder.handle = opened.value;
    const Result<Status> status = status_of(folder.handle);
    Fault fault = status.fault;
    // Between the look and the hold another folder may have taken the name.
    if (fault == Fault::none && looked_at_ && looked_at_->first == directory &&
        looked_at_->second != status.value.id) {
      fault = Fault::path_not_found;
    }
    if (fault != Fault::none || status.value.kind != Kind::directory) {
      CloseHandle(folder.handle);
      return {nullptr, fault};
    }
    folders_.push_back(std::move(folder));
    return {&folders_.back(), Fault::none};
  }

  // Opens a folder relative to its parent where the run holds that.
  Result<HANDLE> open_folder(const std::string& directory, const Opening& opening) {
    const std::string parent = folder_of(directory);
    for (const Folder& held : folders_) {
      if (held.path == parent && parent != directory) {
        const HANDLE handle = open_in_folder(held.handle, leaf_of(directory), opening);
        if (handle == INVALID_HANDLE_VALUE) return {INVALID_HANDLE_VALUE, last_fault()};
        return {handle, Fault::none};
      }
    }
    const HANDLE handle = open_by_path(directory, opening);
    if (handle == INVALID_HANDLE_VALUE) return {INVALID_HANDLE_VALUE, last_fault()};
    return {handle, Fault::none};
  }

  static Result<std::vector<std::string>> list_by_path(const std::string& directory) {
    WIN32_FIND_DATAW entry{};
    const std::string pattern = directory.ends_with('\\') ? directory + "*" : directory + "\\*";
    const HANDLE listing = FindFirstFileExW(wide(pattern).c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
    std::vector<std::string> names;
    if (listing == INVALID_HANDLE_VALUE) {
      // A root without entries has not even "." to show.
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return {names, Fault::none};
      return {{}, last_fault()};
    }
    Fault fault = Fault::none;
    // A listing the memory cannot hold is the host's lack of memory, and the
    // listing is closed either way.
    try {
      do {
        names.push_back(program_name(entry.cFileName));
      } while (FindNextFileW(listing, &entry) != FALSE);
      if (GetLastError() != ERROR_NO_MORE_FILES) fault = last_fault();
    } catch (const std::bad_alloc&) {
      fault = Fault::no_memory;
    }
    FindClose(listing);
    if (fault != Fault::none) return {{}, fault};
    return {std::move(names), Fault::none};
  }

  // Folders are few: the one the parts are in, and those on the way to it.
  // Made empty, it asks for no memory until the first folder is held; a
  // folder it gives is used before the next is held.
  std::vector<Folder> folders_;
  bool holding_console_events_ = false;
  // The last directory a status found, by its path, and which it was.
  std::optional<std::pair<std::string, FileId>> looked_at_;

  static bool write_characters(HANDLE console, std::wstring_view text) {
    while (!text.empty()) {
      DWORD put = 0;
      const auto size = static_cast<DWORD>(text.size());
      if (WriteConsoleW(console, text.data(), size, &put, nullptr) == FALSE || put == 0) {
        return false;
      }
      text.remove_prefix(put);
    }
    return true;
  }

  static bool drive_exists(char drive) {
    const std::wstring root{static_cast<wchar_t>(drive), L':', L'\\'};
    return GetDriveTypeW(root.c_str()) != DRIVE_NO_ROOT_DIR;
  }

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

Platform& host_platform(int, char**) {
  static WindowsPlatform host;
  return host;
}

}  // namespace seamvol::platform
