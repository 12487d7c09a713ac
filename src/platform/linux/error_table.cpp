/*
 * Maps Linux error numbers to the program's faults without keeping state; transfers pick out their
 * position errors first and hand the rest to the general table.
 */
#include "platform/linux/error_table.hpp"

#include <cerrno>

namespace seamvol::platform::linux_host {

Fault fault_from_errno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return Fault::access_denied;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
    case EDEADLK:
    case ENOLCK:
      return Fault::sharing_violation;
    case EROFS:
      return Fault::write_protected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Fault::disk_full;
    case EMLINK:
      return Fault::directory_full;
    case EISDIR:
      return Fault::is_directory;
    // A medium that fails, as a corrupt disk or a network share that has
    // dropped away reports it: the data is out of reach, not refused.
    case EIO:
    case EUCLEAN:
    case EBADMSG:
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
    case EREMOTEIO:
      return Fault::device_error;
    case ETIMEDOUT:
      return Fault::device_timeout;
    case ENXIO:
    case ENODEV:
      return Fault::no_device;
    case ENOMEDIUM:
      return Fault::no_medium;
    case EMEDIUMTYPE:
      return Fault::bad_medium;
    case ENOMEM:
      return Fault::no_memory;
    case EMFILE:
    case ENFILE:
      return Fault::no_free_handle;
    case ENAMETOOLONG:
      return Fault::name_too_long;
    case ENOTDIR:
    // open_at tests for a refused link before it asks here, so an ELOOP that arrives from it is
    // reported as a path that leads nowhere.
    case ELOOP:
      return Fault::path_not_found;
    case EEXIST:
      return Fault::already_exists;
    // ENOENT lands here, so name_fault settles it beforehand by looking at the folder. Zero also
    // gives other, not none: callers must test for success first.
    default:
      return Fault::other;
  }
}

Fault transfer_fault(int error) {
  // The table has no rows for these three: ESPIPE gives bad_position here but other there.
  return error == EINVAL || error == ESPIPE || error == EOVERFLOW ? Fault::bad_position
                                                                  : fault_from_errno(error);
}

}  // namespace seamvol::platform::linux_host
