/*
 * Turns an error number into the fixed text that write_fatal_report prints between the leading
 * line break and " in ".
 */
#include "failure/message_table.hpp"

namespace seamvol {

// Each result views a string literal, so it outlives the call and takes no memory, even when the
// failure reported is 7 or 14.
std::string_view message_text(ErrorNumber number) {
  // There is no default case, so a compiler that checks switches can point out an enumerator left
  // without a text.
  switch (number) {
    case ErrorNumber::illegal_function_call:
      return "Illegal function call";
    case ErrorNumber::out_of_memory:
      return "Out of memory";
    case ErrorNumber::out_of_string_space:
      return "Out of string space";
    case ErrorNumber::device_timeout:
      return "Device timeout";
    case ErrorNumber::device_fault:
      return "Device fault";
    case ErrorNumber::out_of_paper:
      return "Out of paper";
    case ErrorNumber::file_not_found:
      return "File not found";
    case ErrorNumber::device_io_error:
      return "Device I/O error";
    case ErrorNumber::disk_full:
      return "Disk full";
    case ErrorNumber::bad_record_number:
      return "Bad record number";
    case ErrorNumber::bad_file_name:
      return "Bad file name";
    case ErrorNumber::too_many_files:
      return "Too many files";
    case ErrorNumber::device_unavailable:
      return "Device unavailable";
    case ErrorNumber::permission_denied:
      return "Permission denied";
    case ErrorNumber::disk_not_ready:
      return "Disk not ready";
    case ErrorNumber::disk_media_error:
      return "Disk-media error";
    case ErrorNumber::path_file_access_error:
      return "Path/File access error";
    case ErrorNumber::path_not_found:
      return "Path not found";
  }
  // Reached by a value that has no enumerator, which the one-byte enum can still hold: 6, for
  // example, matches no case.
  return "Unprintable error";
}

}  // namespace seamvol
