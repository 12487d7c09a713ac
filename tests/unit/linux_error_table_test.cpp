// The Linux host's errors, each with the numbered run-time error it ends a
// run with at the operations where it matters.

#include <gtest/gtest.h>

#include <cerrno>

#include "failure/error_conditions.hpp"
#include "platform/linux/error_table.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

// One row of the table: error goes in, transfer and operation choose the way it takes, and number
// is what must come out.
struct HostErrorCase {
  // The row in words, for the reader; the test body does not look at it.
  const char* what;
  int error;
  bool transfer;  // met by a positioned transfer or a length query
  // Part of the input, since the number depends on what was being done: a full disk (ENOSPC) is 61
  // at a write but 67 at a creation.
  Operation operation;
  int number;
};

class LinuxErrorTest : public ::testing::TestWithParam<HostErrorCase> {};

// Runs both steps from errno to number: first the host's error becomes a Fault, then error_for
// pairs that Fault with the operation. A row that fails may therefore be due to either step.
TEST_P(LinuxErrorTest, BecomesTheErrorOfItsRow) {
  const int error = GetParam().error;
  // The two mappings differ for some errors. EINVAL at a read goes through transfer_fault and ends
  // as 63, a bad position; at an open it goes through fault_from_errno and ends as 75.
  const platform::Fault fault = GetParam().transfer ? platform::linux_host::transfer_fault(error)
                                                    : platform::linux_host::fault_from_errno(error);
  // The enumerators of the run-time errors carry the error numbers as their values, so a cast is
  // enough to compare them.
  EXPECT_EQ(static_cast<int>(error_for(GetParam().operation, fault)), GetParam().number);
}

// Many errors share a number: EAGAIN, EBUSY, ETXTBSY, EDEADLK and ENOLCK all end as 70 in their
// rows, and a network file gone stale is 57 both in a transfer and at an open. A device that does
// not answer stays apart from a failing medium, 24 against 57. The last row takes an error the
// mapping has no entry for, which must still end in a number, 75 at an open. GoogleTest needs the
// names that RowName gives the rows to be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, LinuxErrorTest,
    ::testing::Values(
        HostErrorCase{"no permission at an open", EACCES, false, Operation::open, 75},
        HostErrorCase{"an operation not permitted", EPERM, false, Operation::remove, 75},
        HostErrorCase{"a file another holds", EAGAIN, false, Operation::open, 70},
        HostErrorCase{"a busy file", EBUSY, false, Operation::remove, 70},
        HostErrorCase{"a program's text being written", ETXTBSY, false, Operation::open, 70},
        HostErrorCase{"a lock that would deadlock", EDEADLK, false, Operation::read, 70},
        HostErrorCase{"no locks on the file system", ENOLCK, false, Operation::open, 70},
        HostErrorCase{"a read-only file system at a creation", EROFS, false, Operation::create, 70},
        HostErrorCase{"no room at a write", ENOSPC, true, Operation::write, 61},
        HostErrorCase{"no room at a creation", ENOSPC, false, Operation::create, 67},
        HostErrorCase{"a user over quota", EDQUOT, true, Operation::write, 61},
        HostErrorCase{"the file-size limit", EFBIG, true, Operation::write, 61},
        HostErrorCase{"a directory of too many links", EMLINK, false, Operation::create, 67},
        HostErrorCase{"a directory at a name", EISDIR, false, Operation::open, 75},
        HostErrorCase{"a medium that fails", EIO, true, Operation::read, 57},
        HostErrorCase{"a medium that fails at a length query", EIO, true, Operation::length, 57},
        HostErrorCase{"a file system that needs repair", EUCLEAN, true, Operation::read, 57},
        HostErrorCase{"a corrupt block at a read", EBADMSG, true, Operation::read, 57},
        HostErrorCase{"a network file that went stale", ESTALE, true, Operation::read, 57},
        HostErrorCase{"a stale network file at an open", ESTALE, false, Operation::open, 57},
        HostErrorCase{"a share whose connection dropped", ENOTCONN, true, Operation::write, 57},
        HostErrorCase{"a share whose host is down", EHOSTDOWN, false, Operation::open, 57},
        HostErrorCase{"a remote input/output error at a close", EREMOTEIO, false, Operation::close,
                      57},
        HostErrorCase{"a device that does not answer", ETIMEDOUT, true, Operation::read, 24},
        HostErrorCase{"no such device", ENXIO, false, Operation::open, 68},
        HostErrorCase{"no such device at a deletion", ENODEV, false, Operation::remove, 68},
        HostErrorCase{"no medium in the drive", ENOMEDIUM, false, Operation::open, 71},
        HostErrorCase{"a medium of the wrong type", EMEDIUMTYPE, false, Operation::open, 72},
        HostErrorCase{"no memory", ENOMEM, false, Operation::open, 7},
        HostErrorCase{"no descriptor left", EMFILE, false, Operation::open, 75},
        HostErrorCase{"no descriptor left in the system", ENFILE, false, Operation::open, 75},
        HostErrorCase{"a name too long", ENAMETOOLONG, false, Operation::open, 64},
        HostErrorCase{"a file where a directory should be", ENOTDIR, false, Operation::open, 76},
        HostErrorCase{"a loop of links", ELOOP, false, Operation::open, 76},
        HostErrorCase{"a name taken at a creation", EEXIST, false, Operation::create, 75},
        HostErrorCase{"a bad position at a read", EINVAL, true, Operation::read, 63},
        HostErrorCase{"a file that cannot seek", ESPIPE, true, Operation::length, 63},
        HostErrorCase{"a position past what fits", EOVERFLOW, true, Operation::write, 63},
        HostErrorCase{"a bad argument outside a transfer", EINVAL, false, Operation::open, 75},
        HostErrorCase{"an error without a row", EXDEV, false, Operation::open, 75}),
    testing::RowName{});

}  // namespace
}  // namespace seamvol
