// The platform on Linux. The one drive C: is the host's root, and its
// current directory is the process's working directory. A file without its
// owner's write bit is marked read-only, for everyone, root included. Each
// concern lives in a file of its own; this class only puts them together.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/console.hpp"
#include "platform/linux/error_table.hpp"
#include "platform/linux/files.hpp"
#include "platform/linux/folders.hpp"
#include "platform/linux/names.hpp"
#include "platform/linux/signals.hpp"
#include "platform/linux/system_calls.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/platform.hpp"

namespace seamvol::platform {

namespace {

using namespace linux_host;

int descriptor(Handle handle) {
  return static_cast<int>(handle.value);
}

Result<Handle> handle_of(Result<UniqueFd> opened) {
  if (!opened.ok()) return {invalid_handle, opened.fault};
  return {Handle{opened.value.release()}, Fault::none};
}

class LinuxPlatform final : public Platform {
 public:
  LinuxPlatform(int argc, char** argv) : argc_(argc), argv_(argv) {}

  void start() override { occupy_closed_standard_streams(); }

  std::vector<std::string> command_words() override {
    return std::vector<std::string>(argv_ + std::min(argc_, 1), argv_ + argc_);
  }

  // Names are bytes to Linux; those that decode as UTF-8 are taken as it,
  // whatever the locale, as the desktop and the shells show them.
  LeadBytes lead_bytes() override {
    LeadBytes lead;
    lead.utf8 = true;
    return lead;
  }
  // Every name is a file's name here.
  std::span<const std::string_view> device_names() override { return {}; }

  Result<char> current_drive() override { return {host_drive, Fault::none}; }

  Result<std::vector<std::string>> current_directory(char drive) override {
    if (drive != host_drive) return {{}, Fault::no_device};
    const bool asked_before = working_directory_.asked();
    Result<std::vector<std::string>> components = working_directory_.components();
    if (components.ok() && !asked_before) folders_.working_directory_is(working_directory_.path());
    return components;
  }

  Result<std::string> root(char drive) override {
    if (drive != host_drive) return {{}, Fault::path_not_found};
    return {"/", Fault::none};
  }

  std::string child(const std::string& directory, const std::string& name) override {
    return child_of(directory, name);
  }

  Result<std::vector<std::string>> list(const std::string& directory) override {
    return folders_.list(directory);
  }

  Result<bool> folds_case(const std::string& directory) override {
    return folders_.folds_case(directory);
  }

  Result<Status> status(const std::string& path) override {
    const Result<InFolder> at = folders_.in_folder(path);
    if (!at.ok()) return {{}, at.fault};
    struct stat st {};
    if (const int error = status_at(at.value, st); error != 0) {
      // Nothing at the name in the folder the run holds, even where the
      // folder has been deleted since: a creation there finds the path gone.
      return {{}, error == ENOENT ? Fault::not_found : fault_from_errno(error)};
    }
    const Status found = status_from(st);
    if (found.kind == Kind::directory) folders_.looked_at(path, found.id);
    return {found, Fault::none};
  }

  Result<Status> status(Handle handle) override {
    struct stat st {};
    if (retry_interrupted([&] { return ::fstat(descriptor(handle), &st); }) != 0) {
      return {{}, fault_from_errno(errno)};
    }
    return {status_from(st), Fault::none};
  }

  Result<Handle> open(const std::string& path, Access access, Links links,
                      Holding holding) override {
    const Result<InFolder> at = folders_.in_folder(path);
    if (!at.ok()) return {invalid_handle, at.fault};
    return handle_of(open_at(at.value, access, links, holding));
  }

  Result<Handle> create(const std::string& path, Holding holding) override {
    const Result<InFolder> at = folders_.in_folder(path);
    if (!at.ok()) return {invalid_handle, at.fault};
    Result<UniqueFd> created = create_at(at.value, holding);
    if (!created.ok()) return {invalid_handle, created.fault};
    if (const auto file_system = folders_.file_system_of(at.value.folder)) {
      room_.lies_on(created.value.get(), *file_system);
    }
    return handle_of(std::move(created));
  }

  Fault give_owner_read_write(Handle handle) override {
    return linux_host::give_owner_read_write(descriptor(handle));
  }

  Result<std::int64_t> length(Handle handle) override {
    // Seeking to the end is the cheapest way to the length, and the position
    // is free to move: every transfer names its own.
    const off_t end = retry_interrupted([&] { return ::lseek(descriptor(handle), 0, SEEK_END); });
    if (end < 0) return {0, transfer_fault(errno)};
    return {static_cast<std::int64_t>(end), Fault::none};
  }

  Transfer read_at(Handle handle, std::int64_t position, std::span<std::byte> into) override {
    const ssize_t moved = retry_interrupted([&] {
      return ::pread(descriptor(handle), into.data(), into.size(), static_cast<off_t>(position));
    });
    if (moved < 0) return {0, transfer_fault(errno)};
    return {static_cast<std::size_t>(moved), Fault::none};
  }

  Transfer write_at(Handle handle, std::int64_t position,
                    std::span<const std::byte> from) override {
    signals_.hold_off_pipe_and_size();
    const ssize_t moved = retry_interrupted([&] {
      return ::pwrite(descriptor(handle), from.data(), from.size(), static_cast<off_t>(position));
    });
    if (moved < 0) return {0, transfer_fault(errno)};
    return {static_cast<std::size_t>(moved), Fault::none};
  }

  Fault reserve(Handle handle, std::int64_t length) override {
    return room_.reserve(descriptor(handle), length, signals_);
  }

  Fault release_reserved(Handle handle) override { return room_.release(descriptor(handle)); }

  Fault close(Handle handle) override {
    room_.closing(descriptor(handle));
    return UniqueFd(descriptor(handle)).close();
  }

  Fault remove(const std::string& path, const FileId& expected) override {
    const Result<InFolder> at = folders_.in_folder(path);
    if (!at.ok()) return at.fault;
    // From the move aside to the deletion or the move back, a signal waits:
    // the file is never left under the run's own name.
    const SignalsHeldBack held_back(*this);
    return remove_at(at.value, expected);
  }

  void hold_back_signals() override { signals_.hold_back(); }

  void let_signals_through() override { signals_.let_through(); }

  bool is_console(Stream stream) override { return linux_host::is_console(stream); }

  bool console_shows_utf8() override { return linux_host::console_shows_utf8(); }

  bool write_console(std::string_view text) override {
    signals_.hold_off_pipe_and_size();
    return linux_host::write_console(text);
  }

  void prepare_keyboard() override { keyboard_.prepare(); }

  void wait_for_key() override { keyboard_.wait_for_key(); }

  void put_keyboard_back() override { keyboard_.put_back(); }

  void release_folders() override { folders_.release_all(); }

 private:
  int argc_;
  char** argv_;
  WorkingDirectory working_directory_;
  Folders folders_;
  Room room_;
  Keyboard keyboard_;
  SignalMask signals_;
};

// Never destroyed: the process's end lets go of the folders the run still
// holds, without a close of its own for each.
union Lasting {
  Lasting(int argc, char** argv) : host(argc, argv) {}
  ~Lasting() {}
  LinuxPlatform host;
};

}  // namespace

Platform& host_platform(int argc, char** argv) {
  static Lasting lasting(argc, argv);
  return lasting.host;
}

}  // namespace seamvol::platform
