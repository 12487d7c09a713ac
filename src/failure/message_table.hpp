#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace seamvol {

// The numbered run-time errors a run can meet. Any number from 1 to 255 may
// stand in a report; the table below gives the ones with a text of their own.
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

struct Message {
  ErrorNumber number;
  std::string_view text;
};

// The text of every error the fatal error report can name.
inline constexpr std::array message_table{
    Message{ErrorNumber::illegal_function_call, "Illegal function call"},
    Message{ErrorNumber::out_of_memory, "Out of memory"},
    Message{ErrorNumber::out_of_string_space, "Out of string space"},
    Message{ErrorNumber::device_timeout, "Device timeout"},
    Message{ErrorNumber::device_fault, "Device fault"},
    Message{ErrorNumber::out_of_paper, "Out of paper"},
    Message{ErrorNumber::file_not_found, "File not found"},
    Message{ErrorNumber::device_io_error, "Device I/O error"},
    Message{ErrorNumber::disk_full, "Disk full"},
    Message{ErrorNumber::bad_record_number, "Bad record number"},
    Message{ErrorNumber::bad_file_name, "Bad file name"},
    Message{ErrorNumber::too_many_files, "Too many files"},
    Message{ErrorNumber::device_unavailable, "Device unavailable"},
    Message{ErrorNumber::permission_denied, "Permission denied"},
    Message{ErrorNumber::disk_not_ready, "Disk not ready"},
    Message{ErrorNumber::disk_media_error, "Disk-media error"},
    Message{ErrorNumber::path_file_access_error, "Path/File access error"},
    Message{ErrorNumber::path_not_found, "Path not found"},
};

// The text the fatal error report prints for an error number: its row in the
// table, else "Unprintable error".
constexpr std::string_view message_text(ErrorNumber number) {
  for (const Message& message : message_table) {
    if (message.number == number) return message.text;
  }
  return "Unprintable error";
}

}  // namespace seamvol
