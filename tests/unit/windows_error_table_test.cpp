// The Windows host's errors, each with the numbered run-time error it ends a
// run with at the operations where it matters.

#include <gtest/gtest.h>
#include <windows.h>

#include "failure/error_conditions.hpp"
#include "platform/windows/error_table.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

// Takes a Windows error code through two steps and checks the number that comes out. The first
// step, fault_from_error, sees the code alone and makes a platform fault of it; the second,
// error_for, joins that fault with the operation under way. A row pins only the end result, so a
// change in either step can break it. The codes are handed in directly, so no disk, printer or
// network has to fail.
struct HostErrorCase {
  // Keep each description different from the others, also where one error has several rows:
  // googletest refuses two tests of the same name in a suite.
  const char* what;
  // The code is given as the host's own DWORD, the type GetLastError returns, and by its Windows
  // name in all rows but the one for 1295.
  DWORD error;
  // The same code can end in different numbers by operation. ERROR_DISK_FULL is 61 at a write but
  // 67 at a create, and ERROR_PATH_NOT_FOUND is 76 at an open but 75 at a write.
  Operation operation;
  // A plain int, so that a row shows the number itself; the result of error_for is cast to match.
  int number;
};

class WindowsErrorTest : public ::testing::TestWithParam<HostErrorCase> {};

// Runs once for each row, so one wrong number does not keep the other rows from being checked.
TEST_P(WindowsErrorTest, BecomesTheErrorOfItsRow) {
  // The operation is left out here on purpose of the interface: whatever depends on it has to be
  // settled in error_for, from the fault alone.
  const platform::Fault fault = platform::windows::fault_from_error(GetParam().error);
  EXPECT_EQ(static_cast<int>(error_for(GetParam().operation, fault)), GetParam().number);
}

