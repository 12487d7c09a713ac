// Each way the host can refuse an operation, injected into a whole run at the
// call on one file, and the numbered error it ends with. The joined file must
// keep exactly what was written before the failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <tuple>

#include "failure/message_table.hpp"
#include "fake_platform.hpp"
#include "join/copier.hpp"
#include "program/program.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

using testing::Call;
using testing::FakePlatform;
using testing::Fault;

// One whole chunk of 16384 and a rest of 3616, so the second read or write of part 1 is the one
// that moves the rest. A fault at that occurrence must leave exactly chunk_size bytes in the
// joined file.
constexpr std::size_t part1_size = 20000;
// Shorter than a chunk. Its bytes are '2' where part 1 has '1', so a byte of part 2 in the joined
// file would show in the comparison.
constexpr std::size_t part2_size = 100;

// One way for the run to fail. The fault is set on a fresh host that already holds both parts, and
// the run must end with the given error, leaving the joined file at the given length.
struct FailureCase {
  const char* what;
  // Receives the host before the run starts, so it can only schedule faults: it names a call, a
  // file and, where the first call is not the one meant, an occurrence.
  std::function<void(FakePlatform&)> inject;
  int error;
  // Counts bytes of part 1 alone, because the expected contents are cut from part 1. A value above
  // part1_size would be cut to 20000 by substr without notice.
  std::size_t joined_size;  // bytes the joined file holds afterwards; npos: no joined file
};

// Differs from 0, which means that the file exists and is empty. It has to be tested for before it
// is used as a length, since substr takes npos as everything up to the end.
constexpr std::size_t no_joined_file = std::string::npos;

class ErrorTableTest : public ::testing::TestWithParam<FailureCase> {};

// Four things must hold after every failure: the error number is the one in the row, no handle
// stays open, the joined file has the expected prefix of part 1 or does not exist, and both parts
// are unchanged.
TEST_P(ErrorTableTest, RaisesTheErrorOfItsRowAndKeepsWhatWasWritten) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(part1_size, '1'));
  host.add("DEMO.KR2", std::string(part2_size, '2'));
  // Comes after the two parts are added, so a fault is set on a host that already has the files it
  // names.
  GetParam().inject(host);

  // The console text is printed when the number is wrong; it shows how far the run came.
  EXPECT_EQ(run_program(host), GetParam().error) << host.console;
  EXPECT_EQ(host.open_handles(), 0);
  if (GetParam().joined_size == no_joined_file) {
    EXPECT_FALSE(host.has("DEMO.KRZ"));
  } else {
    // An ASSERT, because reading the bytes of a file that is not there would tell nothing about
    // its length.
    ASSERT_TRUE(host.has("DEMO.KRZ"));
    EXPECT_EQ(host.bytes("DEMO.KRZ"),
              std::string(part1_size, '1').substr(0, GetParam().joined_size));
  }
  // The parts are sources only: a failed run may neither delete nor change them.
  EXPECT_EQ(host.bytes("DEMO.KR1"), std::string(part1_size, '1'));
  EXPECT_EQ(host.bytes("DEMO.KR2"), std::string(part2_size, '2'));
}

// Refuses three opens in a row. An open that is refused for access or by a lock may be tried again
// in another mode, so one refusal would not be sure to end the run. Rows with other faults, such
// as no_memory, fail a single open, and that already decides the error.
void refuse_all_modes(FakePlatform& host, const std::string& name, Fault fault) {
  for (int occurrence = 1; occurrence <= 3; ++occurrence) {
    host.fail(Call::open, name, fault, occurrence);
  }
}

