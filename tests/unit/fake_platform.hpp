#pragma once

// An in-memory host for unit tests. Files live in a map; every call is
// counted and logged, and any call can be made to fail, to transfer only part
// of what it was asked, or to report another length.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace seamvol::testing {

using platform::Access;
using platform::Fault;

enum class Call { open, create, length, identity, read, write, close, remove };

struct FakeFile {
  std::string bytes;
  bool read_only = false;
  bool directory = false;
};

class FakePlatform final : public platform::Platform {
 public:
  // Relative names stand in this directory.
  static constexpr const char* directory = "/WORK/";

  std::string command = "DEMO";
  std::optional<std::vector<std::string>> working_directory = std::vector<std::string>{"WORK"};
  std::map<std::string, FakeFile> files;
  std::string console;
  bool stdin_is_console = false;
  bool stdout_is_console = false;
  bool console_refuses = false;
  int console_attempts = 0;
  int keys_awaited = 0;
  // One line per call: "read 16384", "write 7232", "close /WORK/DEMO.KRZ", "print ..."...
  std::vector<std::string> log;

  static std::string path(const std::string& name) { return directory + name; }
  void add(const std::string& name, std::string bytes, bool read_only = false) {
    files[path(name)] = FakeFile{std::move(bytes), read_only, false};
  }
  bool has(const std::string& name) const { return files.count(path(name)) != 0; }
  const std::string& bytes(const std::string& name) { return files.at(path(name)).bytes; }

  // The occurrence-th call of the kind (counted from 1) fails with the fault
  // after transferring the given number of bytes.
  void fail(Call call, int occurrence, Fault fault, std::size_t transferred = 0) {
    injections_.push_back({call, occurrence, fault, transferred, std::nullopt});
  }
  // The occurrence-th read or write transfers only this many bytes, no fault.
  void cut_short(Call call, int occurrence, std::size_t transferred) {
    injections_.push_back({call, occurrence, Fault::none, transferred, std::nullopt});
  }
  // The occurrence-th length query reports this size.
  void report_size(int occurrence, std::int64_t size) {
    injections_.push_back({Call::length, occurrence, Fault::none, 0, size});
  }
  int calls(Call call) const {
    const auto found = counts_.find(call);
    return found == counts_.end() ? 0 : found->second;
  }
  int open_handles() const { return static_cast<int>(handles_.size()); }
  std::optional<Access> access_of_last_open() const { return last_access_; }

  std::string command_text() override { return command; }
  std::optional<std::vector<std::string>> current_directory() override { return working_directory; }
  std::string locate(std::span<const std::string> components) override;
  platform::Result<platform::Handle> open(const std::string& path, Access access) override;
  Fault create(const std::string& path) override;
  platform::Result<std::int64_t> length(platform::Handle handle) override;
  platform::Result<platform::FileId> identity(platform::Handle handle) override;
  platform::Transfer read_at(platform::Handle handle, std::int64_t position,
                             std::span<std::byte> into) override;
  platform::Transfer write_at(platform::Handle handle, std::int64_t position,
                              std::span<const std::byte> from) override;
  Fault close(platform::Handle handle) override;
  Fault remove(const std::string& path) override;
  bool is_console(platform::Stream stream) override {
    return stream == platform::Stream::input ? stdin_is_console : stdout_is_console;
  }
  bool write_console(std::string_view text) override;
  void wait_for_key() override { ++keys_awaited; }

 private:
  struct Injection {
    Call call;
    int occurrence;
    Fault fault;
    std::size_t transferred;
    std::optional<std::int64_t> size;
  };
  struct OpenFile {
    std::string path;
    Access access;
  };

  // Counts the call and gives the injection meant for it, if any.
  std::optional<Injection> next(Call call);

  std::vector<Injection> injections_;
  std::map<Call, int> counts_;
  std::map<platform::Handle, OpenFile> handles_;
  platform::Handle next_handle_ = 3;
  std::optional<Access> last_access_;
};

}  // namespace seamvol::testing
