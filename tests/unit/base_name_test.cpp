#include <gtest/gtest.h>

#include "join/join_run.hpp"

namespace seamvol {
namespace {

struct BaseNameCase {
  std::string_view raw;
  std::string_view base;
};

class BaseNameTest : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(BaseNameTest, FollowsTheCommandTextRule) {
  EXPECT_EQ(base_name_of(command_text_rule(GetParam().raw)), GetParam().base);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, BaseNameTest,
    ::testing::Values(BaseNameCase{"DEMO", "DEMO"}, BaseNameCase{"demo", "DEMO"},
                      BaseNameCase{"DEMO.KR1", "DEMO"}, BaseNameCase{"DEMO.KRZ", "DEMO"},
                      BaseNameCase{"DEMO.TXT", "DEMO"}, BaseNameCase{"dEmO.kr1", "DEMO"},
                      BaseNameCase{"C:\\MY.DIR\\DEMO", "C:\\MY"},
                      BaseNameCase{"c:\\work\\demo", "C:\\WORK\\DEMO"},
                      BaseNameCase{"   DEMO   ", "DEMO"}, BaseNameCase{"MY DEMO", "MY DEMO"},
                      BaseNameCase{"  two  words  ", "TWO  WORDS"},
                      BaseNameCase{"DEMO .KR1", "DEMO "}, BaseNameCase{".KR1", ""},
                      BaseNameCase{"demo\rtail", "DEMO"}, BaseNameCase{"demo\0tail"sv, "DEMO"},
                      BaseNameCase{"\tdemo", "\tDEMO"},
                      BaseNameCase{"caf\xc3\xa9", "CAF\xc3\xa9"}));

TEST(CommandTextTest, BlanksAloneAreAnEmptyCommand) {
  EXPECT_EQ(command_text_rule(""), "");
  EXPECT_EQ(command_text_rule("     "), "");
  EXPECT_EQ(command_text_rule("  \r demo"), "");
}

}  // namespace
}  // namespace seamvol
