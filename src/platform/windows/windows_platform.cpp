// The platform on Windows. Drives, their current directories, the case of
// names and the read-only, hidden and system attributes are the host's own.
// Each concern lives in a file of its own here: names and code pages
// (names), the held folders and lookups (folders), files, their room and
// their deletion (files, deletion), the console and its keys (console,
// console_keys) and the console's events (signals, console_ctrl).

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/console.hpp"
#include "platform/windows/error_table.hpp"
#include "platform/windows/files.hpp"
#include "platform/windows/folders.hpp"
#include "platform/windows/names.hpp"
#include "platform/windows/signals.hpp"
#include "platform/windows/unique_handle.hpp"

namespace seamvol::platform {

namespace {

using namespace windows;

HANDLE native(Handle handle) {
  return reinterpret_cast<HANDLE>(handle.value);
}

Result<Handle> portable(Result<UniqueHandle> file) {
  if (!file.ok()) return {invalid_handle, file.fault};
  return {Handle{reinterpret_cast<std::intptr_t>(file.value.release())}, Fault::none};
}

class WindowsPlatform final : public Platform {
 public:
  void start() override {
    // Device failures come back to the calls that meet them, and the host
    // asks the user nothing: no "Abort, Retry, Fail", no missing-disk box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    put_right_on_console_events();
  }

  std::vector<std::string> command_words() override { return windows::command_words(); }

  LeadBytes lead_bytes() override { return names_lead_bytes(); }

  std::span<const std::string_view> device_names() override { return reserved_device_names(); }

  Result<char> current_drive() override {
    const std::wstring directory = full_path(L".");
    if (directory.empty()) return {'\0', last_fault()};
    if (directory.size() < 2 || !is_drive_letter(directory[0]) || directory[1] != L':') {
      return {'\0', Fault::no_device};
    }
    return {ascii_upper(static_cast<char>(directory[0])), Fault::none};
  }

  Result<std::vector<std::string>> current_directory(char drive) override {
    if (!drive_exists(drive)) return {{}, Fault::no_device};
    const std::wstring directory = full_path(std::wstring{static_cast<wchar_t>(drive), L':', L'.'});
    if (directory.size() < 3) return {{}, last_fault()};
    std::vector<std::string> components;
    std::size_t start = 3;
    while (start < directory.size()) {
      std::size_t end = directory.find(L'\\', start);
      if (end == std::wstring::npos) end = directory.size();
      if (end > start) components.push_back(program_name(directory.substr(start, end - start)));
      start = end + 1;
    }
    return {components, Fault::none};
  }

  Result<std::string> root(char drive) override {
    if (!drive_exists(drive)) return {{}, Fault::path_not_found};
    return {std::string{drive, ':', '\\'}, Fault::none};
  }

  std::string child(const std::string& directory, const std::string& name) override {
    const std::string entry = host_name(name);
    return directory.ends_with('\\') ? directory + entry : directory + "\\" + entry;
  }

  Result<std::vector<std::string>> list(const std::string& directory) override {
    return folders_.list(directory);
  }

  // The host's own calls find a name in any case, in every folder.
  Result<bool> folds_case(const std::string&) override { return {true, Fault::none}; }

  Result<Status> status(const std::string& path) override {
    // Attributes only: no data is touched, so no other program's sharing
    // mode stands in the way.
    const Result<UniqueHandle> file = folders_.open_entry(
        path, {FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false,
               true, false});
    if (!file.ok()) return {{}, file.fault};
    const Result<Status> status = status_of(file.value.get());
    if (status.ok() && status.value.kind == Kind::directory) {
      folders_.looked_at(path, status.value.id);
    }
    return status;
  }

  Result<Status> status(Handle handle) override { return status_of(native(handle)); }

  Result<Handle> open(const std::string& path, Access access, Links links,
                      Holding holding) override {
    // Not following, the open takes the link itself, whose id is its own.
    const DWORD sharing = holding == Holding::held ? held_sharing : default_sharing;
    const Opening opening{desired_access(access), sharing, false, false, links == Links::refuse};
    Result<UniqueHandle> file = folders_.open_entry(path, opening);
    if (file.fault == Fault::sharing_violation && holding == Holding::held &&
        access == Access::read_only) {
      file = look_at_content(path, opening);
    }
    return portable(std::move(file));
  }

  Result<Handle> create(const std::string& path, Holding holding) override {
    // Held from its creation: its share mode lets others only read it.
    const DWORD sharing = holding == Holding::held ? held_sharing : default_sharing;
    return portable(
        folders_.open_entry(path, {GENERIC_READ | GENERIC_WRITE, sharing, true, false, false}));
  }

