/*
 * Runs copy_part on a fake host and checks which bytes reach the joined file and in what sequence
 * of reads and writes. A test first opens both files through the fixture, then sets up any growth,
 * short read or false size, and only then copies; afterwards it compares the host's log and the
 * bytes of DEMO.KRZ. The parameterized suites derive from the same fixture, so they share its
 * channels and buffers. The expected pattern is a length query before each chunk, transfers of at
 * most chunk_size, and a read of one byte to probe for the end.
 */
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

// One line of the transfers: a read or write and how many bytes it asked.
std::string read_of(std::size_t size) {
  return "read " + std::to_string(size);
}
std::string write_of(std::size_t size) {
  return "write " + std::to_string(size);
}

// Bytes that differ from one position to the next, so a misplaced byte shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The period of 23 does not divide the chunk size, so a chunk written twice or out of place
  // would not match its neighbour.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

class CopierTest : public ::testing::Test {
 protected:
  // Returns void because ASSERT_EQ leaves the function it stands in with a plain return.
  void open_files(const std::string& part_bytes) {
    host.add("DEMO.KR2", part_bytes);
    host.add("DEMO.KRZ", "");
    ASSERT_EQ(
        channels.part.try_open(FakePlatform::path("DEMO.KR2"), testing::Access::read_write, {}, {}),
        testing::Fault::none);
    ASSERT_EQ(channels.joined.try_open(FakePlatform::path("DEMO.KRZ"), testing::Access::read_write,
                                       {}, {}),
              testing::Fault::none);
    // Drops the entries made by adding and opening the files, so the log starts with the copy
    // itself.
    host.log.clear();
  }
  // The reads of the part and the writes of the joined file, with their sizes.
  std::vector<std::string> transfers() const {
    std::vector<std::string> kept;
    for (const std::string& line : host.log) {
      if (line.starts_with("read ") || line.starts_with("write ")) {
        // Keeps the first and the last word of an entry: "write DEMO.KRZ 3616" becomes "write
        // 3616". The file name can go because these tests read only the part and write only the
        // joined file.
        kept.push_back(line.substr(0, line.find(' ')) + line.substr(line.rfind(' ')));
      }
    }
    return kept;
  }
  // The site is the same for both modes, so the tests of a failure expect copy_later_part even
  // when the whole part is copied.
  void copy(CopyMode mode) { copy_part(channels, buffers, mode, Site::copy_later_part); }

  // Must stay above channels, which is built from it; members are initialized in the order of
  // their declaration.
  FakePlatform host;
  Channels channels{host};
  TransferBuffers buffers = make_transfer_buffers({});
};

struct CopyCase {
  const char* what;
  CopyMode mode;
  std::size_t part_size;
  std::vector<std::string> transfers;
  std::size_t joined_from;  // the first byte of the part that reaches the joined file
};

class CopySequenceTest : public CopierTest, public ::testing::WithParamInterface<CopyCase> {};

// The part must be exhausted and yet open afterwards: copy_part leaves the closing to its caller.
TEST_P(CopySequenceTest, MovesChunksAndProbesTheEnd) {
  const std::string part = pattern(GetParam().part_size);
  open_files(part);
  copy(GetParam().mode);
  EXPECT_EQ(transfers(), GetParam().transfers);
  // The min keeps substr within range: for the part of 10 bytes with a 32-byte header to drop, it
  // starts at 10 and gives an empty string, where 32 would throw.
  EXPECT_EQ(host.bytes("DEMO.KRZ"), part.substr(std::min(part.size(), GetParam().joined_from)));
  EXPECT_TRUE(channels.part.exhausted());
  EXPECT_TRUE(channels.part.is_open());
}

