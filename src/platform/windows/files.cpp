#include "platform/windows/files.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/windows/deletion.hpp"
#include "platform/windows/error_table.hpp"

namespace seamvol::platform::windows {

namespace {

// The deletion with POSIX semantics of Windows 10 (1709), which the headers
// for Windows 7 do not name: FileDispositionInformationEx, with
// FILE_DISPOSITION_DELETE | FILE_DISPOSITION_POSIX_SEMANTICS.
constexpr auto disposition_information_ex = static_cast<FILE_INFORMATION_CLASS>(64);
constexpr ULONG posix_deletion = 0x1 | 0x2;
// STATUS_OBJECT_NAME_COLLISION and STATUS_NAME_TOO_LONG, which windows.h
// leaves to a header that clashes with it.
constexpr auto name_collision = static_cast<NTSTATUS>(0xC0000035);
constexpr auto name_too_long = static_cast<NTSTATUS>(0xC0000106);

// Which file a handle holds: the 128-bit index where the host has one, else
// the 64-bit one of older hosts.
Result<FileId> id_of(HANDLE file) {
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) != FALSE) {
    FileId found{static_cast<std::uint64_t>(id.VolumeSerialNumber), {}};
    static_assert(sizeof id.FileId.Identifier == sizeof found.index);
    std::memcpy(found.index.data(), id.FileId.Identifier, sizeof found.index);
    return {found, Fault::none};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == FALSE) return {{}, last_fault()};
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32U) | info.nFileIndexLow;
  return {FileId{info.dwVolumeSerialNumber, {index, 0}}, Fault::none};
}

// Renames the open file to the name in the folder, never over an entry
// that stands there.
NTSTATUS rename_within(HANDLE file, HANDLE folder, std::wstring_view name) {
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

// Moves the open file to a name of its own in the folder, one no entry has.
Fault move_aside(HANDLE file, HANDLE folder, const FileId& id) {
  constexpr unsigned tries = 100;
  NTSTATUS moved = 0;
  for (unsigned taken = 0; taken < tries; ++taken) {
    moved = rename_within(file, folder, AsideName(id.index[0], taken).text());
    if (moved != name_collision) break;
  }
  return moved >= 0 ? Fault::none : fault_of_status(moved);
}

}  // namespace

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

OVERLAPPED at_offset(std::int64_t position) {
  OVERLAPPED overlapped{};
  const auto offset = static_cast<std::uint64_t>(position);
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  return overlapped;
}

Result<Status> status_of(HANDLE file) {
  const DWORD type = GetFileType(file);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return {{}, last_fault()};
    return {Status{Kind::other, false, false, 0, {}}, Fault::none};
  }
  // The marks and the length are the file's own; only its id asks after its
  // volume, which a host may have to look up elsewhere (wine asks its mount
  // manager), so it is asked once.
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) == FALSE) {
    return {{}, last_fault()};
  }
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) == FALSE) {
    return {{}, last_fault()};
  }
  const Result<FileId> id = id_of(file);
  if (!id.ok()) return {{}, id.fault};
  const DWORD attributes = basic.FileAttributes;
  Status status;
  status.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::directory : Kind::regular;
  status.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.owner_may_read_and_write = !status.read_only;
  status.hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
  status.length = static_cast<std::int64_t>(standard.EndOfFile.QuadPart);
  status.id = id.value;
  return {status, Fault::none};
}

Result<std::int64_t> length_of(HANDLE file) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) == FALSE) return {0, last_fault()};
  return {static_cast<std::int64_t>(size.QuadPart), Fault::none};
}

Fault set_aside(HANDLE file, std::int64_t length) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = length;
  return SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation) !=
                 FALSE
             ? Fault::none
             : last_fault();
}

Fault give_back_room(HANDLE file) {
  const Result<std::int64_t> length = length_of(file);
  if (!length.ok()) return length.fault;
  return set_aside(file, length.value);
}

Fault give_owner_read_write(HANDLE file) {
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) == FALSE) {
    return last_fault();
  }
  if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return Fault::none;
  basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  // Zero times are kept as they are.
  basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE
             ? Fault::none
             : last_fault();
}

// Though another program holds the file open sharing its deletion (an
// indexer, a virus scanner): a plain deletion only marks it, and the name
// stays taken until the last handle is closed. Where the host has no
// deletion with POSIX semantics, the file is first moved aside in its
// folder, where its mark then waits for the other program. A file opened by
// its path, in a folder the run could not hold, has no folder handle to be
// moved within: it is only marked, and its name is free once the other
// program lets go.
Fault delete_at_once(HANDLE file, HANDLE folder, std::wstring_view name, const FileId& id) {
  ULONG at_once = posix_deletion;
  IO_STATUS_BLOCK io{};
  const NTSTATUS deleted =
      NtSetInformationFile(file, &io, &at_once, sizeof at_once, disposition_information_ex);
  if (deleted >= 0) return Fault::none;
  if (!lacks_deletion_at_once(deleted)) return fault_of_status(deleted);
  if (folder != nullptr) {
    if (const Fault moved = move_aside(file, folder, id); moved != Fault::none) return moved;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
      FALSE) {
    return Fault::none;
  }
  // The failure to delete is the one to tell of, whether or not the file
  // gets its own name back.
  const Fault fault = last_fault();
  if (folder != nullptr) static_cast<void>(rename_within(file, folder, name));
  return fault;
}

}  // namespace seamvol::platform::windows
