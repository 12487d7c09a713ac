#include "failure/error_conditions.hpp"

namespace seamvol {

namespace {

using platform::Fault;

// What a fault means for an operation whose refusal has no special meaning.
ErrorNumber general_error(Fault fault) {
  switch (fault) {
    case Fault::sharing_violation:
    case Fault::write_protected:
      return ErrorNumber::permission_denied;
    case Fault::path_not_found:
      return ErrorNumber::path_not_found;
    case Fault::name_too_long:
    case Fault::bad_name:
      return ErrorNumber::bad_file_name;
    case Fault::bad_position:
      return ErrorNumber::bad_record_number;
    case Fault::device_error:
    case Fault::not_regular_file:
      return ErrorNumber::device_io_error;
    case Fault::device_timeout:
      return ErrorNumber::device_timeout;
    case Fault::write_fault:
      return ErrorNumber::device_fault;
    case Fault::out_of_paper:
      return ErrorNumber::out_of_paper;
    case Fault::no_device:
      return ErrorNumber::device_unavailable;
    case Fault::no_medium:
      return ErrorNumber::disk_not_ready;
    case Fault::bad_medium:
      return ErrorNumber::disk_media_error;
    case Fault::no_memory:
      return ErrorNumber::out_of_memory;
    case Fault::not_found:
      return ErrorNumber::file_not_found;
    case Fault::disk_full:
      return ErrorNumber::disk_full;
    case Fault::none:
    case Fault::access_denied:
    case Fault::directory_full:
    case Fault::is_directory:
    case Fault::no_free_handle:
    case Fault::already_exists:
    case Fault::is_link:
    case Fault::replaced:
    case Fault::other:
      break;
  }
  return ErrorNumber::path_file_access_error;
}

ErrorNumber create_error(Fault fault) {
  switch (fault) {
    case Fault::directory_full:
    case Fault::disk_full:
      return ErrorNumber::too_many_files;
    case Fault::none:
    case Fault::not_found:
    case Fault::path_not_found:
    case Fault::access_denied:
    case Fault::sharing_violation:
    case Fault::write_protected:
    case Fault::is_directory:
    case Fault::not_regular_file:
    case Fault::device_error:
    case Fault::device_timeout:
    case Fault::write_fault:
    case Fault::out_of_paper:
    case Fault::no_device:
    case Fault::no_medium:
    case Fault::bad_medium:
    case Fault::no_memory:
    case Fault::no_free_handle:
    case Fault::name_too_long:
    case Fault::bad_name:
    case Fault::bad_position:
    case Fault::already_exists:
    case Fault::is_link:
    case Fault::replaced:
    case Fault::other:
      break;
  }
  return general_error(fault);
}

// The faults of a failing device, which keep their meaning at any operation.
bool is_device_failure(Fault fault) {
  switch (fault) {
    case Fault::device_error:
    case Fault::device_timeout:
    case Fault::write_fault:
    case Fault::no_medium:
    case Fault::bad_medium:
      return true;
    case Fault::none:
    case Fault::not_found:
    case Fault::path_not_found:
    case Fault::access_denied:
    case Fault::sharing_violation:
    case Fault::write_protected:
    case Fault::directory_full:
    case Fault::disk_full:
    case Fault::is_directory:
    case Fault::not_regular_file:
    case Fault::out_of_paper:
    case Fault::no_device:
    case Fault::no_memory:
    case Fault::no_free_handle:
    case Fault::name_too_long:
    case Fault::bad_name:
    case Fault::bad_position:
    case Fault::already_exists:
    case Fault::is_link:
    case Fault::replaced:
    case Fault::other:
      break;
  }
  return false;
}

ErrorNumber length_error(Fault fault) {
  return is_device_failure(fault) ? general_error(fault) : ErrorNumber::bad_record_number;
}

ErrorNumber remove_error(Fault fault) {
  switch (fault) {
    case Fault::access_denied:
    case Fault::is_directory:
      return ErrorNumber::path_file_access_error;
    case Fault::sharing_violation:
    case Fault::write_protected:
    case Fault::no_device:
    case Fault::name_too_long:
    case Fault::bad_name:
      return general_error(fault);
    case Fault::none:
    case Fault::not_found:
    case Fault::path_not_found:
    case Fault::directory_full:
    case Fault::disk_full:
    case Fault::not_regular_file:
    case Fault::device_error:
    case Fault::device_timeout:
    case Fault::write_fault:
    case Fault::out_of_paper:
    case Fault::no_medium:
    case Fault::bad_medium:
    case Fault::no_memory:
    case Fault::no_free_handle:
    case Fault::bad_position:
    case Fault::already_exists:
    case Fault::is_link:
    case Fault::replaced:
    case Fault::other:
      break;
  }
  // Refused for another reason: no plain file matched, unless a device failed.
  return is_device_failure(fault) ? general_error(fault) : ErrorNumber::file_not_found;
}

// A drive that cannot say where it stands names no usable drive.
ErrorNumber directory_error(Fault fault) {
  const bool keeps_meaning = is_device_failure(fault) || fault == Fault::no_memory;
  return keeps_meaning ? general_error(fault) : ErrorNumber::device_unavailable;
}

}  // namespace

ErrorNumber error_for(Operation operation, Fault fault) {
  switch (operation) {
    case Operation::create:
      return create_error(fault);
    case Operation::length:
      return length_error(fault);
    case Operation::remove:
      return remove_error(fault);
    case Operation::current_directory:
      return directory_error(fault);
    case Operation::look_up:
    case Operation::open:
    case Operation::read:
    case Operation::write:
    case Operation::close:
      break;
  }
  return general_error(fault);
}

void raise_fault(Operation operation, Fault fault, Place place) {
  raise_error(error_for(operation, fault), place);
}

}  // namespace seamvol