// A read that comes back short is asked again for the rest: the part of 10 bytes answers the 32 of
// the header with 10, so the next read asks 22. The 33-byte part leaves one byte after its header,
// so its first "read 1" is a chunk and its last is the end probe.
INSTANTIATE_TEST_SUITE_P(
    Table, CopySequenceTest,
    ::testing::Values(
        CopyCase{"a part of one byte", CopyMode::whole_part, 1, {"read 1", "write 1", "read 1"}, 0},
        // A full chunk leaves the mark clear; the next pass has nothing left to move.
        CopyCase{"a part of one whole chunk",
                 CopyMode::whole_part,
                 chunk_size,
                 {read_of(chunk_size), write_of(chunk_size), "read 1"},
                 0},
        CopyCase{"a part of two chunks and a piece",
                 CopyMode::whole_part,
                 2 * chunk_size + 7232,
                 {read_of(chunk_size), write_of(chunk_size), read_of(chunk_size),
                  write_of(chunk_size), "read 7232", "write 7232", "read 1"},
                 0},
        CopyCase{
            "a later part of a header alone", CopyMode::header_drop, 32, {"read 32", "read 1"}, 32},
        CopyCase{"a later part of 33 bytes",
                 CopyMode::header_drop,
                 33,
                 {"read 32", "read 1", "write 1", "read 1"},
                 32},
        CopyCase{"a later part shorter than a header, whose end is still probed",
                 CopyMode::header_drop,
                 10,
                 {"read 32", "read 22", "read 1"},
                 32},
        CopyCase{"a later part of a header and a whole chunk",
                 CopyMode::header_drop,
                 header_size + chunk_size,
                 {"read 32", read_of(chunk_size), write_of(chunk_size), "read 1"},
                 32}),
    testing::RowName{});

TEST_F(CopierTest, AsksForTheLengthBeforeEveryChunk) {
  open_files(pattern(40000));
  copy(CopyMode::whole_part);
  // 40000 bytes are two chunks of 16384 and a piece of 7232, one query for each. A part that ends
  // on a whole chunk takes one query more, which finds nothing left.
  EXPECT_EQ(host.calls(Call::length), 3);
}

class CopierShrinkTest : public CopierTest, public ::testing::WithParamInterface<std::int64_t> {};

// The header's 32 bytes are read; the part then claims fewer.
TEST_P(CopierShrinkTest, APartShorterThanWhatWasReadIsAnIllegalFunctionCall) {
  open_files(pattern(100));
  // Both sizes in use, 10 and 31, lie below the 32 bytes already read, so the remaining length
  // would be negative. The error must come before any write.
  host.report_size("DEMO.KR2", GetParam());
  const auto failure = testing::raised_by([&] { copy(CopyMode::header_drop); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), ErrorNumber::illegal_function_call);
  EXPECT_EQ(failure->place(), place_of(Site::copy_later_part, Step::size_chunk));
  EXPECT_EQ(host.bytes("DEMO.KRZ"), "");
}

INSTANTIATE_TEST_SUITE_P(ShrunkTo, CopierShrinkTest, ::testing::Values(10, 31));

TEST_F(CopierTest, APartTheHostHandsOverInPiecesIsCopiedWhole) {
  const std::string part = pattern(40000);
  open_files(part);
  // The first read yields 1000 bytes and the third a single one. A short count is not the end of
  // the part, and the copy must go on from where it stopped.
  host.cut_short(Call::read, "DEMO.KR2", 1000, 1);
  host.cut_short(Call::read, "DEMO.KR2", 1, 3);
  copy(CopyMode::whole_part);
  EXPECT_EQ(host.bytes("DEMO.KRZ"), part);
}

TEST_F(CopierTest, APartCutShortWhileCopiedAddsOnlyTheBytesRead) {
  const std::string part = pattern(100);
  open_files(part);
  // The chunk is sized from the claimed 40000, but only 100 bytes arrive. Writing the size asked
  // for would add stale buffer contents to the joined file.
  host.report_size("DEMO.KR2", 40000);
  copy(CopyMode::whole_part);
  EXPECT_EQ(host.bytes("DEMO.KRZ"), part);
}

TEST_F(CopierTest, AHeaderReadThatMeetsTheEndLetsNoByteOfTheHeaderThrough) {
  // The part is cut to nothing as its header is read, and grows again after.
  open_files(pattern(33));
  // A header read that yields nothing counts as the end of the part. Going on would take the 33
  // bytes, header included, for data.
  host.cut_short(Call::read, "DEMO.KR2", 0, 1);
  copy(CopyMode::header_drop);
  EXPECT_EQ(host.bytes("DEMO.KRZ"), "");
}

