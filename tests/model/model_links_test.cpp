// The model's own statements about links at the names a run looks at, each
// against a layout small enough to tell by hand what the run must leave.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "model.hpp"

namespace seamvol_model {
namespace {

constexpr std::size_t part_length = 100;
constexpr std::size_t header = 32;

Entry file_of(std::size_t length, unsigned seed) {
  Entry entry;
  entry.bytes = pattern(length, seed);
  return entry;
}

Entry link_to(const std::string& target) {
  Entry entry;
  entry.kind = Kind::link;
  entry.link_to = target;
  return entry;
}

Entry directory() {
  Entry entry;
  entry.kind = Kind::directory;
  return entry;
}

// A run in WORK with the given entries there, and a folder OUT beside it
// where links may lead.
Layout layout_with(std::map<std::string, Entry> entries, const std::string& command = "demo") {
  Layout layout;
  layout.command = command;
  layout.entries = std::move(entries);
  layout.entries.emplace("OUT", directory());
  return layout;
}

std::string joined_bytes(const Outcome& outcome) {
  const auto joined = outcome.entries.find("WORK/DEMO.KRZ");
  return joined == outcome.entries.end() ? "(none)" : joined->second.bytes;
}

// A link to an empty file, at a name the probe looks at: what the run must
// show, and what it leaves.
struct EmptyTargetCase {
  const char* name;
  std::string link_at;
  int parts;
  std::string console_has;
  std::size_t joined_length;
};

void PrintTo(const EmptyTargetCase& c, std::ostream* out) {
  *out << c.name;
}

class ALinkToAnEmptyFile : public testing::TestWithParam<EmptyTargetCase> {};

TEST_P(ALinkToAnEmptyFile, IsDeletedAsTheEntryAtTheNameAndTheFileItLeadsToIsKept) {
  const EmptyTargetCase& c = GetParam();
  std::map<std::string, Entry> entries{{"OUT/empty", file_of(0, 0)},
                                       {"WORK/" + c.link_at, link_to("OUT/empty")}};
  for (int number = 1; number <= c.parts; ++number) {
    entries.emplace("WORK/DEMO.KR" + std::to_string(number), file_of(part_length, number));
  }
  const Outcome outcome = run(layout_with(entries));
  EXPECT_EQ(outcome.error, 0) << outcome.place;
  EXPECT_NE(outcome.console.find(c.console_has), std::string::npos) << outcome.console;
  const auto at_name = outcome.entries.find("WORK/" + c.link_at);
  EXPECT_TRUE(at_name == outcome.entries.end() || at_name->second.kind == Kind::file);
  ASSERT_EQ(outcome.entries.count("OUT/empty"), 1U);
  EXPECT_EQ(outcome.entries.at("OUT/empty"), entries.at("OUT/empty"));
  if (c.joined_length == 0) {
    EXPECT_EQ(outcome.entries.count("WORK/DEMO.KRZ"), 0U);
  } else {
    EXPECT_EQ(joined_bytes(outcome).size(), c.joined_length);
    EXPECT_EQ(outcome.entries.at("WORK/DEMO.KRZ").kind, Kind::file);
  }
}

INSTANTIATE_TEST_SUITE_P(AtAProbedName, ALinkToAnEmptyFile,
                         testing::Values(
                             // The joined file's name is free once the link is gone: the join
                             // goes on and creates the file there.
                             EmptyTargetCase{"at_the_joined_name_lets_the_join_go_on", "DEMO.KRZ",
                                             2, "All finished with DEMO.KRZ !",
                                             2 * part_length - header},
                             // A part ends the set as an empty part would.
                             EmptyTargetCase{"at_part_2_ends_the_set_there", "DEMO.KR2", 1,
                                             "All finished with DEMO.KRZ !", part_length},
                             EmptyTargetCase{"at_part_1_is_a_missing_part_1", "DEMO.KR1", 0,
                                             "Sorry, couldn't find DEMO.KR1", 0}),
                         [](const testing::TestParamInfo<EmptyTargetCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ALinkToAnEmptyReadOnlyFile, IsRefusedAsTheReadOnlyFileAndKept) {
  Entry read_only = file_of(0, 0);
  read_only.read_only = true;
  const Outcome outcome = run(layout_with({{"OUT/empty", read_only},
                                           {"WORK/DEMO.KR1", file_of(part_length, 1)},
                                           {"WORK/DEMO.KR2", link_to("OUT/empty")}}));
  EXPECT_EQ(outcome.error, 75);
  EXPECT_EQ(outcome.place, "1000:0087");
  EXPECT_EQ(outcome.entries.at("WORK/DEMO.KR2"), link_to("OUT/empty"));
}

// One set per run: a part in another spelling is taken only where that
// spelling has no part 1 of its own, and a link that leads nowhere is none.
struct OtherSpellingCase {
  const char* name;
  Entry other_first;
  bool takes_part_2;
};

void PrintTo(const OtherSpellingCase& c, std::ostream* out) {
  *out << c.name;
}

class APartInAnotherSpelling : public testing::TestWithParam<OtherSpellingCase> {};

TEST_P(APartInAnotherSpelling, IsTakenUnlessThatSpellingHasAPart1ThatLeadsSomewhere) {
  const OtherSpellingCase& c = GetParam();
  const Outcome outcome = run(layout_with({{"WORK/DEMO.KR1", file_of(part_length, 1)},
                                           {"WORK/Demo.Kr1", c.other_first},
                                           {"WORK/Demo.Kr2", file_of(part_length, 2)}}));
  EXPECT_EQ(outcome.error, 0) << outcome.place;
  const std::string second = c.takes_part_2 ? pattern(part_length, 2).substr(header) : "";
  EXPECT_EQ(joined_bytes(outcome), pattern(part_length, 1) + second);
  EXPECT_EQ(outcome.console.find("Now processing DEMO.KR2") != std::string::npos, c.takes_part_2)
      << outcome.console;
  EXPECT_EQ(outcome.entries.at("WORK/Demo.Kr1"), c.other_first);
  EXPECT_EQ(outcome.entries.count("WORK/Demo.Kr2"), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    WhereItsPart1Is, APartInAnotherSpelling,
    testing::Values(OtherSpellingCase{"a_link_that_leads_nowhere", link_to("OUT/nowhere"), true},
                    OtherSpellingCase{"a_link_to_a_file", link_to("WORK/DEMO.KR1"), false},
                    OtherSpellingCase{"a_file", file_of(part_length, 9), false}),
    [](const testing::TestParamInfo<OtherSpellingCase>& info) {
      return std::string(info.param.name);
    });

// A link that leads nowhere at the joined file's exact name is nothing there
// for the look, so the folder is listed to find another spelling: a listing
// that fails then ends the run as a listing does; one that works finds the
// link, and the creation at its name is refused.
struct DanglingJoinedCase {
  const char* name;
  bool listing_fails;
  int error;
  std::string place;
};

void PrintTo(const DanglingJoinedCase& c, std::ostream* out) {
  *out << c.name;
}

class ALinkThatLeadsNowhereAtTheJoinedName : public testing::TestWithParam<DanglingJoinedCase> {};

TEST_P(ALinkThatLeadsNowhereAtTheJoinedName, HasTheFolderListed) {
  const DanglingJoinedCase& c = GetParam();
  std::string folder = "WORK";
  std::string typed;
  std::map<std::string, Entry> entries;
  for (int level = 1; level <= 8; ++level) {
    folder += "/level" + std::to_string(level);
    typed += "level" + std::to_string(level) + "\\";
    entries.emplace(folder, directory());
  }
  entries.emplace(folder + "/DEMO.KRZ", link_to("OUT/nowhere"));
  Layout layout = layout_with(entries, typed + "demo.kr1");
  if (c.listing_fails) {
    Event fault;
    fault.operation = Operation::listing;
    fault.part = 1;
    fault.fault = Fault::data_error;
    layout.events.push_back(fault);
  }
  const Outcome outcome = run(layout);
  EXPECT_EQ(outcome.error, c.error);
  EXPECT_EQ(outcome.place, c.place);
  EXPECT_EQ(outcome.entries, layout.entries);
}

INSTANTIATE_TEST_SUITE_P(TypedInAnotherCase, ALinkThatLeadsNowhereAtTheJoinedName,
                         testing::Values(DanglingJoinedCase{"and_a_failing_listing_is_57_there",
                                                            true, 57, "1000:001F"},
                                         DanglingJoinedCase{"and_the_creation_at_its_name_is_75",
                                                            false, 75, "1000:0013"}),
                         [](const testing::TestParamInfo<DanglingJoinedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace seamvol_model
