/*
 * Maps a file's kind to the fault that opening or deleting it then raises.
 */
#include "names/file_kinds.hpp"

namespace seamvol {

platform::Fault kind_fault(platform::Kind kind) {
  switch (kind) {
    case platform::Kind::regular:
      return platform::Fault::none;
    case platform::Kind::directory:
      return platform::Fault::is_directory;
    case platform::Kind::other:
      break;
  }
  // Stands after the switch, so a value matching no case is refused like other.
  return platform::Fault::not_regular_file;
}

}  // namespace seamvol