// Many codes share a number: ERROR_CRC, ERROR_SEEK and ERROR_BAD_LENGTH all end in 57, and a disk
// reported full through either of its two codes gives 61 at a write. A code the host table does
// not list still has to give a number, as ERROR_INVALID_FUNCTION does with 75 at a read. When a
// code's mapping changes, look at all its rows, since a change that suits one operation may break
// another: ERROR_FILE_NOT_FOUND is 53 at a delete and a create, but 75 at a read.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsErrorTest,
    ::testing::Values(
        HostErrorCase{"a missing directory", ERROR_PATH_NOT_FOUND, Operation::open, 76},
        HostErrorCase{"access denied at an open", ERROR_ACCESS_DENIED, Operation::open, 75},
        HostErrorCase{"an invalid drive", ERROR_INVALID_DRIVE, Operation::open, 68},
        HostErrorCase{"a write protected disk", ERROR_WRITE_PROTECT, Operation::write, 70},
        HostErrorCase{"a write protected disk at a create", ERROR_WRITE_PROTECT, Operation::create,
                      70},
        HostErrorCase{"a sharing violation", ERROR_SHARING_VIOLATION, Operation::open, 70},
        HostErrorCase{"a lock violation", ERROR_LOCK_VIOLATION, Operation::read, 70},
        HostErrorCase{"a drive not ready", ERROR_NOT_READY, Operation::open, 71},
        HostErrorCase{"a data error", ERROR_CRC, Operation::read, 57},
        HostErrorCase{"a seek error", ERROR_SEEK, Operation::read, 57},
        HostErrorCase{"a sector not found", ERROR_SECTOR_NOT_FOUND, Operation::write, 57},
        HostErrorCase{"a bad request", ERROR_BAD_COMMAND, Operation::read, 57},
        HostErrorCase{"a request of a bad length", ERROR_BAD_LENGTH, Operation::write, 57},
        HostErrorCase{"a write fault", ERROR_WRITE_FAULT, Operation::write, 25},
        HostErrorCase{"a printer out of paper", ERROR_OUT_OF_PAPER, Operation::write, 27},
        HostErrorCase{"a read fault", ERROR_READ_FAULT, Operation::read, 57},
        HostErrorCase{"a general failure", ERROR_GEN_FAILURE, Operation::write, 57},
        HostErrorCase{"a device timeout", ERROR_SEM_TIMEOUT, Operation::write, 24},
        HostErrorCase{"a full disk at a write", ERROR_DISK_FULL, Operation::write, 61},
        HostErrorCase{"a failing USB disk", ERROR_IO_DEVICE, Operation::read, 57},
        HostErrorCase{"a card reader without a card", ERROR_NO_MEDIA_IN_DRIVE, Operation::open, 71},
        HostErrorCase{"a user over quota", 1295, Operation::write, 61},
        HostErrorCase{"a corrupt file", ERROR_FILE_CORRUPT, Operation::read, 72},
        HostErrorCase{"a corrupt disk", ERROR_DISK_CORRUPT, Operation::read, 72},
        HostErrorCase{"a device unplugged", ERROR_DEVICE_NOT_CONNECTED, Operation::write, 71},
        HostErrorCase{"a network error", ERROR_UNEXP_NET_ERR, Operation::read, 57},
        HostErrorCase{"a share deleted under the run", ERROR_NETNAME_DELETED, Operation::write, 57},
        HostErrorCase{"a network out of reach", ERROR_NETWORK_UNREACHABLE, Operation::open, 57},
        HostErrorCase{"a full disk through a handle", ERROR_HANDLE_DISK_FULL, Operation::write, 61},
        HostErrorCase{"a full directory at a create", ERROR_DISK_FULL, Operation::create, 67},
        HostErrorCase{"no directory entry can be made", ERROR_CANNOT_MAKE, Operation::create, 67},
        HostErrorCase{"too many open files", ERROR_TOO_MANY_OPEN_FILES, Operation::open, 75},
        HostErrorCase{"an invalid name", ERROR_INVALID_NAME, Operation::open, 64},
        HostErrorCase{"a name too long", ERROR_FILENAME_EXCED_RANGE, Operation::open, 64},
        HostErrorCase{"a file not found at a delete", ERROR_FILE_NOT_FOUND, Operation::remove, 53},
        HostErrorCase{"a missing file at a create", ERROR_FILE_NOT_FOUND, Operation::create, 53},
        HostErrorCase{"a directory name that is no directory", ERROR_DIRECTORY, Operation::open,
                      76},
        HostErrorCase{"a network path not found", ERROR_BAD_NETPATH, Operation::look_up, 76},
        HostErrorCase{"a network name not found", ERROR_BAD_NET_NAME, Operation::open, 76},
        HostErrorCase{"a unit that is not there", ERROR_BAD_UNIT, Operation::read, 68},
        HostErrorCase{"a device that is not there", ERROR_DEV_NOT_EXIST, Operation::open, 68},
        HostErrorCase{"a disk of no known format", ERROR_NOT_DOS_DISK, Operation::read, 72},
        HostErrorCase{"an unrecognized medium", ERROR_UNRECOGNIZED_MEDIA, Operation::open, 72},
        HostErrorCase{"a file made meanwhile at a create", ERROR_FILE_EXISTS, Operation::create,
                      75},
        HostErrorCase{"an entry made meanwhile at a create", ERROR_ALREADY_EXISTS,
                      Operation::create, 75},
        HostErrorCase{"no memory at an open", ERROR_NOT_ENOUGH_MEMORY, Operation::open, 7},
        HostErrorCase{"no memory at a read", ERROR_OUTOFMEMORY, Operation::read, 7},
        HostErrorCase{"a position before the start", ERROR_NEGATIVE_SEEK, Operation::read, 63},
        HostErrorCase{"an error without a row", ERROR_INVALID_FUNCTION, Operation::read, 75},
        // A device's failure keeps its meaning at every operation; any other
        // refusal of a read, write or close is an access error.
        HostErrorCase{"a printer out of paper at a length query", ERROR_OUT_OF_PAPER,
                      Operation::length, 27},
        HostErrorCase{"a printer out of paper at a delete", ERROR_OUT_OF_PAPER, Operation::remove,
                      27},
        HostErrorCase{"a write protected disk at a length query", ERROR_WRITE_PROTECT,
                      Operation::length, 70},
        HostErrorCase{"a unit that is not there at a length query", ERROR_BAD_UNIT,
                      Operation::length, 68},
        HostErrorCase{"a lock violation at a length query", ERROR_LOCK_VIOLATION, Operation::length,
                      70},
        HostErrorCase{"a file not found at a read", ERROR_FILE_NOT_FOUND, Operation::read, 75},
        HostErrorCase{"a missing directory at a write", ERROR_PATH_NOT_FOUND, Operation::write, 75},
        HostErrorCase{"a network name gone at a close", ERROR_BAD_NET_NAME, Operation::close, 75}),
    testing::RowName{});

}  // namespace
}  // namespace seamvol