// The expected length tells how far the run came. Without a joined file, the fault struck before
// its creation or at it; 0 means created but not yet written; chunk_size means the second transfer
// of part 1 failed; part1_size means part 1 was copied whole. The full disk takes 100 bytes of the
// second write, so 16484 remain. The rows on remove expect an empty file because the deletion that
// would have taken it away is refused. One fault can give several errors: Fault::other is 63 at a
// length query, 75 at a close, 53 at a deletion and 68 at the working directory.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTableTest,
    ::testing::Values(
        FailureCase{"open refused in every mode",
                    [](FakePlatform& h) { refuse_all_modes(h, "DEMO.KR1", Fault::access_denied); },
                    75, no_joined_file},
        FailureCase{
            "open refused by a lock",
            [](FakePlatform& h) { refuse_all_modes(h, "DEMO.KR1", Fault::sharing_violation); }, 70,
            no_joined_file},
        FailureCase{
            "open of a path whose directory is missing",
            [](FakePlatform& h) { h.fail(Call::status, "DEMO.KRZ", Fault::path_not_found); }, 76,
            no_joined_file},
        FailureCase{"open without a free handle",
                    [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR1", Fault::no_free_handle); },
                    75, no_joined_file},
        FailureCase{"open without memory",
                    [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR1", Fault::no_memory); }, 7,
                    no_joined_file},
        FailureCase{"open of a name too long for the host",
                    [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR1", Fault::name_too_long); },
                    64, no_joined_file},
        FailureCase{"open of a name the host refuses",
                    [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR1", Fault::bad_name); }, 64,
                    no_joined_file},
        FailureCase{
            "open of a FIFO or device",
            [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR1", Fault::not_regular_file); }, 57,
            no_joined_file},
        FailureCase{"open on a drive without a medium",
                    [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR1", Fault::no_medium); }, 71,
                    no_joined_file},
        FailureCase{"open on a medium of unknown type",
                    [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR1", Fault::bad_medium); }, 72,
                    no_joined_file},
        FailureCase{"open of a unit that is not there",
                    [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR1", Fault::no_device); }, 68,
                    no_joined_file},
        FailureCase{"create refused for lack of access",
                    [](FakePlatform& h) { h.fail(Call::create, "DEMO.KRZ", Fault::access_denied); },
                    75, no_joined_file},
        FailureCase{
            "create in a full directory",
            [](FakePlatform& h) { h.fail(Call::create, "DEMO.KRZ", Fault::directory_full); }, 67,
            no_joined_file},
        FailureCase{
            "create on a write protected medium",
            [](FakePlatform& h) { h.fail(Call::create, "DEMO.KRZ", Fault::write_protected); }, 70,
            no_joined_file},
        FailureCase{"create that finds no file",
                    [](FakePlatform& h) { h.fail(Call::create, "DEMO.KRZ", Fault::not_found); }, 53,
                    no_joined_file},
        // The probe judges by the length the open found; the first length
        // query is the one before part 1's first chunk.
        FailureCase{"length query refused",
                    [](FakePlatform& h) { h.fail(Call::length, "DEMO.KR1", Fault::other); }, 63, 0},
        FailureCase{"length query with a device error",
                    [](FakePlatform& h) { h.fail(Call::length, "DEMO.KR1", Fault::device_error); },
                    57, 0},
        FailureCase{
            "status of the opened part refused",
            [](FakePlatform& h) { h.fail(Call::status_of_open, "DEMO.KR1", Fault::device_error); },
            57, no_joined_file},
        FailureCase{"read with a device error",
                    [](FakePlatform& h) { h.fail(Call::read, "DEMO.KR1", Fault::device_error, 2); },
                    57, chunk_size},
        FailureCase{
            "read refused",
            [](FakePlatform& h) { h.fail(Call::read, "DEMO.KR1", Fault::access_denied, 2); }, 75,
            chunk_size},
        FailureCase{
            "read refused by a lock",
            [](FakePlatform& h) { h.fail(Call::read, "DEMO.KR1", Fault::sharing_violation, 2); },
            70, chunk_size},
        FailureCase{"read at a position that cannot be set",
                    [](FakePlatform& h) { h.fail(Call::read, "DEMO.KR1", Fault::bad_position, 2); },
                    63, chunk_size},
        FailureCase{
            "write on a full disk",
            [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::disk_full, 2, 100); }, 61,
            chunk_size + 100},
        FailureCase{"write taken only in part",
                    [](FakePlatform& h) { h.cut_short(Call::write, "DEMO.KRZ", 1000, 2); }, 61,
                    chunk_size + 1000},
        // The rest is written at once, and what that write answers is the error: a FUSE file
        // system answers EIO where a local one finds no room.
        FailureCase{"write taken only in part whose rest finds no room",
                    [](FakePlatform& h) {
                      // The second write offers the 3616 bytes left of part 1 and 1000 are taken,
                      // so the remaining 2616 need a third write.
                      h.cut_short(Call::write, "DEMO.KRZ", 1000, 2);
                      // This refusal takes nothing, so the file stays at 16384 + 1000 = 17384
                      // bytes. The full disk is reported as 61.
                      h.fail(Call::write, "DEMO.KRZ", Fault::disk_full, 3);
                    },
                    61, chunk_size + 1000},
        FailureCase{"write taken only in part whose rest meets a device error",
                    [](FakePlatform& h) {
                      // The same short write as in the row above, so that only the answer to the
                      // third write differs.
                      h.cut_short(Call::write, "DEMO.KRZ", 1000, 2);
                      // The expected error is 57 and not 61: the run must report what the third
                      // write answered and not conclude from the short count that the disk is
                      // full.
                      h.fail(Call::write, "DEMO.KRZ", Fault::device_error, 3);
                    },
                    57, chunk_size + 1000},
        FailureCase{"write refused",
                    [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::access_denied); },
                    75, 0},
        FailureCase{
            "write on a write protected medium",
            [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::write_protected); }, 70,
            0},
        FailureCase{"write with a device error",
                    [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::device_error); },
                    57, 0},
        FailureCase{"write with a write fault",
                    [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::write_fault); },
                    25, 0},
        FailureCase{"write to a printer out of paper",
                    [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::out_of_paper); },
                    27, 0},
        FailureCase{"write to a device that does not answer",
                    [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::device_timeout); },
                    24, 0},
        FailureCase{"close of a part with a device error",
                    [](FakePlatform& h) { h.fail(Call::close, "DEMO.KR1", Fault::device_error); },
                    57, part1_size},
        FailureCase{"close of a part refused",
                    [](FakePlatform& h) { h.fail(Call::close, "DEMO.KR1", Fault::other); }, 75,
                    part1_size},
        FailureCase{"delete refused for lack of access",
                    [](FakePlatform& h) { h.fail(Call::remove, "DEMO.KRZ", Fault::access_denied); },
                    75, 0},
        FailureCase{"delete refused otherwise",
                    [](FakePlatform& h) { h.fail(Call::remove, "DEMO.KRZ", Fault::other); }, 53, 0},
        FailureCase{"length query on a drive without a medium",
                    [](FakePlatform& h) { h.fail(Call::length, "DEMO.KR1", Fault::no_medium); }, 71,
                    0},
        FailureCase{"delete on a medium of unknown type",
                    [](FakePlatform& h) { h.fail(Call::remove, "DEMO.KRZ", Fault::bad_medium); },
                    72, 0},
        FailureCase{"a delete with a device error",
                    [](FakePlatform& h) { h.fail(Call::remove, "DEMO.KRZ", Fault::device_error); },
                    57, 0},
        FailureCase{
            "a working directory on a device that does not answer",
            [](FakePlatform& h) { h.fail(Call::current_directory, "", Fault::device_timeout); }, 24,
            no_joined_file},
        FailureCase{"a listing of a directory that has gone",
                    [](FakePlatform& h) { h.fail(Call::list, "/WORK", Fault::path_not_found); }, 76,
                    no_joined_file},
        FailureCase{"a working directory the host cannot report",
                    [](FakePlatform& h) { h.fail(Call::current_directory, "", Fault::other); }, 68,
                    no_joined_file},
        FailureCase{"a lookup whose directory listing fails",
                    [](FakePlatform& h) { h.fail(Call::status, "DEMO.KR2", Fault::device_error); },
                    57, part1_size},
        FailureCase{"a lookup whose directory may not be read",
                    [](FakePlatform& h) { h.fail(Call::status, "DEMO.KR1", Fault::access_denied); },
                    75, no_joined_file},
        FailureCase{"no memory for the command text",
                    [](FakePlatform& h) { h.exhaust_memory(Call::command_words, ""); }, 14,
                    no_joined_file},
        FailureCase{"no memory for a lookup",
                    [](FakePlatform& h) { h.exhaust_memory(Call::status, "DEMO.KR2"); }, 14,
                    part1_size}),
    testing::RowName{});

