// How a deletion that must free the name at once reads the host's answers,
// and the names a file is moved aside to where the host lacks such a deletion.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/windows/deletion.hpp"

namespace seamvol {
namespace {

using platform::windows::AsideName;
using platform::windows::lacks_deletion_at_once;

// Checks two pure pieces of a deletion, with no file touched: which host statuses mean that the
// deletion at once is lacking, so that the file is moved aside instead, and how the name it is
// moved to is made up. A status that tells of a real failure, such as access denied, must not lead
// to the move.
struct AnswerCase {
  const char* what;
  std::uint32_t status;
  bool moves_aside;
};

class DeletionAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(DeletionAnswerTest, MovesTheFileAsideOnlyWhereTheHostLacksTheDeletion) {
  // The rows write the status unsigned, as 0xC0000002 does not fit a signed 32-bit value. The cast
  // keeps its bits and gives -1073741822.
  EXPECT_EQ(lacks_deletion_at_once(static_cast<std::int32_t>(GetParam().status)),
            GetParam().moves_aside);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DeletionAnswerTest,
    ::testing::Values(AnswerCase{"wine, which has no such call", 0xC0000002, true},
                      AnswerCase{"Windows before 1709", 0xC0000003, true},
                      AnswerCase{"FAT, which takes no such flag", 0xC000000D, true},
                      AnswerCase{"a device that takes no such request", 0xC0000010, true},
                      AnswerCase{"a share that does not support it", 0xC00000BB, true},
                      AnswerCase{"access denied", 0xC0000022, false},
                      AnswerCase{"a sharing violation", 0xC0000043, false},
                      AnswerCase{"a file that cannot be deleted", 0xC0000121, false},
                      AnswerCase{"a device error", 0xC0000185, false},
                      AnswerCase{"a medium gone", 0xC0000013, false}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) {
      std::string name;
      for (const char c : std::string(info.param.what)) {
        // Blanks and commas are dropped, not replaced, so two descriptions that differ only in
        // these would give the same test name, which googletest refuses.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
      }
      return name;
    });

TEST(AsideNameTest, IsTheFilesIndexThenACountForEachNameTaken) {
  EXPECT_EQ(std::wstring(AsideName(1234, 0).text()), L".seamvol-1234");
  EXPECT_EQ(std::wstring(AsideName(1234, 1).text()), L".seamvol-1234-1");
  EXPECT_EQ(std::wstring(AsideName(0, 99).text()), L".seamvol-0-99");
  // The largest index and count give the longest name, 40 characters: 9 before the index, 20
  // digits, a hyphen and 10 digits.
  EXPECT_EQ(std::wstring(AsideName(UINT64_MAX, UINT32_MAX).text()),
            L".seamvol-18446744073709551615-4294967295");
  std::set<std::wstring> names;
  for (unsigned taken = 0; taken < 100; ++taken) {
    names.emplace(AsideName(7, taken).text());
  }
  // A set keeps equal names once, so a size of 100 shows that no count gave a name twice.
  EXPECT_EQ(names.size(), 100U);
}

}  // namespace
}  // namespace seamvol
