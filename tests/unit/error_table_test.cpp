// Each way the host can refuse an operation, injected into a whole run, and
// the numbered error it ends with. The joined file must keep exactly what was
// written before the failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "failure/program.hpp"
#include "fake_platform.hpp"

namespace seamvol {
namespace {

using testing::Call;
using testing::FakePlatform;
using testing::Fault;

constexpr std::size_t part1_size = 20000;
constexpr std::size_t part2_size = 100;

// The run opens DEMO.KRZ (missing: create, reopen), then DEMO.KR1, the joined
// file again, DEMO.KR2, and DEMO.KR3 (missing). Calls are counted in that order.
constexpr int open_of_first_part = 3;
constexpr int create_of_joined = 1;
constexpr int length_of_first_part = 2;
constexpr int read_of_second_chunk = 2;
constexpr int write_of_second_chunk = 2;
constexpr int close_of_first_part = 2;
constexpr int remove_of_probed_joined = 1;

struct FailureCase {
  const char* what;
  std::function<void(FakePlatform&)> inject;
  int error;
  std::size_t joined_size;  // bytes the joined file holds afterwards; npos: no joined file
};

constexpr std::size_t no_joined_file = std::string::npos;

class ErrorTableTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ErrorTableTest, RaisesTheErrorOfItsRowAndKeepsWhatWasWritten) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(part1_size, '1'));
  host.add("DEMO.KR2", std::string(part2_size, '2'));
  GetParam().inject(host);

  EXPECT_EQ(run_program(host), GetParam().error) << host.console;
  EXPECT_EQ(host.open_handles(), 0);
  if (GetParam().joined_size == no_joined_file) {
    EXPECT_FALSE(host.has("DEMO.KRZ"));
  } else {
    ASSERT_TRUE(host.has("DEMO.KRZ"));
    EXPECT_EQ(host.bytes("DEMO.KRZ"),
              std::string(part1_size, '1').substr(0, GetParam().joined_size));
  }
  EXPECT_EQ(host.bytes("DEMO.KR1"), std::string(part1_size, '1'));
}

