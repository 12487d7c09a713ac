#include "failure/name_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace seamvol {
namespace {

using namespace std::string_literals;

const std::vector<std::string> working_directory{"work", "main"};

// What a name comes to: the host path from the root, or the error refusing it.
struct NameCase {
  std::string name;
  NameUse use;
  std::string path;  // components joined with "/", empty when refused
  ErrorNumber refusal = ErrorNumber::bad_file_name;
};

std::string joined(const std::vector<std::string>& components) {
  std::string text;
  for (const std::string& component : components) text += "/" + component;
  return text;
}

class NameRulesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRulesTest, GivesTheFullNameOrItsRefusal) {
  const NameCase& expected = GetParam();
  const NameRuling ruling = apply_name_rules(expected.name, working_directory, expected.use);
  if (expected.path.empty()) {
    ASSERT_FALSE(ruling.name) << joined(ruling.name->path());
    EXPECT_EQ(ruling.refusal, expected.refusal);
  } else {
    ASSERT_TRUE(ruling.name) << static_cast<int>(ruling.refusal);
    EXPECT_EQ(joined(ruling.name->path()), expected.path);
  }
}

constexpr NameUse open = NameUse::open;
constexpr NameUse remove = NameUse::remove;
std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}
const std::string too_deep = "C:" + repeated("\\ABCDEFGH", 15);

INSTANTIATE_TEST_SUITE_P(
    Accepted, NameRulesTest,
    ::testing::Values(NameCase{"DEMO.KRZ", open, "/work/main/DEMO.KRZ"},
                      NameCase{"demo.krz", open, "/work/main/DEMO.KRZ"},
                      NameCase{"C:\\DATA\\DEMO.KR1", open, "/DATA/DEMO.KR1"},
                      NameCase{"c:/data/demo.kr1", open, "/DATA/DEMO.KR1"},
                      NameCase{"C:DEMO.KR1", open, "/work/main/DEMO.KR1"},
                      NameCase{"\\DEMO.KR1", open, "/DEMO.KR1"},
                      NameCase{"SUB\\.\\DEMO.KR1", open, "/work/main/SUB/DEMO.KR1"},
                      NameCase{"SUB\\..\\DEMO.KR1", open, "/work/main/DEMO.KR1"},
                      NameCase{"..\\DEMO.KR1", open, "/work/DEMO.KR1"},
                      NameCase{"..\\..\\DEMO.KR1", open, "/DEMO.KR1"},
                      NameCase{"ABCDEFGHI", open, "/work/main/ABCDEFGH.I"},
                      NameCase{"ABCDEFGHIJKLM", open, "/work/main/ABCDEFGH.IJK"},
                      NameCase{"DEMO.KR10", open, "/work/main/DEMO.KR1"},
                      NameCase{"DEMO.", open, "/work/main/DEMO"},
                      NameCase{"MY DEMO.KRZ", open, "/work/main/MY DEMO.KRZ"},
                      NameCase{"\xe9T\xe9.KR1", open, "/work/main/\xe9T\xe9.KR1"},
                      NameCase{"C:\\W*\\DEMO.KR1", open, "/W*/DEMO.KR1"},
                      NameCase{"SUB*\\..\\DEMO.KR1", open, "/work/main/DEMO.KR1"},
                      NameCase{"DEMO.KR?", remove, "/work/main/DEMO.KR?"}));

INSTANTIATE_TEST_SUITE_P(
    Refused, NameRulesTest,
    ::testing::Values(NameCase{"ABCDEFGHI.KRZ", open, ""}, NameCase{".KRZ", open, ""},
                      NameCase{"DEMO\\.KRZ", open, ""}, NameCase{"A.B.C", open, ""},
                      NameCase{"DE\"MO.KRZ", open, ""}, NameCase{"DE+MO.KRZ", open, ""},
                      NameCase{"DE,MO.KRZ", open, ""}, NameCase{"DE:MO.KRZ", open, ""},
                      NameCase{"DE;MO.KRZ", open, ""}, NameCase{"DE<MO.KRZ", open, ""},
                      NameCase{"DE=MO.KRZ", open, ""}, NameCase{"DE>MO.KRZ", open, ""},
                      NameCase{"DE[MO.KRZ", open, ""}, NameCase{"DE]MO.KRZ", open, ""},
                      NameCase{"DE|MO.KRZ", open, ""}, NameCase{"\tDEMO.KRZ", open, ""},
                      NameCase{"DE\x1fMO.KRZ", open, ""}, NameCase{"C::DEMO", open, ""},
                      NameCase{"1:DEMO", open, ""}, NameCase{"DEMO.KR*", open, ""},
                      NameCase{"DEMO.KR?", open, ""}, NameCase{"SUB*\\.", open, ""},
                      NameCase{"C:\\..\\DEMO.KRZ", open, ""},
                      NameCase{"..\\..\\..\\DEMO.KRZ", open, ""},
                      NameCase{"A\\\\DEMO.KRZ", open, ""}, NameCase{too_deep, open, ""},
                      NameCase{"Q:DEMO.KRZ", open, "", ErrorNumber::device_unavailable}));

TEST(NameRulesLengthTest, CountsTheDriveAndTheNamesOwnComponentsOnly) {
  const std::string directories = "C:" + repeated("\\ABCDEFGH", 13);
  const std::string fits = directories + "\\ABCDEF.XY";
  const std::string too_long = directories + "\\ABCDEFG.XY";
  ASSERT_EQ(fits.size(), longest_full_name);
  EXPECT_TRUE(apply_name_rules(fits, std::nullopt, NameUse::open).name);
  EXPECT_FALSE(apply_name_rules(too_long, std::nullopt, NameUse::open).name);

  const std::vector<std::string> deep(40, "a-very-long-directory-name");
  EXPECT_TRUE(apply_name_rules("DEMO.KRZ", deep, NameUse::open).name);
}

TEST(NameRulesDirectoryTest, ARelativeNameNeedsAWorkingDirectory) {
  const NameRuling relative = apply_name_rules("DEMO.KRZ", std::nullopt, NameUse::open);
  EXPECT_FALSE(relative.name);
  EXPECT_EQ(relative.refusal, ErrorNumber::device_unavailable);
  EXPECT_TRUE(apply_name_rules("C:\\DEMO.KRZ", std::nullopt, NameUse::open).name);
}

TEST(NameRulesDriveTest, AnotherDriveWithAnAbsolutePathPassesTheRules) {
  const NameRuling ruling = apply_name_rules("Q:\\DEMO.KRZ", working_directory, NameUse::open);
  ASSERT_TRUE(ruling.name);
  EXPECT_EQ(ruling.name->drive, 'Q');
}

}  // namespace
}  // namespace seamvol