  Fault give_owner_read_write(Handle handle) override {
    return windows::give_owner_read_write(native(handle));
  }

  Result<std::int64_t> length(Handle handle) override { return length_of(native(handle)); }

  Transfer read_at(Handle handle, std::int64_t position, std::span<std::byte> into) override {
    OVERLAPPED at = at_offset(position);
    DWORD moved = 0;
    const auto wanted = static_cast<DWORD>(into.size());
    if (ReadFile(native(handle), into.data(), wanted, &moved, &at) == FALSE) {
      // A read that starts at the end meets the end, not a failure.
      if (GetLastError() == ERROR_HANDLE_EOF) return {0, Fault::none};
      return {0, last_fault()};
    }
    return {moved, Fault::none};
  }

  Transfer write_at(Handle handle, std::int64_t position,
                    std::span<const std::byte> from) override {
    const JoinedFileLock lock;
    OVERLAPPED at = at_offset(position);
    DWORD moved = 0;
    const auto wanted = static_cast<DWORD>(from.size());
    if (WriteFile(native(handle), from.data(), wanted, &moved, &at) == FALSE) {
      return {moved, last_fault()};
    }
    return {moved, Fault::none};
  }

  Fault reserve(Handle handle, std::int64_t length) override {
    const JoinedFileLock lock;
    // Whatever the answer, a console event from here on gives back what was
    // set aside.
    room_set_aside_in(native(handle));
    return set_aside(native(handle), length);
  }

  Fault release_reserved(Handle handle) override {
    const JoinedFileLock lock;
    const Fault fault = give_back_room(native(handle));
    no_room_set_aside_in(native(handle));
    return fault;
  }

  Fault close(Handle handle) override {
    const JoinedFileLock lock;
    no_room_set_aside_in(native(handle));
    return UniqueHandle(native(handle)).close() ? Fault::none : last_fault();
  }

  Fault remove(const std::string& path, const FileId& expected) override {
    // Deleted through the handle that was checked, never by its name: a link
    // is opened as itself, and a file another holds without sharing its
    // deletion refuses the open.
    Result<UniqueHandle> opened = folders_.open_entry(
        path, {DELETE | FILE_READ_ATTRIBUTES,
               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false, true, true});
    if (!opened.ok()) return opened.fault;
    const HANDLE file = opened.value.get();
    const Result<Status> status = status_of(file);
    Fault fault = status.fault;
    if (fault == Fault::none && status.value.kind == Kind::regular && status.value.id == expected &&
        status.value.length == 0) {
      fault = delete_checked(file, path, expected);
    }
    const Fault closing = opened.value.close() ? Fault::none : last_fault();
    return fault != Fault::none ? fault : closing;
  }

  void hold_back_signals() override { hold_back_console_events(); }

  void let_signals_through() override { let_console_events_through(); }

  bool is_console(Stream stream) override { return windows::is_console(stream); }

  // The console is written through the names' code page, so its characters
  // are UTF-8 where that page is.
  bool console_shows_utf8() override { return names_code_page() == CP_UTF8; }

  bool write_console(std::string_view text) override { return windows::write_console(text); }

  void prepare_keyboard() override { windows::prepare_keyboard(); }

  void wait_for_key() override { windows::wait_for_key(); }

  void put_keyboard_back() override { windows::put_keyboard_back(); }

  void release_folders() override { folders_.release(); }

 private:
  // A file that another program holds open for writing, sharing only its
  // reading, can be held by no one else, but it can be looked at: one with
  // content is given for reading, shared with its writer, so that it is seen
  // for what it is. An empty one, which would have to be deleted, and one
  // that cannot even be looked at stay the sharing violation.
  Result<UniqueHandle> look_at_content(const std::string& path, Opening opening) {
    opening.sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    Result<UniqueHandle> look = folders_.open_entry(path, opening);
    if (!look.ok()) return {{}, Fault::sharing_violation};
    const Result<std::int64_t> length = length_of(look.value.get());
    if (length.ok() && length.value > 0) return look;
    return {{}, Fault::sharing_violation};
  }

  // Within the folder the run holds, where the deletion may move it aside.
  Fault delete_checked(HANDLE file, const std::string& path, const FileId& id) {
    const Result<const HeldFolders::Folder*> folder = folders_.held(folder_of(path));
    if (!folder.ok()) return folder.fault;
    const HANDLE within = folder.value != nullptr ? folder.value->handle.get() : nullptr;
    return delete_at_once(file, within, from_code_page(CP_UTF8, leaf_of(path)), id);
  }

  HeldFolders folders_;
};

}  // namespace

Platform& host_platform(int, char**) {
  static WindowsPlatform host;
  return host;
}

}  // namespace seamvol::platform
