#include "failure/error_conditions.hpp"

#include <array>
#include <cstddef>

namespace seamvol {

namespace {

using platform::Fault;

// The errors by their numbers, short enough for the columns of the table.
constexpr ErrorNumber e7 = ErrorNumber::out_of_memory;
constexpr ErrorNumber e24 = ErrorNumber::device_timeout;
constexpr ErrorNumber e25 = ErrorNumber::device_fault;
constexpr ErrorNumber e27 = ErrorNumber::out_of_paper;
constexpr ErrorNumber e53 = ErrorNumber::file_not_found;
constexpr ErrorNumber e57 = ErrorNumber::device_io_error;
constexpr ErrorNumber e61 = ErrorNumber::disk_full;
constexpr ErrorNumber e63 = ErrorNumber::bad_record_number;
constexpr ErrorNumber e64 = ErrorNumber::bad_file_name;
constexpr ErrorNumber e67 = ErrorNumber::too_many_files;
constexpr ErrorNumber e68 = ErrorNumber::device_unavailable;
constexpr ErrorNumber e70 = ErrorNumber::permission_denied;
constexpr ErrorNumber e71 = ErrorNumber::disk_not_ready;
constexpr ErrorNumber e72 = ErrorNumber::disk_media_error;
constexpr ErrorNumber e75 = ErrorNumber::path_file_access_error;
constexpr ErrorNumber e76 = ErrorNumber::path_not_found;

constexpr std::size_t operations = static_cast<std::size_t>(Operation::current_directory) + 1;

struct Row {
  Fault fault;
  std::array<ErrorNumber, operations> errors;
};

// Each fault of the host, in the order of its values, and the error it raises
// at each operation (the columns stand in the order of Operation). The faults
// of a device (a lock, a write-protected medium, a missing unit, no paper, a
// write fault, no medium, a bad medium, a timeout, a failing device) are
// checked first and keep their meaning at every operation. Then: an open or
// a creation refused for any reason but a missing file, a missing folder at
// the open, access or a bad name is "Path/File access error"; a creation
// that finds no room is "Too many files"; a listing that finds its folder
// gone is "Path not found"; a length query that is refused is
// "Bad record number"; a deletion refused for any reason but access or a bad
// name is "File not found"; a read, write or close of a disk file refused for
// any other reason is "Path/File access error", a missing file or folder
// included (one that is no disk file is "Device I/O error", a position that
// cannot be set "Bad record number"). A full disk at a write or a close stays
// "Disk full" (and no memory "Out of memory"), since that tells the user what
// to do where the access error would not. A drive that cannot say where it
// stands is "Device unavailable" unless a device failed or memory ran out.
// clang-format off
constexpr std::array<Row, 26> table{{
    //                          open create length read write close remove look_up current_directory
    {Fault::none,                {e75, e75, e63, e75, e75, e75, e53, e75, e68}},
    {Fault::not_found,           {e53, e53, e63, e75, e75, e75, e53, e76, e68}},
    {Fault::path_not_found,      {e76, e75, e63, e75, e75, e75, e53, e76, e68}},
    {Fault::access_denied,       {e75, e75, e63, e75, e75, e75, e75, e75, e68}},
    {Fault::sharing_violation,   {e70, e70, e70, e70, e70, e70, e70, e70, e70}},
    {Fault::write_protected,     {e70, e70, e70, e70, e70, e70, e70, e70, e70}},
    {Fault::directory_full,      {e75, e67, e63, e75, e75, e75, e53, e75, e68}},
    {Fault::disk_full,           {e75, e67, e63, e61, e61, e61, e53, e61, e68}},
    {Fault::is_directory,        {e75, e75, e63, e75, e75, e75, e75, e75, e68}},
    {Fault::not_regular_file,    {e57, e57, e63, e57, e57, e57, e53, e57, e68}},
    {Fault::device_error,        {e57, e57, e57, e57, e57, e57, e57, e57, e57}},
    {Fault::device_timeout,      {e24, e24, e24, e24, e24, e24, e24, e24, e24}},
    {Fault::write_fault,         {e25, e25, e25, e25, e25, e25, e25, e25, e25}},
    {Fault::out_of_paper,        {e27, e27, e27, e27, e27, e27, e27, e27, e27}},
    {Fault::no_device,           {e68, e68, e68, e68, e68, e68, e68, e68, e68}},
    {Fault::no_medium,           {e71, e71, e71, e71, e71, e71, e71, e71, e71}},
    {Fault::bad_medium,          {e72, e72, e72, e72, e72, e72, e72, e72, e72}},
    {Fault::no_memory,           { e7,  e7, e63,  e7,  e7,  e7, e53,  e7,  e7}},
    {Fault::no_free_handle,      {e75, e75, e63, e75, e75, e75, e53, e75, e68}},
    {Fault::name_too_long,       {e64, e64, e63, e75, e75, e75, e64, e64, e68}},
    {Fault::bad_name,            {e64, e64, e63, e75, e75, e75, e64, e64, e68}},
    {Fault::bad_position,        {e75, e75, e63, e63, e63, e63, e53, e63, e68}},
    {Fault::already_exists,      {e75, e75, e63, e75, e75, e75, e53, e75, e68}},
    {Fault::is_link,             {e75, e75, e63, e75, e75, e75, e53, e75, e68}},
    {Fault::replaced,            {e75, e75, e63, e75, e75, e75, e75, e75, e68}},
    {Fault::other,               {e75, e75, e63, e75, e75, e75, e53, e75, e68}},
}};
// clang-format on

static_assert(static_cast<std::size_t>(Fault::other) + 1 == table.size(),
              "every fault has its row");

constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (static_cast<std::size_t>(table[i].fault) != i) return false;
  }
  return true;
}
static_assert(rows_in_order(), "the rows stand in the order of the faults' values");

constexpr std::array device_faults{
    Fault::sharing_violation, Fault::write_protected, Fault::no_device,
    Fault::out_of_paper,      Fault::write_fault,     Fault::no_medium,
    Fault::bad_medium,        Fault::device_timeout,  Fault::device_error,
};

constexpr bool device_rows_hold_at_every_operation() {
  for (const Fault fault : device_faults) {
    const Row& row = table[static_cast<std::size_t>(fault)];
    for (const ErrorNumber error : row.errors) {
      if (error != row.errors.front()) return false;
    }
  }
  return true;
}
static_assert(device_rows_hold_at_every_operation(),
              "a device's fault raises the same error at every operation");

}  // namespace

ErrorNumber error_for(Operation operation, Fault fault) {
  return table[static_cast<std::size_t>(fault)].errors[static_cast<std::size_t>(operation)];
}

void raise_fault(Operation operation, Fault fault, Place place) {
  raise_error(error_for(operation, fault), place);
}

}  // namespace seamvol
