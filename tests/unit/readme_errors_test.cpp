// The error tables users read, in README.md and in the Windows README.txt,
// against the program's own: every error a run can end with is there with its
// text, and nothing else is.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "failure/error_conditions.hpp"
#include "failure/message_table.hpp"
#include "join/call_sites.hpp"

namespace seamvol {
namespace {

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The errors a run can end with: every error of the fault table, and those
// the program raises of itself.
std::set<int> errors_a_run_can_end_with() {
  std::set<int> numbers{static_cast<int>(ErrorNumber::illegal_function_call),
                        static_cast<int>(ErrorNumber::out_of_string_space),
                        static_cast<int>(ErrorNumber::bad_file_name),
                        static_cast<int>(ErrorNumber::permission_denied)};
  for (int fault = 1; fault <= static_cast<int>(platform::Fault::other); ++fault) {
    for (int operation = 0; operation <= static_cast<int>(Operation::current_directory);
         ++operation) {
      numbers.insert(static_cast<int>(
          error_for(static_cast<Operation>(operation), static_cast<platform::Fault>(fault))));
    }
  }
  return numbers;
}

// The number and text of each row that the pattern finds.
std::map<int, std::string> rows(const std::string& text, const std::regex& row) {
  std::map<int, std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator();
       ++it) {
    found[std::stoi((*it)[1])] = (*it)[2];
  }
  return found;
}

void expect_every_error_with_its_text(const std::map<int, std::string>& table) {
  std::set<int> listed;
  for (const auto& [number, text] : table) {
    listed.insert(number);
    EXPECT_TRUE(text.starts_with(message_text(static_cast<ErrorNumber>(number))))
        << number << " " << text;
  }
  EXPECT_EQ(listed, errors_a_run_can_end_with());
}

TEST(ReadmeErrorTablesTest, EveryErrorARunCanEndWithHasItsRowAndItsText) {
  const std::string readme = text_of(SEAMVOL_SOURCE_DIR "/README.md");
  const std::string exit_statuses = readme.substr(readme.find("| Exit status | Meaning |"));
  SCOPED_TRACE("the exit statuses of README.md");
  expect_every_error_with_its_text(rows(exit_statuses.substr(0, exit_statuses.find("\n\n")),
                                        std::regex(R"(\n\| ([1-9][0-9]*) \| ([^|\n]+) \|)")));
}

TEST(ReadmeErrorTablesTest, WhatToDoAfterEachErrorIsSaidForEveryOne) {
  const std::string readme = text_of(SEAMVOL_SOURCE_DIR "/README.md");
  const std::string advice = readme.substr(readme.find("| Error | Likely cause | What to do |"));
  std::map<int, std::string> table;
  const std::regex cell_error(R"(([0-9]+) ([A-Z][A-Za-z/ -]+?)(,|$))");
  std::istringstream lines(advice.substr(0, advice.find("\n\n")));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("| ") || line.starts_with("| Error")) continue;
    const std::string first = line.substr(2, line.find(" |", 2) - 2);
    for (auto it = std::sregex_iterator(first.begin(), first.end(), cell_error);
         it != std::sregex_iterator(); ++it) {
      table[std::stoi((*it)[1])] = (*it)[2];
    }
  }
  expect_every_error_with_its_text(table);
}

// The digits of one column of the README's table of failure places, each
// cell's value as a number; an empty cell gives none.
std::set<unsigned> place_digits(const std::string& table, int column) {
  std::set<unsigned> digits;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    const std::regex row(R"(\| *(`([0-9A-F]+)`)? *\|[^|]*\| *(`([0-9A-F]+)`)? *\|[^|]*\|)");
    std::smatch cells;
    if (!std::regex_match(line, cells, row)) continue;
    if (cells[column].matched) digits.insert(std::stoul(cells[column], nullptr, 16));
  }
  return digits;
}

std::set<unsigned> from_one_to(unsigned last) {
  std::set<unsigned> numbers;
  for (unsigned n = 1; n <= last; ++n) numbers.insert(n);
  return numbers;
}

TEST(ReadmePlacesTest, EveryCallSiteAndEveryStepHasItsRow) {
  const std::string readme = text_of(SEAMVOL_SOURCE_DIR "/README.md");
  const std::string places = readme.substr(readme.find("| `CC` | Call | `S` | Step |"));
  const std::string table = places.substr(0, places.find("\n\n"));
  EXPECT_EQ(place_digits(table, 2), from_one_to(static_cast<unsigned>(Site::close_joined)));
  EXPECT_EQ(place_digits(table, 4), from_one_to(static_cast<unsigned>(Step::look_up)));
}

TEST(ReadmeErrorTablesTest, TheWindowsReadmeNamesEveryErrorWithItsText) {
  const std::string readme = text_of(SEAMVOL_SOURCE_DIR "/docs/README-windows.txt");
  expect_every_error_with_its_text(
      rows(readme, std::regex(R"(\n +([1-9][0-9]*) ([A-Z][A-Za-z/-]+(?: [A-Za-z/-]+)*))")));
}

}  // namespace
}  // namespace seamvol