// A device's fault, and the error the device table gives it.
struct DeviceFault {
  // The first half of the test's name; device_and_call joins it to the name of the call.
  const char* what;
  Fault fault;
  // Holds at whatever operation the fault occurs. This sets these faults apart from the others,
  // whose error depends on the operation as well.
  int error;
};

// An operation of a whole run that a device's fault can meet.
struct FailingCall {
  const char* what;
  std::function<void(FakePlatform&, Fault)> inject;
};

// Nine faults, and the array takes its length from the list. Crossed with the nine calls below
// they make 81 tests, so a new entry here adds one test for each call.
constexpr std::array device_faults{
    DeviceFault{"a lock", Fault::sharing_violation, 70},
    DeviceFault{"a write protected medium", Fault::write_protected, 70},
    DeviceFault{"a unit that is not there", Fault::no_device, 68},
    DeviceFault{"a printer out of paper", Fault::out_of_paper, 27},
    DeviceFault{"a write fault", Fault::write_fault, 25},
    DeviceFault{"a drive without a medium", Fault::no_medium, 71},
    DeviceFault{"a medium of unknown type", Fault::bad_medium, 72},
    DeviceFault{"a device that does not answer", Fault::device_timeout, 24},
    DeviceFault{"a failing device", Fault::device_error, 57},
};

