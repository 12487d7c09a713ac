#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "failure/run_time_error.hpp"

namespace seamvol::testing {

// The error a call raises, or nothing when it returns.
inline std::optional<RunTimeError> raised_by(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunTimeError& failure) {
    return failure;
  }
  return std::nullopt;
}

// Names a row of a parameterized test after its own description, so that the
// test reads as a sentence: "a name of 66 gets a line of its own" becomes
// a_name_of_66_gets_a_line_of_its_own.
struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    std::string name;
    for (const char c : std::string(info.param.what)) {
      const bool word = std::isalnum(static_cast<unsigned char>(c)) != 0;
      if (word) {
        name += c;
      } else if (!name.empty() && name.back() != '_') {
        name += '_';
      }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
  }
};

}  // namespace seamvol::testing

namespace seamvol {
namespace {

// Shows a row of a table by its description wherever GoogleTest prints it.
// It stands in the same unnamed namespace as the rows of the including test.
template <typename Row>
requires requires(const Row& row) {
  std::string(row.what);
}
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.what;
}

}  // namespace
}  // namespace seamvol
