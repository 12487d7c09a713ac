#pragma once

#include <cstdint>
#include <string_view>

namespace seamvol {

// The numbered run-time errors a run can meet. Any number from 1 to 255 may
// stand in a report; only these have a text of their own.
enum class ErrorNumber : std::uint8_t {
  illegal_function_call = 5,
  out_of_memory = 7,
  out_of_string_space = 14,
  device_timeout = 24,
  device_fault = 25,
  out_of_paper = 27,
  file_not_found = 53,
  device_io_error = 57,
  disk_full = 61,
  bad_record_number = 63,
  bad_file_name = 64,
  too_many_files = 67,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  path_file_access_error = 75,
  path_not_found = 76,
};

// The text the fatal error report prints for an error number.
std::string_view message_text(ErrorNumber number);

}  // namespace seamvol
