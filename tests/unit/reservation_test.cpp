// The room set aside in the joined file before each part's bytes arrive: the
// file's length is always exactly its bytes, whatever ends the run, and a
// host that sets nothing aside changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "fake_platform.hpp"
#include "join/copier.hpp"
#include "program/program.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

using testing::Call;
using testing::FakePlatform;
using testing::Fault;

const std::string part1(20000, '1');
const std::string part2 = std::string(32, 'h') + std::string(30000, '2');

struct EndCase {
  const char* what;
  std::function<void(FakePlatform&)> inject;
  int status;
  std::size_t joined_size;
};

class ReservationTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ReservationTest, LeavesNoRoomPastTheEndOfTheJoinedFile) {
  FakePlatform host;
  host.add("DEMO.KR1", part1);
  host.add("DEMO.KR2", part2);
  GetParam().inject(host);
  EXPECT_EQ(run_program(host), GetParam().status) << host.console;
  const testing::FakeFile& joined = host.files.at(FakePlatform::path("DEMO.KRZ"));
  EXPECT_EQ(joined.bytes, (part1 + part2.substr(32)).substr(0, GetParam().joined_size));
  EXPECT_EQ(joined.allocated, joined.bytes.size()) << "room set aside was given back";
  EXPECT_EQ(host.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReservationTest,
    ::testing::Values(
        EndCase{"a normal end", [](FakePlatform&) {}, 0, 50000},
        EndCase{"a full disk in the first part",
                [](FakePlatform& h) { h.fail(Call::write, "DEMO.KRZ", Fault::disk_full, 2, 10); },
                61, chunk_size + 10},
        EndCase{"a read failure after the room for part 2 was set aside",
                [](FakePlatform& h) { h.fail(Call::read, "DEMO.KR2", Fault::device_error, 3); }, 57,
                20000 + chunk_size},
        EndCase{"a part that became shorter while copied",
                [](FakePlatform& h) { h.report_size("DEMO.KR2", 100, 2); }, 5, 20000 + chunk_size},
        EndCase{"a refused reservation after one that left room",
                [](FakePlatform& h) {
                  // Part 1 is shorter than its probe found, so its room is not used up.
                  h.report_open_size("DEMO.KR1", 100000);
                  h.fail(Call::reserve, "DEMO.KRZ", Fault::other, 2);
                },
                0, 50000},
        EndCase{"a failed close at the end",
                [](FakePlatform& h) { h.fail(Call::close, "DEMO.KRZ", Fault::device_error, 2); },
                57, 50000}),
    testing::RowName{});

TEST(ReservationRoomTest, AsksForTheRoomOfEachPartInItsTurn) {
  FakePlatform host;
  host.add("DEMO.KR1", part1);
  host.add("DEMO.KR2", part2);
  // Part 3 adds exactly one chunk, part 4 a byte less, part 5 only its header.
  host.add("DEMO.KR3", std::string(32 + chunk_size, '3'));
  host.add("DEMO.KR4", std::string(32 + chunk_size - 1, '4'));
  host.add("DEMO.KR5", std::string(10, 'h'));
  EXPECT_EQ(run_program(host), 0);
  std::vector<std::string> reservations;
  std::copy_if(host.log.begin(), host.log.end(), std::back_inserter(reservations),
               [](const std::string& line) { return line.starts_with("reserve "); });
  // A part that adds less than a chunk fits in what its one write takes
  // anyway, so it asks for no room.
  const std::vector<std::string> expected{"reserve DEMO.KRZ 20000", "reserve DEMO.KRZ 50000",
                                          "reserve DEMO.KRZ " + std::to_string(50000 + chunk_size)};
  EXPECT_EQ(reservations, expected);
}

TEST(ReservationRefusedTest, ChangesNothing) {
  FakePlatform refusing;
  FakePlatform reserving;
  for (FakePlatform* host : {&refusing, &reserving}) {
    host->add("DEMO.KR1", part1);
    host->add("DEMO.KR2", part2);
  }
  refusing.fail(Call::reserve, "DEMO.KRZ", Fault::other, 1);
  refusing.fail(Call::reserve, "DEMO.KRZ", Fault::disk_full, 2);
  EXPECT_EQ(run_program(refusing), 0);
  EXPECT_EQ(run_program(reserving), 0);
  EXPECT_EQ(refusing.console, reserving.console);
  EXPECT_EQ(refusing.bytes("DEMO.KRZ"), reserving.bytes("DEMO.KRZ"));
  EXPECT_EQ(refusing.files.at(FakePlatform::path("DEMO.KRZ")).allocated,
            refusing.bytes("DEMO.KRZ").size())
      << "what a refused reservation kept is given back";
}

TEST(ReservationGiveBackTest, AGiveBackThatFailsFailsTheCloseAndIsReported) {
  FakePlatform host;
  host.add("DEMO.KR1", part1);
  host.add("DEMO.KR2", part2);
  host.fail(Call::release, "DEMO.KRZ", Fault::device_error);
  EXPECT_EQ(run_program(host), 57);
  EXPECT_TRUE(
      host.console.ends_with("\r\nDevice I/O error in module SEAMVOL  at address 1000:0086\r\n"))
      << host.console;
  EXPECT_EQ(host.open_handles(), 0);
}

}  // namespace
}  // namespace seamvol
