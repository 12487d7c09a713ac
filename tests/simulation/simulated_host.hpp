#pragma once

// The in-memory host, made to meet the events of a schedule at the run's own
// operations: "the read of chunk 2 of part 3", "the close of the joined
// channel". It tells those operations apart from the calls it is asked for
// (a part's first read of 32 bytes is its header's, a read of one byte at the
// part's last length its end probe), so that the program is driven by the
// same schedule as the model, which never sees a host call.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "../model/model.hpp"
#include "../unit/fake_platform.hpp"

namespace seamvol::simulation {

// A signal that ended the process, thrown out of the run to the one who
// started it; nothing of the program catches it.
struct Signalled {
  int signal = 0;
};

// The file the host keeps for an entry of a layout.
testing::FakeFile fake_file_of(const seamvol_model::Entry& entry);

class SimulatedHost final : public platform::Platform {
 public:
  SimulatedHost(testing::FakePlatform& fake, std::vector<seamvol_model::Event> events)
      : fake_(fake), pending_(std::move(events)) {}

  void start() override { fake_.start(); }
  std::vector<std::string> command_words() override {
    next_call();
    return fake_.command_words();
  }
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
  platform::Result<platform::Status> status(const std::string& path) override;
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
    if (ended_) return platform::Fault::other;
    next_call();
    return fake_.reserve(handle, length);
  }
  platform::Fault release_reserved(platform::Handle handle) override;
  platform::Fault close(platform::Handle handle) override;
  platform::Fault remove(const std::string& path, const platform::FileId& expected) override;
  void hold_back_signals() override { fake_.hold_back_signals(); }
  // A signal held back acts at the next call the run makes: no call comes
  // in between, so nothing is seen to come in between.
  void let_signals_through() override { fake_.let_signals_through(); }
  bool is_console(platform::Stream stream) override { return fake_.is_console(stream); }
  bool console_shows_utf8() override { return fake_.console_shows_utf8(); }
  bool write_console(std::string_view text) override {
    if (ended_) return false;
    next_call();
    return fake_.write_console(text);
  }
  void prepare_keyboard() override { fake_.prepare_keyboard(); }
  void wait_for_key() override {
    if (ended_) return;
    next_call();
    fake_.wait_for_key();
  }
  void put_keyboard_back() override { fake_.put_keyboard_back(); }
  void release_folders() override { fake_.release_folders(); }

  // The host's answer for each fault of the schedule's words.
  static platform::Fault fault_of(seamvol_model::Fault fault);

  // The signal that arrived and is not yet let through, if any: it ends the
  // process once the run ends.
  int signal_pending() const { return signal_pending_; }

 private:
  // The deletion itself, made while signals are held back.
  platform::Fault remove_held(const std::string& path, const platform::FileId& expected);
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
    // Made by the run, not opened.
    bool created = false;
    bool status_asked = false;
    bool write_only = false;
    bool held = false;
    // The read operation under way, and its chunk.
    std::optional<std::pair<seamvol_model::Operation, int>> read_operation;
  };
  // What the other modes of an open get once the open for reading and
  // writing of a name was refused for access or sharing.
  struct Refused {
    platform::Fault fault = platform::Fault::none;
    seamvol_model::Access grants = seamvol_model::Access::reading;
  };

  const seamvol_model::Event* take(seamvol_model::Operation operation, int part, int chunk = 0);
  std::optional<platform::Fault> fault_at(seamvol_model::Operation operation, int part,
                                          int chunk = 0);
  // Another program's change laid out right after the operation, at the
  // name of the file the operation works on.
  void change_after(seamvol_model::Operation operation, int part, int chunk,
                    const std::string& path);
  void apply_change(const seamvol_model::Event& change, const std::string& path);
  void read_done(OpenFile& file);
  std::optional<seamvol_model::Event> take_change(seamvol_model::Operation operation, int part,
                                                  int chunk);
  void change_after_the_open(seamvol_model::Operation operation, int part, const std::string& path,
                             bool held, bool names_only);
  // Ends the process at a signal that is not held back.
  void signal_check();
  // Before each call the run makes: what waited for the open's end, then a
  // signal let through.
  void next_call(const std::string& looked_at = {});
  void signal_arrives(int signal);
  std::optional<platform::Fault> refused_mode(int part, platform::Access access);
  // Keeps what the host knows of a file the run made or opened.
  void open_file_made(platform::Handle handle, const std::string& path, bool created);
  platform::Transfer planted_write(OpenFile& file, platform::Handle handle, std::int64_t position,
                                   std::span<const std::byte> from, int write);
  static std::optional<seamvol_model::Operation> close_of(const OpenFile& file);
  // Notes whether the read's operation goes on in the next read.
  static platform::Transfer moved_on(OpenFile& file, platform::Transfer transfer,
                                     std::size_t asked);

  testing::FakePlatform& fake_;
  std::vector<seamvol_model::Event> pending_;
  std::vector<seamvol_model::Event> taken_;
  std::map<std::intptr_t, OpenFile> open_;
  std::map<int, int> read_write_opens_;
  std::map<int, Refused> refused_;
  int signal_pending_ = 0;
  // The process has ended: what the run's unwinding still asks is as the
  // host does it for a process that ends, or nothing.
  bool ended_ = false;
  bool closing_ = false;
  // A change that waits for the end of a held open, and the name it is at.
  std::optional<std::pair<seamvol_model::Event, std::string>> after_the_open_;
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

// Whether the event is another program's change to a file (it grows, is cut,
// has something put at its name or is removed) rather than a fault or a signal.
bool is_change(const seamvol_model::Event& event);

}  // namespace seamvol::simulation
