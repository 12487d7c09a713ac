#include "platform/windows/error_table.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <array>
#include <utility>

namespace seamvol::platform::windows {

namespace {

// Over a user's disk quota; older headers do not name it.
constexpr DWORD disk_quota_exceeded = 1295;

// Each row puts a host error in the place of the DOS failure nearest to it.
constexpr std::array<std::pair<DWORD, Fault>, 45> error_table{{
    {ERROR_FILE_NOT_FOUND, Fault::not_found},
    {ERROR_PATH_NOT_FOUND, Fault::path_not_found},
    {ERROR_DIRECTORY, Fault::path_not_found},
    {ERROR_BAD_NETPATH, Fault::path_not_found},
    {ERROR_BAD_NET_NAME, Fault::path_not_found},
    {ERROR_ACCESS_DENIED, Fault::access_denied},
    {ERROR_INVALID_DRIVE, Fault::no_device},
    {ERROR_BAD_UNIT, Fault::no_device},
    {ERROR_DEV_NOT_EXIST, Fault::no_device},
    {ERROR_WRITE_PROTECT, Fault::write_protected},
    {ERROR_SHARING_VIOLATION, Fault::sharing_violation},
    {ERROR_LOCK_VIOLATION, Fault::sharing_violation},
    {ERROR_NOT_READY, Fault::no_medium},
    {ERROR_NO_MEDIA_IN_DRIVE, Fault::no_medium},
    {ERROR_DEVICE_NOT_CONNECTED, Fault::no_medium},
    {ERROR_NOT_DOS_DISK, Fault::bad_medium},
    {ERROR_UNRECOGNIZED_MEDIA, Fault::bad_medium},
    {ERROR_FILE_CORRUPT, Fault::bad_medium},
    {ERROR_DISK_CORRUPT, Fault::bad_medium},
    {ERROR_WRITE_FAULT, Fault::write_fault},
    {ERROR_OUT_OF_PAPER, Fault::out_of_paper},
    // Data, seek and sector errors, read faults, general failures and bad
    // requests are device failures of any other kind: only a medium of an
    // unknown type is a disk-media error.
    {ERROR_CRC, Fault::device_error},
    {ERROR_SEEK, Fault::device_error},
    {ERROR_SECTOR_NOT_FOUND, Fault::device_error},
    {ERROR_BAD_COMMAND, Fault::device_error},
    {ERROR_BAD_LENGTH, Fault::device_error},
    {ERROR_READ_FAULT, Fault::device_error},
    {ERROR_GEN_FAILURE, Fault::device_error},
    {ERROR_IO_DEVICE, Fault::device_error},
    // A share that dropped away is a device that failed under the run.
    {ERROR_UNEXP_NET_ERR, Fault::device_error},
    {ERROR_NETNAME_DELETED, Fault::device_error},
    {ERROR_NETWORK_UNREACHABLE, Fault::device_error},
    {ERROR_SEM_TIMEOUT, Fault::device_timeout},
    {ERROR_DISK_FULL, Fault::disk_full},
    {ERROR_HANDLE_DISK_FULL, Fault::disk_full},
    {disk_quota_exceeded, Fault::disk_full},
    {ERROR_CANNOT_MAKE, Fault::directory_full},
    {ERROR_TOO_MANY_OPEN_FILES, Fault::no_free_handle},
    {ERROR_INVALID_NAME, Fault::bad_name},
    {ERROR_FILENAME_EXCED_RANGE, Fault::name_too_long},
    {ERROR_FILE_EXISTS, Fault::already_exists},
    {ERROR_ALREADY_EXISTS, Fault::already_exists},
    {ERROR_NOT_ENOUGH_MEMORY, Fault::no_memory},
    {ERROR_OUTOFMEMORY, Fault::no_memory},
    {ERROR_NEGATIVE_SEEK, Fault::bad_position},
}};

}  // namespace

Fault fault_from_error(std::uint32_t error) {
  for (const auto& [code, fault] : error_table) {
    if (code == error) return fault;
  }
  return Fault::other;
}

Fault last_fault() {
  return fault_from_error(GetLastError());
}

Fault fault_of_status(std::int32_t status) {
  return fault_from_error(RtlNtStatusToDosError(status));
}

}  // namespace seamvol::platform::windows
