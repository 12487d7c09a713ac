// Whole runs against the in-memory host: the console of every kind of end,
// the fatal error report, the end sequence and the key pause.

#include "failure/program.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "failure/fatal_report.hpp"
#include "fake_platform.hpp"
#include "join/call_sites.hpp"

namespace seamvol {
namespace {

using testing::Call;
using testing::FakePlatform;
using testing::Fault;

const std::string banner_and_credit =
    " -SEAMVOL.EXE 1.0\r\n  Joins numbered part files back into one, by the seamvol "
    "developers\r\n\r\n";

int run(FakePlatform& host, const std::string& command) {
  host.command = command;
  return run_program(host);
}

TEST(NormalEndTest, WithoutANameShowsTheUsage) {
  FakePlatform host;
  EXPECT_EQ(run(host, "   "), 0);
  EXPECT_EQ(host.console, "\r\nSyntax = SEAMVOL [filename]\r\n\r\n" + banner_and_credit);
  EXPECT_TRUE(host.files.empty());
}

TEST(NormalEndTest, JoinsThreePartsAndReportsEach) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(100, '1'));
  host.add("DEMO.KR2", std::string(32, 'h') + std::string(100, '2'));
  host.add("DEMO.KR3", std::string(32, 'h') + std::string(32, '3'));
  EXPECT_EQ(run(host, "demo"), 0);
  EXPECT_EQ(host.console,
            "\r\nNow processing DEMO.KR1\r\nNow processing DEMO.KR2\r\nNow processing DEMO.KR3\r\n"
            "All finished with DEMO.KRZ !\r\n\r\n" +
                banner_and_credit);
  EXPECT_EQ(host.bytes("DEMO.KRZ"),
            std::string(100, '1') + std::string(100, '2') + std::string(32, '3'));
  EXPECT_FALSE(host.has("DEMO.KR4"));
  EXPECT_EQ(host.open_handles(), 0);
  EXPECT_EQ(host.keys_awaited, 0);
}

TEST(NormalEndTest, RefusesToOverwriteAJoinedFileWithContent) {
  FakePlatform host;
  host.add("DEMO.KRZ", "old");
  EXPECT_EQ(run(host, "DEMO.KR1"), 0);
  EXPECT_EQ(host.console, "\r\nSorry, won't overwrite exising DEMO.KRZ file!\r\n\r\n");
  EXPECT_EQ(host.bytes("DEMO.KRZ"), "old");
  EXPECT_EQ(host.calls(Call::read), 0);
  EXPECT_EQ(host.open_handles(), 0);
}

TEST(NormalEndTest, ReportsAMissingFirstPartAndLeavesNothing) {
  FakePlatform host;
  EXPECT_EQ(run(host, "DEMO"), 0);
  EXPECT_EQ(host.console, "\r\nSorry, couldn't find DEMO.KR1\r\n\r\n");
  EXPECT_TRUE(host.files.empty());
}

TEST(NormalEndTest, StopsAfterPartNineWithoutProbingPartTen) {
  FakePlatform host;
  for (int number = 1; number <= 9; ++number) {
    host.add("DEMO.KR" + std::to_string(number), std::string(40, static_cast<char>('0' + number)));
  }
  EXPECT_EQ(run(host, "DEMO"), 0);
  EXPECT_EQ(host.bytes("DEMO.KRZ").size(), 40u + 8 * 8);
  EXPECT_NE(host.console.find("Now processing DEMO.KR9\r\nAll finished"), std::string::npos);
  for (const std::string& line : host.log) EXPECT_EQ(line.find("KR10"), std::string::npos) << line;
  EXPECT_EQ(host.open_handles(), 0);
}

TEST(FatalReportTest, NamesTheErrorTheModuleAndThePlace) {
  const RunTimeError failure(ErrorNumber::disk_full, Place{0x1000, 0x00AD});
  const std::vector<std::string> expected{"\r\n",     "Disk full",    " in ", "module ",
                                          "SEAMVOL ", " at address ", "1000", ":",
                                          "00AD",     "\r\n"};
  EXPECT_EQ(fatal_report_pieces(failure), expected);
}

TEST(FatalReportTest, ANumberWithoutARowIsUnprintable) {
  const RunTimeError failure(static_cast<ErrorNumber>(200), Place{0xBEEF, 0x0001});
  EXPECT_EQ(fatal_report_pieces(failure)[1], "Unprintable error");
  EXPECT_EQ(fatal_report_pieces(failure)[6], "BEEF");
}

TEST(FatalReportTest, FollowsTheOutputWrittenBeforeIt) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(20000, '1'));
  host.add("DEMO.KR2", std::string(50, '2'));
  host.fail(Call::write, 3, Fault::disk_full);
  EXPECT_EQ(run(host, "DEMO"), 61);
  EXPECT_EQ(host.console,
            "\r\nNow processing DEMO.KR1\r\nNow processing DEMO.KR2\r\n"
            "\r\nDisk full in module SEAMVOL  at address 1000:009D\r\n");
}