// Const and not constexpr because std::function cannot be a constant expression here. The open is
// refused in every mode, since a lock on a single attempt could be followed by another try. The
// write fails at its second occurrence, when the first chunk is already in the joined file, so the
// table also covers a fault in the middle of a part. The entries reach from the question after the
// working directory to the close of part 1.
const std::array failing_calls{
    FailingCall{"the open of part 1",
                [](FakePlatform& h, Fault f) { refuse_all_modes(h, "DEMO.KR1", f); }},
    FailingCall{"the creation of the joined file",
                [](FakePlatform& h, Fault f) { h.fail(Call::create, "DEMO.KRZ", f); }},
    FailingCall{"the length query of part 1",
                [](FakePlatform& h, Fault f) { h.fail(Call::length, "DEMO.KR1", f); }},
    FailingCall{"a read of part 2",
                [](FakePlatform& h, Fault f) { h.fail(Call::read, "DEMO.KR2", f); }},
    FailingCall{"a write of the joined file",
                [](FakePlatform& h, Fault f) { h.fail(Call::write, "DEMO.KRZ", f, 2); }},
    FailingCall{"the close of part 1",
                [](FakePlatform& h, Fault f) { h.fail(Call::close, "DEMO.KR1", f); }},
    FailingCall{"the deletion of the probed joined name",
                [](FakePlatform& h, Fault f) { h.fail(Call::remove, "DEMO.KRZ", f); }},
    FailingCall{"the listing of the working directory",
                [](FakePlatform& h, Fault f) { h.fail(Call::list, "/WORK", f); }},
    FailingCall{"the question after the working directory",
                [](FakePlatform& h, Fault f) { h.fail(Call::current_directory, "", f); }},
};

// The parameter is a tuple because Combine yields one; the device comes first and the call second,
// and device_and_call relies on the same order.
class DeviceTableTest : public ::testing::TestWithParam<std::tuple<DeviceFault, FailingCall>> {};

