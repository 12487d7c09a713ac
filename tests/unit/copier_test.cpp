#include "join/copier.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

using testing::Call;
using testing::FakePlatform;

// Bytes that differ from one position to the next, so a misplaced byte shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

class CopierTest : public ::testing::Test {
 protected:
  void open_files(const std::string& part_bytes) {
    host.add("DEMO.KR2", part_bytes);
    host.add("DEMO.KRZ", "");
    channels.part.attach(
        host.open(FakePlatform::path("DEMO.KR2"), testing::Access::read_write).value);
    channels.joined.attach(
        host.open(FakePlatform::path("DEMO.KRZ"), testing::Access::read_write).value);
    host.log.clear();
  }
  std::vector<std::string> transfers() const {
    std::vector<std::string> kept;
    for (const std::string& line : host.log) {
      if (line.starts_with("read ") || line.starts_with("write ")) kept.push_back(line);
    }
    return kept;
  }
  void copy(CopyMode mode) { copy_part(channels, buffers, mode, Site::copy_later_part); }

  FakePlatform host;
  Channels channels{host};
  TransferBuffers buffers = make_transfer_buffers({});
};

struct CopyCase {
  CopyMode mode;
  std::size_t part_size;
  std::vector<std::string> transfers;
  std::size_t joined_from;  // the first byte of the part that reaches the joined file
};

class CopySequenceTest : public CopierTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopySequenceTest, MovesChunksAndProbesTheEnd) {
  const std::string part = pattern(GetParam().part_size);
  open_files(part);
  copy(GetParam().mode);
  EXPECT_EQ(transfers(), GetParam().transfers);
  EXPECT_EQ(host.bytes("DEMO.KRZ"), part.substr(std::min(part.size(), GetParam().joined_from)));
  EXPECT_TRUE(channels.part.exhausted());
  EXPECT_TRUE(channels.part.is_open());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopySequenceTest,
    ::testing::Values(
        CopyCase{CopyMode::whole_part, 1, {"read 1", "write 1", "read 1"}, 0},
        // A full chunk leaves the mark clear; the next pass has nothing left to move.
        CopyCase{CopyMode::whole_part, 16384, {"read 16384", "write 16384", "read 1"}, 0},
        CopyCase{CopyMode::whole_part,
                 40000,
                 {"read 16384", "write 16384", "read 16384", "write 16384", "read 7232",
                  "write 7232", "read 1"},
                 0},
        CopyCase{CopyMode::header_drop, 32, {"read 32", "read 1"}, 32},
        CopyCase{CopyMode::header_drop, 33, {"read 32", "read 1", "write 1", "read 1"}, 32},
        CopyCase{CopyMode::header_drop, 10, {"read 32", "read 1"}, 32},
        CopyCase{
            CopyMode::header_drop, 16416, {"read 32", "read 16384", "write 16384", "read 1"}, 32}));

TEST_F(CopierTest, AsksForTheLengthBeforeEveryChunk) {
  open_files(pattern(40000));
  copy(CopyMode::whole_part);
  EXPECT_EQ(host.calls(Call::length), 3);
}

TEST_F(CopierTest, APartShorterThanWhatWasReadIsAnIllegalFunctionCall) {
  open_files(pattern(100));
  host.report_size(1, 10);
  const auto failure = testing::raised_by([&] { copy(CopyMode::header_drop); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), ErrorNumber::illegal_function_call);
  EXPECT_EQ(host.bytes("DEMO.KRZ"), "");
}

TEST_F(CopierTest, APartCutShortWhileCopiedAddsOnlyTheBytesRead) {
  const std::string part = pattern(100);
  open_files(part);
  host.report_size(1, 40000);
  copy(CopyMode::whole_part);
  EXPECT_EQ(host.bytes("DEMO.KRZ"), part);
}

TEST_F(CopierTest, TheJoinedFileItselfIsRefusedBeforeItIsRead) {
  open_files(pattern(100));
  channels.part.close({});
  channels.part.attach(host.open(FakePlatform::path("DEMO.KRZ"), testing::Access::read_only).value);
  host.files.at(FakePlatform::path("DEMO.KRZ")).bytes = pattern(50);
  host.log.clear();
  const auto failure = testing::raised_by([&] { copy(CopyMode::header_drop); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), ErrorNumber::permission_denied);
  EXPECT_TRUE(transfers().empty());
  EXPECT_EQ(host.bytes("DEMO.KRZ"), pattern(50));
}

}  // namespace
}  // namespace seamvol
