#include "failure/run_time_error.hpp"

namespace seamvol {

const char* RunTimeError::what() const noexcept {
  return message_text(number_).data();
}

void raise_error(ErrorNumber number, Place place) {
  throw RunTimeError(number, place);
}

}  // namespace seamvol
