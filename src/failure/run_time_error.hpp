#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "failure/message_table.hpp"

namespace seamvol {

// Where the run was when an operation failed: a segment shared by the whole
// run and an offset of its own for every place that can fail, so a report
// names the failing operation exactly.
struct Place {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

// A failure that ends the run. It is thrown only by raise_error and caught
// only where the run is started, which writes the report and ends the run.
class RunTimeError : public std::exception {
 public:
  RunTimeError(ErrorNumber number, Place place) : number_(number), place_(place) {}
  ErrorNumber number() const { return number_; }
  Place place() const { return place_; }

 private:
  ErrorNumber number_;
  Place place_;
};

[[noreturn]] void raise_error(ErrorNumber number, Place place);

// Runs a step that needs memory; memory the host cannot give is "Out of
// string space" at the step's place.
template <typename Step>
decltype(auto) allocating(Place place, Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    raise_error(ErrorNumber::out_of_string_space, place);
  }
}

}  // namespace seamvol
