/*
 * Throws the failure that run_program catches, reports and returns as its number.
 */
#include "failure/run_time_error.hpp"

namespace seamvol {

void raise_error(ErrorNumber number, Place place) {
  throw RunTimeError(number, place);
}

}  // namespace seamvol