TEST(FatalReportTest, IsTriedOnceWhenTheOutputRefusesIt) {
  FakePlatform host;
  host.console_refuses = true;
  host.fail(Call::open, 1, Fault::path_not_found);
  EXPECT_EQ(run(host, "DEMO"), 76);
  EXPECT_EQ(host.console_attempts, 1);
}

// The place of the report for one injected failure.
std::string place_reported(const std::function<void(FakePlatform&)>& inject) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(20000, '1'));
  host.add("DEMO.KR2", std::string(50, '2'));
  inject(host);
  run(host, "DEMO");
  return host.console.substr(host.console.rfind("address ") + 8, 9);
}

TEST(FailurePlaceTest, EveryFailingCallHasAPlaceOfItsOwn) {
  const std::vector<std::function<void(FakePlatform&)>> failures{
      [](FakePlatform& h) { h.fail(Call::open, 1, Fault::path_not_found); },
      [](FakePlatform& h) { h.fail(Call::create, 1, Fault::directory_full); },
      [](FakePlatform& h) { h.fail(Call::remove, 1, Fault::other); },
      [](FakePlatform& h) { h.fail(Call::open, 3, Fault::no_free_handle); },
      [](FakePlatform& h) { h.fail(Call::create, 2, Fault::directory_full); },
      [](FakePlatform& h) { h.fail(Call::read, 1, Fault::device_error); },
      [](FakePlatform& h) { h.fail(Call::write, 1, Fault::disk_full); },
      [](FakePlatform& h) { h.fail(Call::close, 2, Fault::device_error); },
      [](FakePlatform& h) { h.fail(Call::read, 4, Fault::device_error); },
      [](FakePlatform& h) { h.fail(Call::write, 3, Fault::disk_full); },
  };
  std::set<std::string> places;
  for (const auto& inject : failures) {
    const std::string place = place_reported(inject);
    EXPECT_EQ(place_reported(inject), place) << "the same failure, the same place";
    places.insert(place);
  }
  EXPECT_EQ(places.size(), failures.size());
}

TEST(EndSequenceTest, AFailedCloseIsReportedAgainWithTheSamePlaceAndEnds) {
  FakePlatform host;
  host.add("DEMO.KR1", std::string(100, '1'));
  host.add("DEMO.KR2", std::string(100, '2'));
  host.fail(Call::read, 4, Fault::device_error);   // the first chunk of part 2
  host.fail(Call::close, 3, Fault::other);         // the end sequence closing part 2
  host.fail(Call::close, 4, Fault::device_error);  // ... and then the joined file
  EXPECT_EQ(run(host, "DEMO"), 57);
  const std::string first = "\r\nDevice I/O error in module SEAMVOL  at address 1000:009C\r\n";
  const std::string second =
      "\r\nPath/File access error in module SEAMVOL  at address 1000:009C\r\n";
  const std::string third = "\r\nDevice I/O error in module SEAMVOL  at address 1000:009C\r\n";
  EXPECT_TRUE(host.console.ends_with(first + second + third)) << host.console;
  EXPECT_EQ(host.open_handles(), 0);
}

TEST(EndSequenceTest, AFailedCloseAfterANormalEndNamesThePlaceOfThatEnd) {
  FakePlatform host;
  host.add("DEMO.KRZ", "old");
  host.fail(Call::close, 1, Fault::device_error);
  EXPECT_EQ(run(host, "DEMO"), 57);
  EXPECT_TRUE(host.console.ends_with("at address 1000:0026\r\n")) << host.console;
  EXPECT_EQ(host.open_handles(), 0);
}

struct PauseCase {
  bool stdin_console;
  bool stdout_console;
  bool failing;
  bool paused;
};

class KeyPauseTest : public ::testing::TestWithParam<PauseCase> {};

TEST_P(KeyPauseTest, IsOfferedOnlyAfterAFailureOnAnInteractiveConsole) {
  FakePlatform host;
  host.stdin_is_console = GetParam().stdin_console;
  host.stdout_is_console = GetParam().stdout_console;
  if (GetParam().failing) host.fail(Call::open, 1, Fault::path_not_found);
  run(host, "DEMO");
  const std::string prompt = "\r\n\r\nHit any key to return to system\r\n";
  EXPECT_EQ(host.keys_awaited, GetParam().paused ? 1 : 0);
  EXPECT_EQ(host.console.ends_with(prompt), GetParam().paused) << host.console;
}

INSTANTIATE_TEST_SUITE_P(Table, KeyPauseTest,
                         ::testing::Values(PauseCase{true, true, true, true},
                                           PauseCase{false, true, true, false},
                                           PauseCase{true, false, true, false},
                                           PauseCase{false, false, true, false},
                                           PauseCase{true, true, false, false}));

}  // namespace
}  // namespace seamvol