// Checks only the error and the open handles. The length of the joined file depends on which call
// failed, so it is left to the rows of ErrorTableTest.
TEST_P(DeviceTableTest, GivesADevicesFaultItsErrorAtEveryOperation) {
  const auto& [device, call] = GetParam();
  FakePlatform host;
  host.add("DEMO.KR1", std::string(part1_size, '1'));
  host.add("DEMO.KR2", std::string(part2_size, '2'));
  // The two halves of the parameter meet here: the call decides where the fault strikes, the
  // device which fault it is and which error must come out.
  call.inject(host, device.fault);
  EXPECT_EQ(run_program(host), device.error) << host.console;
  EXPECT_EQ(host.open_handles(), 0);
}

// Names a test after both halves of its parameter. RowName reads a member called what, which a
// tuple does not have, so the joined words are wrapped in a small struct that has one.
std::string device_and_call(
    const ::testing::TestParamInfo<std::tuple<DeviceFault, FailingCall>>& info) {
  struct Named {
    // Owns its text, unlike the literals in the tables, because the words are put together at run
    // time.
    std::string what;
  };
  // The first entries of both tables give "a lock at the open of part 1". Each half is unique in
  // its table, so no two pairs share their words, and gtest requires unique names.
  const std::string words =
      std::string(std::get<0>(info.param).what) + " at " + std::get<1>(info.param).what;
  // Passes the index on unchanged, so RowName gets the same kind of information as in the other
  // suites.
  return testing::RowName{}(::testing::TestParamInfo<Named>(Named{words}, info.index));
}

// Combine builds every pair of a fault and a call, so none of the 81 has to be written out and
// none can be forgotten.
INSTANTIATE_TEST_SUITE_P(Table, DeviceTableTest,
                         ::testing::Combine(::testing::ValuesIn(device_faults),
                                            ::testing::ValuesIn(failing_calls)),
                         device_and_call);

// An open or a creation that the host refuses for a reason that is neither a
// missing file, a missing folder at the open, access, a lock nor a device is
// an access error; a folder that is gone when it is listed is a missing path.
INSTANTIATE_TEST_SUITE_P(
    OpensAndCreations, ErrorTableTest,
    ::testing::Values(
        FailureCase{"open of a part on a full disk",
                    [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR1", Fault::disk_full); }, 75,
                    no_joined_file},
        FailureCase{"open of a part whose position cannot be set",
                    [](FakePlatform& h) { h.fail(Call::open, "DEMO.KR1", Fault::bad_position); },
                    75, no_joined_file},
        FailureCase{"create whose position cannot be set",
                    [](FakePlatform& h) { h.fail(Call::create, "DEMO.KRZ", Fault::bad_position); },
                    75, no_joined_file},
        FailureCase{
            "create in a folder gone since it was looked in",
            [](FakePlatform& h) { h.fail(Call::create, "DEMO.KRZ", Fault::path_not_found); }, 75,
            no_joined_file},
        FailureCase{"listing of a folder that answers that nothing is found",
                    [](FakePlatform& h) { h.fail(Call::list, "/WORK", Fault::not_found); }, 76,
                    no_joined_file}),
    testing::RowName{});

// A read, write or close of a disk file that the host refuses for any reason
// but a lock or a device is an access error, whatever the host calls it.
INSTANTIATE_TEST_SUITE_P(
    Transfers, ErrorTableTest,
    ::testing::Values(
        FailureCase{"read of a part whose file is not found",
                    [](FakePlatform& h) { h.fail(Call::read, "DEMO.KR1", Fault::not_found, 2); },
                    75, chunk_size},
        FailureCase{
            "read of a part whose folder is not found",
            [](FakePlatform& h) { h.fail(Call::read, "DEMO.KR1", Fault::path_not_found, 2); }, 75,
            chunk_size},
        FailureCase{"read of a part with a name the host refuses",
                    [](FakePlatform& h) { h.fail(Call::read, "DEMO.KR1", Fault::bad_name, 2); }, 75,
                    chunk_size},
        FailureCase{"write of a joined file that is not found",
                    [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::not_found); }, 75,
                    0},
        FailureCase{"write of a joined file whose folder is not found",
                    [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::path_not_found); },
                    75, 0},
        FailureCase{"write of a joined file with a name too long for the host",
                    [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::name_too_long); },
                    75, 0},
        FailureCase{"close of a part that is not found",
                    [](FakePlatform& h) { h.fail(Call::close, "DEMO.KR1", Fault::not_found); }, 75,
                    part1_size},
        FailureCase{"close of a part whose folder is not found",
                    [](FakePlatform& h) { h.fail(Call::close, "DEMO.KR1", Fault::path_not_found); },
                    75, part1_size},
        FailureCase{"a full disk at the close of a part",
                    [](FakePlatform& h) { h.fail(Call::close, "DEMO.KR1", Fault::disk_full); }, 61,
                    part1_size}),
    testing::RowName{});

