#pragma once

// Folders on Windows: the ones the run holds, the entries opened relative to
// them, their listings, and the drives and their current directories.

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/unique_handle.hpp"

namespace seamvol::platform::windows {

// How an entry is opened, in the terms of CreateFileW.
struct Opening {
  DWORD access = 0;
  DWORD sharing = 0;
  // Made new, where nothing may stand yet; else opened where it stands.
  bool creates = false;
  // A directory too, not only a file.
  bool any_kind = false;
  // A link as itself, not what it leads to.
  bool as_itself = false;
};

// The folder of a path on a drive, its root with its backslash; none for
// another path.
std::string folder_of(const std::string& path);
std::string leaf_of(const std::string& path);

// The folders the run works in, each held from the first call in it until
// the run lets go of them all. A folder's handle shares reading and writing
// but not deletion, so that no other program renames or replaces it
// meanwhile, and every later call in it is made relative to it, so that
// where one could, the calls still reach the folder the run looked in.
class HeldFolders {
 public:
  struct Folder {
    std::string path;
    UniqueHandle handle;
    bool listable = true;
  };

  // The folder held at the path, held now if it was not yet; none where no
  // folder stands there.
  Result<const Folder*> held(const std::string& directory);

  // Opens the entry at the path, relative to its folder's handle where the
  // run holds that folder, else by its path, which then finds what is wrong
  // with the folder.
  Result<UniqueHandle> open_entry(const std::string& path, const Opening& opening);

  Result<std::vector<std::string>> list(const std::string& directory);

  // A directory a status found at the path, so that the folder held there
  // later is the one looked at.
  void looked_at(const std::string& path, const FileId& id) { looked_at_ = {path, id}; }

  void release();

 private:
  // Folders are few: the one the parts are in, and those on the way to it.
  // Made empty, it asks for no memory until the first folder is held; a
  // folder it gives is used before the next is held.
  std::vector<Folder> folders_;
  std::optional<std::pair<std::string, FileId>> looked_at_;
};

bool drive_exists(char drive);
// The full path of a name, none where the host gives none.
std::wstring full_path(const std::wstring& name);

}  // namespace seamvol::platform::windows