TEST(ChunkTest, IsTheSixteenKilobytesOfTheTransferPattern) {
  // Written as literals because other tests depend on them: 7232 is 40000 less two chunks of
  // 16384.
  EXPECT_EQ(chunk_size, 16384U);
  EXPECT_EQ(header_size, 32U);
}

TEST_F(CopierTest, APartCutBelowWhatWasReadWhileAChunkIsReadIsAnIllegalFunctionCall) {
  const std::string part = pattern(40000);
  open_files(part);
  // The second chunk's read finds the part cut; asked again, it is 100 bytes long.
  host.cut_short(Call::read, "DEMO.KR2", 0, 2);
  // The first two length queries are true. The third reports 100 when 16384 bytes have been read,
  // and the first chunk stays in the joined file.
  host.report_size("DEMO.KR2", 100, 3);
  const auto failure = testing::raised_by([&] { copy(CopyMode::whole_part); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), ErrorNumber::illegal_function_call);
  EXPECT_EQ(failure->place(), place_of(Site::copy_later_part, Step::size_chunk));
  EXPECT_EQ(host.bytes("DEMO.KRZ"), part.substr(0, chunk_size));
}

// Another program appends to a part while it is copied: every byte that a
// read returns reaches the joined file, wherever the growth meets the copy.
struct GrowthCase {
  const char* what;
  std::size_t part_size;
  // The growth comes right after this call, in the given occurrence. With 20000 bytes and the
  // second read, the last 3616 bytes are already in when 100 more appear, so only the end probe
  // can find them.
  Call grown_after;
  int occurrence;
};

class GrowthTest : public CopierTest, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(GrowthTest, APartGrownWhileCopiedLosesNothingThatWasRead) {
  // The pattern is made in one go and then split, so the added bytes continue it and a loss at the
  // seam shows.
  const std::string part = pattern(GetParam().part_size + 100);
  open_files(part.substr(0, GetParam().part_size));
  host.grow(GetParam().grown_after, "DEMO.KR2", part.substr(GetParam().part_size),
            GetParam().occurrence);
  copy(CopyMode::whole_part);
  EXPECT_EQ(host.bytes("DEMO.KRZ"), part);
  EXPECT_TRUE(channels.part.exhausted());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GrowthTest,
    ::testing::Values(GrowthCase{"grown at a multiple of the chunk before the end probe",
                                 2 * chunk_size, Call::length, 3},
                      GrowthCase{"grown after its last chunk was read", 20000, Call::read, 2},
                      GrowthCase{"grown after its whole chunks were read", 2 * chunk_size,
                                 Call::read, 2},
                      GrowthCase{"grown after a short part was sized", 100, Call::length, 1}),
    testing::RowName{});

TEST_F(CopierTest, AGrowthFoundByTheEndProbeIsCopiedInWholeChunks) {
  open_files(pattern(2 * chunk_size));
  // The third length query still sees nothing left, and then 40000 bytes are added. The probe
  // takes one of them, and the other 39999 make two whole chunks and 7231.
  host.grow(Call::length, "DEMO.KR2", std::string(2 * chunk_size + 7232, 'g'), 3);
  copy(CopyMode::whole_part);
  // The byte the end probe found is the first of the growth.
  const std::vector<std::string> expected{read_of(chunk_size),
                                          write_of(chunk_size),
                                          read_of(chunk_size),
                                          write_of(chunk_size),
                                          "read 1",
                                          "write 1",
                                          read_of(chunk_size),
                                          write_of(chunk_size),
                                          read_of(chunk_size),
                                          write_of(chunk_size),
                                          "read 7231",
                                          "write 7231",
                                          "read 1"};
  EXPECT_EQ(transfers(), expected);
}

TEST_F(CopierTest, TheJoinedFileItselfIsRefusedBeforeItIsRead) {
  open_files(pattern(100));
  // The part's channel is opened again on DEMO.KRZ, so both channels stand on one file. The
  // refusal must come even before the header is read, hence the empty list of transfers.
  channels.part.close({});
  ASSERT_EQ(
      channels.part.try_open(FakePlatform::path("DEMO.KRZ"), testing::Access::read_only, {}, {}),
      testing::Fault::none);
  // The bytes are set after the opening because open_files creates this file empty; with contents,
  // a wrongly started copy would have something to damage.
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