void refuse_all_modes(FakePlatform& host, int first_open, Fault fault) {
  for (int i = 0; i < 3; ++i) host.fail(Call::open, first_open + i, fault);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTableTest,
    ::testing::Values(
        FailureCase{
            "open refused in every mode",
            [](FakePlatform& h) { refuse_all_modes(h, open_of_first_part, Fault::access_denied); },
            75, no_joined_file},
        FailureCase{"open refused by a lock",
                    [](FakePlatform& h) {
                      refuse_all_modes(h, open_of_first_part, Fault::sharing_violation);
                    },
                    70, no_joined_file},
        FailureCase{"open of a path whose directory is missing",
                    [](FakePlatform& h) { h.fail(Call::open, 1, Fault::path_not_found); }, 76,
                    no_joined_file},
        FailureCase{
            "open without a free handle",
            [](FakePlatform& h) { h.fail(Call::open, open_of_first_part, Fault::no_free_handle); },
            75, no_joined_file},
        FailureCase{
            "open without memory",
            [](FakePlatform& h) { h.fail(Call::open, open_of_first_part, Fault::no_memory); }, 7,
            no_joined_file},
        FailureCase{"open of a name too long for the host",
                    [](FakePlatform& h) { h.fail(Call::open, 1, Fault::name_too_long); }, 64,
                    no_joined_file},
        FailureCase{"open of a FIFO or device",
                    [](FakePlatform& h) {
                      h.fail(Call::open, open_of_first_part, Fault::not_regular_file);
                    },
                    57, no_joined_file},
        FailureCase{"open on a drive without a medium",
                    [](FakePlatform& h) { h.fail(Call::open, 1, Fault::no_medium); }, 71,
                    no_joined_file},
        FailureCase{"open on a medium of unknown type",
                    [](FakePlatform& h) { h.fail(Call::open, 1, Fault::bad_medium); }, 72,
                    no_joined_file},
        FailureCase{"open of a unit that is not there",
                    [](FakePlatform& h) { h.fail(Call::open, 1, Fault::no_device); }, 68,
                    no_joined_file},
        FailureCase{
            "create refused for lack of access",
            [](FakePlatform& h) { h.fail(Call::create, create_of_joined, Fault::access_denied); },
            75, no_joined_file},
        FailureCase{
            "create in a full directory",
            [](FakePlatform& h) { h.fail(Call::create, create_of_joined, Fault::directory_full); },
            67, no_joined_file},
        FailureCase{
            "create on a read-only file system",
            [](FakePlatform& h) { h.fail(Call::create, create_of_joined, Fault::write_protected); },
            70, no_joined_file},
        FailureCase{
            "create that finds no file",
            [](FakePlatform& h) { h.fail(Call::create, create_of_joined, Fault::not_found); }, 53,
            no_joined_file},
        FailureCase{
            "length query refused",
            [](FakePlatform& h) { h.fail(Call::length, length_of_first_part, Fault::other); }, 63,
            no_joined_file},
        FailureCase{"length query with a device error",
                    [](FakePlatform& h) {
                      h.fail(Call::length, length_of_first_part, Fault::device_error);
                    },
                    57, no_joined_file},
        FailureCase{"comparing part and joined file refused",
                    [](FakePlatform& h) { h.fail(Call::identity, 1, Fault::device_error); }, 57, 0},
        FailureCase{
            "read with a device error",
            [](FakePlatform& h) { h.fail(Call::read, read_of_second_chunk, Fault::device_error); },
            57, 16384},
        FailureCase{
            "read refused",
            [](FakePlatform& h) { h.fail(Call::read, read_of_second_chunk, Fault::access_denied); },
            75, 16384},
        FailureCase{"read refused by a lock",
                    [](FakePlatform& h) {
                      h.fail(Call::read, read_of_second_chunk, Fault::sharing_violation);
                    },
                    70, 16384},
        FailureCase{
            "read at a position that cannot be set",
            [](FakePlatform& h) { h.fail(Call::read, read_of_second_chunk, Fault::bad_position); },
            63, 16384},
        FailureCase{"write on a full disk",
                    [](FakePlatform& h) {
                      h.fail(Call::write, write_of_second_chunk, Fault::disk_full, 100);
                    },
                    61, 16384 + 100},
        FailureCase{"write taken only in part",
                    [](FakePlatform& h) { h.cut_short(Call::write, write_of_second_chunk, 1000); },
                    61, 16384 + 1000},
        FailureCase{"write refused",
                    [](FakePlatform& h) { h.fail(Call::write, 1, Fault::access_denied); }, 75, 0},
        FailureCase{"write on a read-only file system",
                    [](FakePlatform& h) { h.fail(Call::write, 1, Fault::write_protected); }, 70, 0},
        FailureCase{"write with a device error",
                    [](FakePlatform& h) { h.fail(Call::write, 1, Fault::device_error); }, 57, 0},
        FailureCase{
            "close of a part with a device error",
            [](FakePlatform& h) { h.fail(Call::close, close_of_first_part, Fault::device_error); },
            57, part1_size},
        FailureCase{"close of a part refused",
                    [](FakePlatform& h) { h.fail(Call::close, close_of_first_part, Fault::other); },
                    75, part1_size},
        FailureCase{"delete refused for lack of access",
                    [](FakePlatform& h) {
                      h.fail(Call::remove, remove_of_probed_joined, Fault::access_denied);
                    },
                    75, 0},
        FailureCase{
            "delete refused otherwise",
            [](FakePlatform& h) { h.fail(Call::remove, remove_of_probed_joined, Fault::other); },
            53, 0},
        FailureCase{"a working directory the host cannot report",
                    [](FakePlatform& h) { h.working_directory.reset(); }, 68, no_joined_file}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ErrorTableDiskFullTest, ClosesTheJoinedFileBeforeTheReport) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(part1_size, '1'));
  host.fail(Call::write, write_of_second_chunk, Fault::disk_full, 100);
  EXPECT_EQ(run_program(host), 61);
  const auto closed = std::find(host.log.begin(), host.log.end(), "close /WORK/DEMO.KRZ");
  const auto reported = std::find(host.log.begin(), host.log.end(), "print Disk full");
  ASSERT_NE(closed, host.log.end());
  EXPECT_LT(closed, reported);
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "close /WORK/DEMO.KRZ"), 1 + 1)
      << "closed once after its creation and once after the short write";
}

}  // namespace
}  // namespace seamvol