// The order of the calls matters here, not just the state at the end, so the test looks in the
// host's log for what follows the failed write.
TEST(DiskFullTest, ClosesTheJoinedFileRightAfterTheWriteThatFailed) {
  FakePlatform host;
  // One part is enough: the run ends in part 1, before a second part could matter.
  host.add("DEMO.KR1", std::string(part1_size, '1'));
  // The second write takes 100 bytes and then reports the full disk.
  host.fail(Call::write, "DEMO.KRZ", Fault::disk_full, 2, 100);
  EXPECT_EQ(run_program(host), 61);
  // 3616 is 20000 - 16384, the rest of part 1 after a whole chunk. The log has the size asked for
  // and not the 100 bytes taken, so a change of part1_size or of the chunk size must be followed
  // in this text.
  const auto failed = std::find(host.log.begin(), host.log.end(), "write DEMO.KRZ 3616");
  // Has to stop the test, because the next line steps past the entry that was found, and nothing
  // may be read beyond the end of the log.
  ASSERT_NE(failed, host.log.end());
  // Copies the two entries right after the failed write. Comparing them as a list also catches a
  // further write or a message squeezed in between.
  const std::vector<std::string> next(failed + 1, std::min(failed + 3, host.log.end()));
  const std::vector<std::string> released{"release DEMO.KRZ", "close DEMO.KRZ"};
  EXPECT_EQ(next, released) << "closed before anything else happens";
}

// Pins the table in full: the numbers, the texts and the ascending order, since the rows are
// compared by position. A new error therefore needs a row here at the same place.
TEST(MessageTableTest, HoldsTheTextOfEveryNumberedError) {
  const std::vector<std::pair<int, std::string_view>> expected{
      {5, "Illegal function call"}, {7, "Out of memory"},           {14, "Out of string space"},
      {24, "Device timeout"},       {25, "Device fault"},           {27, "Out of paper"},
      {53, "File not found"},       {57, "Device I/O error"},       {61, "Disk full"},
      {63, "Bad record number"},    {64, "Bad file name"},          {67, "Too many files"},
      {68, "Device unavailable"},   {70, "Permission denied"},      {71, "Disk not ready"},
      {72, "Disk-media error"},     {75, "Path/File access error"}, {76, "Path not found"},
  };
  // Stops the test on a different size, so the loop below cannot index past the end of the shorter
  // list. It also catches an extra row, which the loop alone would miss.
  ASSERT_EQ(message_table.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(static_cast<int>(message_table[i].number), expected[i].first);
    EXPECT_EQ(message_table[i].text, expected[i].second);
    // Checks the lookup by number apart from the row itself; the table could be right while
    // message_text finds the wrong row.
    EXPECT_EQ(message_text(static_cast<ErrorNumber>(expected[i].first)), expected[i].second);
  }
  // Numbers below the first row, in the gaps and after the last one. 6 lies between 5 and 7, and
  // 62 between 61 and 63, so a search that settled for the nearest row would return a neighbour's
  // text instead of the general one.
  for (const int without_a_row : {0, 1, 6, 62, 77, 255}) {
    EXPECT_EQ(message_text(static_cast<ErrorNumber>(without_a_row)), "Unprintable error");
  }
}

}  // namespace
}  // namespace seamvol
