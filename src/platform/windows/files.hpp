#pragma once

// Files on Windows: how they are opened and shared, what a handle tells of
// its file, the room set aside past a joined file's end, and the deletion
// that frees the name when it returns.

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "platform/platform.hpp"

namespace seamvol::platform::windows {

DWORD desired_access(Access access);

// Others may read and write a file the program has open, as in the default
// sharing mode of DOS, but never delete it; a held file they may only read.
constexpr DWORD default_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD held_sharing = FILE_SHARE_READ;

OVERLAPPED at_offset(std::int64_t position);

Result<Status> status_of(HANDLE file);

Result<std::int64_t> length_of(HANDLE file);

// Sets aside room for the file up to the length.
Fault set_aside(HANDLE file, std::int64_t length);
// Gives back what was set aside past the file's last byte.
Fault give_back_room(HANDLE file);

Fault give_owner_read_write(HANDLE file);

// Deletes the open file so that its name is free when this returns, moving
// it aside within the folder held (none: opened by its path) where the host
// lacks such a deletion. The name is the file's own in that folder.
Fault delete_at_once(HANDLE file, HANDLE folder, std::wstring_view name, const FileId& id);

}  // namespace seamvol::platform::windows
