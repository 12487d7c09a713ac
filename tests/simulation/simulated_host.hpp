#pragma once

// The in-memory host, made to meet the events of a schedule at the run's own
// operations: "the read of chunk 2 of part 3", "the close of the joined
// channel". It tells those operations apart from the calls it is asked for
// (a part's first read of 32 bytes is its header's, a read of one byte at the
// part's last length its end probe), so that the program is driven by the
// same schedule as the model, which never sees a host call.

#include <cstdint>
#include <map>
#include <vector>

#include "../model/model.hpp"
#include "../unit/fake_platform.hpp"

namespace seamvol::simulation {

class SimulatedHost final : public platform::Platform {
 public:
  SimulatedHost(testing::FakePlatform& fake, std::vector<seamvol_model::Event> events)
      : fake_(fake), pending_(std::move(events)) {}

  void start() override { fake_.start(); }
  std::vector<std::string> command_words() override { return fake_.command_words(); }
  platform::LeadBytes lead_bytes() override { return fake_.lead_bytes(); }
  std::span<const std::string_view> device_names() override { return fake_.device_names(); }
  platform::Result<char> current_drive() override { return fake_.current_drive(); }
  platform::Result<std::vector<std::string>> current_directory(char drive) override {
    return fake_.current_directory(drive);
  }
  platform::Result<std::string> root(char drive) override { return fake_.root(drive); }
  std::string child(const std::string& directory, const std::string& name) override {
    return fake_.child(directory, name);
  }
  platform::Result<std::vector<std::string>> list(const std::string& directory) override;
  platform::Result<bool> folds_case(const std::string& directory) override {
    return fake_.folds_case(directory);
  }
  platform::Result<platform::Status> status(const std::string& path) override {
    return fake_.status(path);
  }
  platform::Result<platform::Status> status(platform::Handle handle) override;
  platform::Result<platform::Handle> open(const std::string& path, platform::Access access,
                                          platform::Links links,
                                          platform::Holding holding) override;
  platform::Result<platform::Handle> create(const std::string& path,
                                            platform::Holding holding) override;
  platform::Fault give_owner_read_write(platform::Handle handle) override {
    return fake_.give_owner_read_write(handle);
  }
  platform::Result<std::int64_t> length(platform::Handle handle) override;
  platform::Transfer read_at(platform::Handle handle, std::int64_t position,
                             std::span<std::byte> into) override;
  platform::Transfer write_at(platform::Handle handle, std::int64_t position,
                              std::span<const std::byte> from) override;
  platform::Fault reserve(platform::Handle handle, std::int64_t length) override {
    return fake_.reserve(handle, length);
  }
  platform::Fault release_reserved(platform::Handle handle) override {
    return fake_.release_reserved(handle);
  }
  platform::Fault close(platform::Handle handle) override;
  platform::Fault remove(const std::string& path, const platform::FileId& expected) override;
  void hold_back_signals() override { fake_.hold_back_signals(); }
  void let_signals_through() override { fake_.let_signals_through(); }
  bool is_console(platform::Stream stream) override { return fake_.is_console(stream); }
  bool console_shows_utf8() override { return fake_.console_shows_utf8(); }
  bool write_console(std::string_view text) override { return fake_.write_console(text); }
  void prepare_keyboard() override { fake_.prepare_keyboard(); }
  void wait_for_key() override { fake_.wait_for_key(); }
  void put_keyboard_back() override { fake_.put_keyboard_back(); }
  void release_folders() override { fake_.release_folders(); }

  // The host's answer for each fault of the schedule's words.
  static platform::Fault fault_of(seamvol_model::Fault fault);

 private:
  // What the host knows of an open file of the run.
  struct OpenFile {
    std::string path;
    // The part whose name it has, 0 for the joined file's name, -1 for none.
    int part = -1;
    bool joined = false;
    bool reads_made = false;
    bool header_read = false;
    int chunk_reads = 0;
    int length_queries = 0;
    std::int64_t last_length = 0;
    // The last read moved part of what it asked for: the next one goes on
    // with the same operation.
    bool read_goes_on = false;
    bool disk_full = false;
    platform::Fault rest_fault = platform::Fault::none;
  };

  const seamvol_model::Event* take(seamvol_model::Operation operation, int part, int chunk = 0);
  std::optional<platform::Fault> fault_at(seamvol_model::Operation operation, int part,
                                          int chunk = 0);
  void change_after_read(const OpenFile& file, int chunk);
  // Keeps what the host knows of a file the run made or opened.
  void open_file_made(platform::Handle handle, const std::string& path);
  // Notes whether the read's operation goes on in the next read.
  static platform::Transfer moved_on(OpenFile& file, platform::Transfer transfer,
                                     std::size_t asked);

  testing::FakePlatform& fake_;
  std::vector<seamvol_model::Event> pending_;
  std::vector<seamvol_model::Event> taken_;
  std::map<std::intptr_t, OpenFile> open_;
  std::map<int, int> read_write_opens_;
  std::map<int, int> creations_;
  std::map<int, int> removals_;
  int listings_ = 0;
  bool first_part_opened_ = false;
  int current_part_ = 0;
  int writes_ = 0;
};

// The part whose name a path has ("DEMO.KR3" in any case is 3), 0 for the
// joined file's, -1 for any other.
int part_of(const std::string& path);

}  // namespace seamvol::simulation
