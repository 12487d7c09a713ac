// Memory that runs out at any allocation the program itself makes, one after
// the other, in whole runs of every kind: each ends with "Out of string
// space" at the place of the call that needed the memory, never at a place
// that names no call, and never past the report.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform.hpp"
#include "program/program.hpp"
#include "test_support.hpp"

namespace {

// The allocations counted while a run is watched; the one numbered fail_at
// finds no memory.
struct Allocations {
  bool watched = false;
  long counted = 0;
  long fail_at = 0;
};

Allocations allocations;

}  // namespace

// The program's allocations go through these, so that one can be made to
// fail. Kept out of line: the compiler, seeing malloc and free inside the
// operators of a call, would take them for a mismatched pair.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (allocations.watched && ++allocations.counted == allocations.fail_at) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
  return operator new(size);
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace seamvol {
namespace {

using testing::Call;
using testing::FakePlatform;
using testing::Fault;

// Runs a call of the host with the program's allocations no longer watched.
template <typename HostCall>
decltype(auto) unwatched(HostCall call) {
  const bool watched = std::exchange(allocations.watched, false);
  struct Resume {
    bool watched;
    ~Resume() { allocations.watched = watched; }
  } resume{watched};
  return call();
}

// The in-memory host, whose own bookkeeping never runs out: what the host
// needs inside its calls is tried by the fake's own memory faults, this is
// about the program's.
class HostWithItsOwnMemory : public FakePlatform {
 public:
  std::vector<std::string> command_words() override {
    return unwatched([&] { return FakePlatform::command_words(); });
  }
  platform::Result<char> current_drive() override {
    return unwatched([&] { return FakePlatform::current_drive(); });
  }
  platform::Result<std::vector<std::string>> current_directory(char drive) override {
    return unwatched([&] { return FakePlatform::current_directory(drive); });
  }
  platform::Result<std::string> root(char drive) override {
    return unwatched([&] { return FakePlatform::root(drive); });
  }
  std::string child(const std::string& directory, const std::string& name) override {
    return unwatched([&] { return FakePlatform::child(directory, name); });
  }
  platform::Result<std::vector<std::string>> list(const std::string& directory) override {
    return unwatched([&] { return FakePlatform::list(directory); });
  }
  platform::Result<bool> folds_case(const std::string& directory) override {
    return unwatched([&] { return FakePlatform::folds_case(directory); });
  }
  platform::Result<platform::Status> status(const std::string& path) override {
    return unwatched([&] { return FakePlatform::status(path); });
  }
  platform::Result<platform::Status> status(platform::Handle handle) override {
    return unwatched([&] { return FakePlatform::status(handle); });
  }
  platform::Result<platform::Handle> open(const std::string& path, platform::Access access,
                                          platform::Links links,
                                          platform::Holding holding) override {
    return unwatched([&] { return FakePlatform::open(path, access, links, holding); });
  }
  platform::Result<platform::Handle> create(const std::string& path,
                                            platform::Holding holding) override {
    return unwatched([&] { return FakePlatform::create(path, holding); });
  }
  Fault give_owner_read_write(platform::Handle handle) override {
    return unwatched([&] { return FakePlatform::give_owner_read_write(handle); });
  }
  platform::Result<std::int64_t> length(platform::Handle handle) override {
    return unwatched([&] { return FakePlatform::length(handle); });
  }
  platform::Transfer read_at(platform::Handle handle, std::int64_t position,
                             std::span<std::byte> into) override {
    return unwatched([&] { return FakePlatform::read_at(handle, position, into); });
  }
  platform::Transfer write_at(platform::Handle handle, std::int64_t position,
                              std::span<const std::byte> from) override {
    return unwatched([&] { return FakePlatform::write_at(handle, position, from); });
  }
  Fault reserve(platform::Handle handle, std::int64_t length) override {
    return unwatched([&] { return FakePlatform::reserve(handle, length); });
  }
  Fault release_reserved(platform::Handle handle) override {
    return unwatched([&] { return FakePlatform::release_reserved(handle); });
  }
  Fault close(platform::Handle handle) override {
    return unwatched([&] { return FakePlatform::close(handle); });
  }
  Fault remove(const std::string& path, const platform::FileId& expected) override {
    return unwatched([&] { return FakePlatform::remove(path, expected); });
  }
  bool write_console(std::string_view text) override {
    return unwatched([&] { return FakePlatform::write_console(text); });
  }
  bool console_shows_utf8() override {
    return unwatched([&] { return FakePlatform::console_shows_utf8(); });
  }
  void prepare_keyboard() override {
    unwatched([&] { FakePlatform::prepare_keyboard(); });
  }
  void wait_for_key() override {
    unwatched([&] { FakePlatform::wait_for_key(); });
  }
  void put_keyboard_back() override {
    unwatched([&] { FakePlatform::put_keyboard_back(); });
  }
  void release_folders() override {
    unwatched([&] { FakePlatform::release_folders(); });
  }
};

struct RunCase {
  const char* what;
  std::function<void(FakePlatform&)> lay_out;
};

// The allocations a run of the layout makes, with the one numbered fail_at
// failing (0: none), and the run's exit status and console.
struct WatchedRun {
  long allocations;
  int status;
  std::string console;
};

WatchedRun watched_run(const RunCase& run_case, long fail_at) {
  HostWithItsOwnMemory host;
  run_case.lay_out(host);
  allocations = {true, 0, fail_at};
  const int status = run_program(host);
  const long counted = allocations.counted;
  allocations = {};
  return {counted, status, host.console};
}

class AllocationTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(AllocationTest, EveryAllocationThatFailsIsReportedAtItsCall) {
  const WatchedRun whole = watched_run(GetParam(), 0);
  ASSERT_GT(whole.allocations, 0);
  for (long fail_at = 1; fail_at <= whole.allocations; ++fail_at) {
    SCOPED_TRACE("allocation " + std::to_string(fail_at));
    const WatchedRun run = watched_run(GetParam(), fail_at);
    EXPECT_EQ(run.status, 14) << run.console;
    const std::string report = "Out of string space in module SEAMVOL  at address 1000:";
    const std::size_t at = run.console.rfind(report);
    ASSERT_NE(at, std::string::npos) << run.console;
    // The offset names a call site and a step inside it, as every place does.
    const unsigned offset = std::stoul(run.console.substr(at + report.size(), 4), nullptr, 16);
    EXPECT_GE(offset >> 4U, 0x01U) << run.console;
    EXPECT_LE(offset >> 4U, 0x0BU) << run.console;
    EXPECT_NE(offset & 0xFU, 0U) << run.console;
    EXPECT_TRUE(run.console.ends_with("\r\n")) << run.console;
  }
}

// Names long enough that no string of the run holds them in place of memory.
constexpr const char* folder = "SUBDIR12.XYZ";
constexpr const char* command = "SUBDIR12.XYZ\\ABCDEFGH";

void parts(FakePlatform& host, int count, const std::string& spelling = "ABCDEFGH.KR") {
  testing::FakeFile directory;
  directory.directory = true;
  host.put(FakePlatform::path(folder), directory);
  if (host.command == "DEMO") host.command = command;
  for (int number = 1; number <= count; ++number) {
    host.add(std::string(folder) + "/" + spelling + std::to_string(number),
             std::string(40, static_cast<char>('0' + number)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AllocationTest,
    ::testing::Values(RunCase{"a join of three parts", [](FakePlatform& h) { parts(h, 3); }},
                      RunCase{"a join of nine parts", [](FakePlatform& h) { parts(h, 9); }},
                      RunCase{"a join of parts found in another case",
                              [](FakePlatform& h) {
                                h.command = "subdir12.xyz/abcdefgh";
                                parts(h, 2, "Abcdefgh.Kr");
                              }},
                      RunCase{"a join whose later part has another spelling",
                              [](FakePlatform& h) {
                                parts(h, 1, "abcdefgh.kr");
                                parts(h, 2);
                                h.files.erase(FakePlatform::path("SUBDIR12.XYZ/ABCDEFGH.KR1"));
                              }},
                      RunCase{"a join whose later part belongs to another set",
                              [](FakePlatform& h) {
                                h.command = "subdir12.xyz/abcdefgh";
                                parts(h, 1, "abcdefgh.kr");
                                parts(h, 2);
                              }},
                      RunCase{"a refusal to overwrite",
                              [](FakePlatform& h) {
                                parts(h, 0);
                                h.add("SUBDIR12.XYZ/ABCDEFGH.KRZ", "joined");
                              }},
                      RunCase{"a missing first part", [](FakePlatform& h) { parts(h, 0); }},
                      RunCase{"a join in a folder named absolutely",
                              [](FakePlatform& h) {
                                h.command = "\\WORK\\SUBDIR12.XYZ\\ABCDEFGH";
                                parts(h, 2);
                              }},
                      RunCase{"a join that fails at a read",
                              [](FakePlatform& h) {
                                parts(h, 2);
                                h.fail(Call::read, "SUBDIR12.XYZ/ABCDEFGH.KR2",
                                       Fault::device_error);
                              }}),
    testing::RowName{});

}  // namespace
}  // namespace seamvol
