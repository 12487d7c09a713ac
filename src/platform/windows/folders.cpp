#include "platform/windows/folders.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "platform/windows/error_table.hpp"
#include "platform/windows/files.hpp"
#include "platform/windows/names.hpp"

namespace seamvol::platform::windows {

namespace {

DWORD create_flags(const Opening& opening) {
  return FILE_ATTRIBUTE_NORMAL | (opening.any_kind ? FILE_FLAG_BACKUP_SEMANTICS : 0) |
         (opening.as_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
}

Result<UniqueHandle> open_by_path(const std::string& path, const Opening& opening) {
  UniqueHandle file(CreateFileW(wide(path).c_str(), opening.access, opening.sharing, nullptr,
                                opening.creates ? CREATE_NEW : OPEN_EXISTING, create_flags(opening),
                                nullptr));
  if (!file.is_open()) return {{}, last_fault()};
  return {std::move(file), Fault::none};
}

// Opens an entry of a folder the run holds by the entry's own name, relative
// to the folder's handle, with what CreateFileW asks for the same opening: the
// folder reached is the one held, wherever its path leads now.
Result<UniqueHandle> open_in_folder(HANDLE folder, const std::string& name,
                                    const Opening& opening) {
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
  if (status < 0) return {{}, fault_of_status(status)};
  return {UniqueHandle(file), Fault::none};
}

// Relative to the folder where one is given, else by the path.
Result<UniqueHandle> open_within(const HeldFolders::Folder* folder, const std::string& path,
                                 const Opening& opening) {
  if (folder == nullptr) return open_by_path(path, opening);
  return open_in_folder(folder->handle.get(), leaf_of(path), opening);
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

Result<std::vector<std::string>> list_by_path(const std::string& directory) {
  WIN32_FIND_DATAW entry{};
  const std::string pattern = directory.ends_with('\\') ? directory + "*" : directory + "\\*";
  const UniqueSearch listing(FindFirstFileExW(wide(pattern).c_str(), FindExInfoBasic, &entry,
                                              FindExSearchNameMatch, nullptr, 0));
  std::vector<std::string> names;
  if (!listing.is_open()) {
    // A root without entries has not even "." to show.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {names, Fault::none};
    return {{}, last_fault()};
  }
  do {
    names.push_back(program_name(entry.cFileName));
  } while (FindNextFileW(listing.get(), &entry) != FALSE);
  if (GetLastError() != ERROR_NO_MORE_FILES) return {{}, last_fault()};
  return {std::move(names), Fault::none};
}

}  // namespace

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('\\');
  const bool on_drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
  if (!on_drive || slash == std::string::npos) return {};
  return path.substr(0, slash == 2 ? 3 : slash);
}

std::string leaf_of(const std::string& path) {
  return path.substr(path.find_last_of('\\') + 1);
}

Result<const HeldFolders::Folder*> HeldFolders::held(const std::string& directory) {
  if (directory.empty()) return {nullptr, Fault::none};
  const Folder* parent = nullptr;
  const std::string parent_path = folder_of(directory);
  for (const Folder& folder : folders_) {
    if (folder.path == directory) return {&folder, Fault::none};
    if (folder.path == parent_path && parent_path != directory) parent = &folder;
  }
  Folder folder{directory, {}, true};
  constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  Opening opening{FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, sharing, false, true,
                  false};
  // Relative to its parent where the run holds that.
  Result<UniqueHandle> opened = open_within(parent, directory, opening);
  // A folder that may be passed through but not listed is held all the same.
  if (opened.fault == Fault::access_denied) {
    folder.listable = false;
    opening.access = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
    opened = open_within(parent, directory, opening);
  }
  // Missing, or closed even to a look at its attributes: the call goes by
  // its path and finds that itself.
  const bool missing = opened.fault == Fault::not_found || opened.fault == Fault::path_not_found;
  if (missing || opened.fault == Fault::access_denied) return {nullptr, Fault::none};
  if (!opened.ok()) return {nullptr, opened.fault};
  const Result<Status> status = status_of(opened.value.get());
  if (!status.ok()) return {nullptr, status.fault};
  // Between the look and the hold another folder may have taken the name.
  if (looked_at_ && looked_at_->first == directory && looked_at_->second != status.value.id) {
    return {nullptr, Fault::path_not_found};
  }
  if (status.value.kind != Kind::directory) return {nullptr, Fault::none};
  folder.handle = std::move(opened.value);
  folders_.push_back(std::move(folder));
  return {&folders_.back(), Fault::none};
}

Result<UniqueHandle> HeldFolders::open_entry(const std::string& path, const Opening& opening) {
  const Result<const Folder*> folder = held(folder_of(path));
  if (!folder.ok()) return {{}, folder.fault};
  return open_within(folder.value, path, opening);
}

Result<std::vector<std::string>> HeldFolders::list(const std::string& directory) {
  const Result<const Folder*> folder = held(directory);
  if (!folder.ok()) return {{}, folder.fault};
  // A listing the memory cannot hold is the host's lack of memory, and the
  // listing is closed either way.
  try {
    if (folder.value != nullptr && folder.value->listable) {
      return read_listing(folder.value->handle.get());
    }
    return list_by_path(directory);
  } catch (const std::bad_alloc&) {
    return {{}, Fault::no_memory};
  }
}

void HeldFolders::release() {
  // Nothing was written through a folder's handle: its owner closes it
  // whatever CloseHandle answers.
  folders_.clear();
  looked_at_.reset();
}

bool drive_exists(char drive) {
  const std::wstring root{static_cast<wchar_t>(drive), L':', L'\\'};
  return GetDriveTypeW(root.c_str()) != DRIVE_NO_ROOT_DIR;
}

std::wstring full_path(const std::wstring& name) {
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

}  // namespace seamvol::platform::windows
