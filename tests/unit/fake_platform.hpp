#pragma once

// An in-memory host for unit tests. Files live in a map; every call is logged,
// and any call on a given file can be made to fail, to transfer only part of
// what it was asked, to report another length, to find the file grown, or to
// run out of memory.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace seamvol::testing {

using platform::Access;
using platform::Fault;

enum class Call {
  command_words,
  current_directory,
  status,          // of a path
  status_of_open,  // of an open handle
  list,
  folds_case,
  open,
  create,
  give_access,  // giving the owner read and write
  length,
  read,
  write,
  reserve,
  release,  // giving back the room set aside
  close,
  remove,
};

struct FakeFile {
  std::string bytes;
  bool read_only = false;
  bool directory = false;
  // A FIFO, socket or device: no file of bytes.
  bool device = false;
  // The room the file takes on its medium: its bytes, and what is set aside.
  std::size_t allocated = 0;
  bool hidden = false;
  bool full = false;
  // A link at the name: the path it leads to (which may hold nothing), or
  // empty for a file of its own.
  std::string link_to{};
  // Held open by another run.
  bool held_elsewhere = false;
  // Which file this is: a file put at the name in another's place is another.
  std::uint64_t serial = 0;
  // The permission bits of a file the run created under a umask.
  std::optional<unsigned> mode{};
};

class FakePlatform : public platform::Platform {
 public:
  // Relative names stand in this directory, unless a test sets another
  // working directory; the names of injections and of the log are taken
  // from it.
  static constexpr const char* directory = "/WORK/";

  // The command line as one word; words, when given, stand instead.
  std::string command = "DEMO";
  std::vector<std::string> words;
  std::map<std::string, FakeFile> files;
  std::string console;
  // The components of the current directory on drive C:, from its root, as
  // the host spells them; it and the directories above it are there.
  std::vector<std::string> working_directory{"WORK"};
  // The current drive, or the fault of asking for it.
  platform::Result<char> drive_answer{'C', Fault::none};
  bool stdin_is_console = false;
  bool stdout_is_console = false;
  bool console_refuses = false;
  // The console shows UTF-8.
  bool console_utf8 = false;
  // The creation mask takes the owner's write away: a new file is read-only.
  bool mask_takes_owner_write = false;
  // The creation mask, as bits: a new file has the mode 0666 without them.
  std::optional<unsigned> umask;
  platform::LeadBytes lead;
  // Its folders find a name in any case by themselves: a status by a name
  // then finds the entry of that name in whatever case it stands.
  bool folds = false;
  // The names the host keeps for its devices; none, unless a test gives some.
  std::vector<std::string_view> devices;
  int console_attempts = 0;
  // Only this write to the console (counted from 1) is refused.
  int refused_write = 0;
  // The read of the key at the pause fails: no key is taken.
  bool key_read_fails = false;
  int keys_awaited = 0;
  // The keyboard, as a terminal keeps it: what is typed waits in its input,
  // and shows on the console while the keyboard echoes.
  bool keyboard_echoes = true;
  std::string keyboard_input;
  // Typed once the key pause's prompt is written, before the wait.
  std::string typed_at_prompt;
  // Typed once the run waits for a key, one key each; the first is taken.
  std::vector<std::string> keys_at_wait;
  // The files and folders the run held when it began to wait for a key.
  std::vector<std::string> held_at_key_wait;
  // Which files (by serial) the run created, and which it wrote to.
  std::set<std::uint64_t> created;
  std::set<std::uint64_t> written;
  // The names of files the run deleted while they had content.
  std::vector<std::string> removed_with_content;
  // How many holds of the signals that end the process are not yet let
  // through, and the calls of the log made while there was one.
  int signals_held_back = 0;
  std::vector<std::string> held_back_log;
  // One line per call: "read DEMO.KR1 16384", "write DEMO.KRZ 7232",
  // "close DEMO.KRZ", "print ..."...
  std::vector<std::string> log;

  static std::string path(const std::string& name) { return directory + name; }
  void add(const std::string& name, std::string bytes, bool read_only = false) {
    FakeFile file;
    file.allocated = bytes.size();
    file.bytes = std::move(bytes);
    file.read_only = read_only;
    put(path(name), std::move(file));
  }
  // Puts the file at the path as a file of its own.
  void put(const std::string& path, FakeFile file) {
    file.serial = ++serials_;
    files[path] = std::move(file);
  }
  bool has(const std::string& name) const { return files.count(path(name)) != 0; }
  const std::string& bytes(const std::string& name) { return files.at(path(name)).bytes; }

  // Injections aim at one file, by its name in the working directory, and at
  // the occurrence-th call of the kind on it (counted from 1). Calls that name
  // no file (the command text, the current directory) take the target "".
  void fail(Call call, const std::string& target, Fault fault, int occurrence = 1,
            std::size_t transferred = 0);
  // A read or write that transfers only this many bytes, without a fault. A
  // write cut short fills the disk: later writes to the file move nothing.
  void cut_short(Call call, const std::string& target, std::size_t transferred, int occurrence = 1);
  // A length query that reports this size.
  void report_size(const std::string& target, std::int64_t size, int occurrence = 1);
  // A status of an open file that reports this length.
  void report_open_size(const std::string& target, std::int64_t size, int occurrence = 1);
  // After the call, the file has these bytes more at its end.
  void grow(Call call, const std::string& target, std::string bytes, int occurrence = 1);
  // After the call, the file holds only its first bytes, up to the length.
  void cut(Call call, const std::string& target, std::size_t length, int occurrence = 1);
  // Right after the call, nothing stands at the target's name. Only for the
  // calls that come before an open: an open file stays readable on every
  // real host, which the in-memory one cannot show.
  void take_away_after(Call call, const std::string& target, int occurrence = 1);
  // The call finds no memory for what it must allocate.
  void exhaust_memory(Call call, const std::string& target, int occurrence = 1);
  // Right after the call, another file stands at the target's name.
  void replace_after(Call call, const std::string& target, FakeFile with, int occurrence = 1);
  // Another program renames the entry at the path, with everything below it.
  // A folder the run has worked in stays the folder its calls reach, as on
  // every real host.
  void move_entry(const std::string& from, const std::string& to);
  // Another program takes the file at the path away from its name, as a
  // deletion or a rename over it does: what the run has open of it stays
  // open, under no name.
  void unlink(const std::string& path);

  int open_handles() const { return static_cast<int>(handles_.size()); }
  std::optional<Access> access_of_last_open() const { return last_access_; }
  std::optional<platform::Links> links_of_last_open() const { return last_links_; }
  // The names of the files this run holds open.
  std::vector<std::string> held() const;
  // The names of the files this run has open and of the folders it holds.
  std::vector<std::string> holding() const;
  int calls(Call call) const;

  void start() override {}
  std::vector<std::string> command_words() override;
  platform::LeadBytes lead_bytes() override { return lead; }
  std::span<const std::string_view> device_names() override { return devices; }
  platform::Result<char> current_drive() override;
  platform::Result<std::vector<std::string>> current_directory(char drive) override;
  platform::Result<std::string> root(char drive) override;
  std::string child(const std::string& directory, const std::string& name) override;
  platform::Result<std::vector<std::string>> list(const std::string& directory) override;
  platform::Result<bool> folds_case(const std::string& directory) override;
  platform::Result<platform::Status> status(const std::string& path) override;
  platform::Result<platform::Status> status(platform::Handle handle) override;
  platform::Result<platform::Handle> open(const std::string& path, Access access,
                                          platform::Links links,
                                          platform::Holding holding) override;
  platform::Result<platform::Handle> create(const std::string& path,
                                            platform::Holding holding) override;
  Fault give_owner_read_write(platform::Handle handle) override;
  platform::Result<std::int64_t> length(platform::Handle handle) override;
  platform::Transfer read_at(platform::Handle handle, std::int64_t position,
                             std::span<std::byte> into) override;
  platform::Transfer write_at(platform::Handle handle, std::int64_t position,
                              std::span<const std::byte> from) override;
  Fault reserve(platform::Handle handle, std::int64_t length) override;
  Fault release_reserved(platform::Handle handle) override;
  Fault close(platform::Handle handle) override;
  Fault remove(const std::string& path, const platform::FileId& expected) override;
  void hold_back_signals() override { ++signals_held_back; }
  void let_signals_through() override { --signals_held_back; }
  bool is_console(platform::Stream stream) override {
    return stream == platform::Stream::input ? stdin_is_console : stdout_is_console;
  }
  bool console_shows_utf8() override { return console_utf8; }
  bool write_console(std::string_view text) override;
  void prepare_keyboard() override;
  void wait_for_key() override;
  void put_keyboard_back() override;
  void release_folders() override;

 private:
  struct Injection {
    Call call;
    std::string target;
    int occurrence;
    Fault fault = Fault::none;
    std::optional<std::size_t> transferred;
    std::optional<std::int64_t> size;
    std::string growth;
    bool out_of_memory = false;
    std::optional<FakeFile> replacement;
    std::optional<std::size_t> cut_to{};
    bool taken_away = false;
  };
  struct OpenFile {
    std::string path;
    Access access;
    platform::Holding holding;
    // How far reads through the handle have reached, and how many reads since
    // handed out nothing beyond that.
    std::size_t read_up_to = 0;
    int repeated_reads = 0;
  };
  // A copy ends after a read or two at the end of each part: a run that asks
  // for more without anything new coming would never end on its own.
  static constexpr int repeated_reads_allowed = 64;
  void count_repeated_read(OpenFile& file, std::size_t end, bool faulted);

  // Logs the call, and among the calls made with the signals held back.
  void note(std::string line);
  // Counts the call on its target and gives the injection meant for it, if
  // any; throws std::bad_alloc where memory is to run out.
  std::optional<Injection> next(Call call, const std::string& path);
  void apply_growth(const std::optional<Injection>& injection, const std::string& path);
  void apply_replacement(const std::optional<Injection>& injection, const std::string& path);
  const OpenFile& open_file(platform::Handle handle) const { return handles_.at(handle.value); }
  platform::Status status_of(const std::string& path) const;
  platform::Result<platform::Status> status_at(const std::string& path) const;
  // The path a name leads to through its links; nothing for a loop.
  std::optional<std::string> resolved(const std::string& path) const;
  bool held_by_this_run(const std::string& path) const;
  bool directory_is_there(const std::string& path) const;
  // Where the folder the run named is now, and where the path in it is: a
  // folder is held from the first call in it.
  std::string held_folder(const std::string& directory);
  std::string in_held_folder(const std::string& path);

  std::vector<Injection> injections_;
  std::map<std::pair<Call, std::string>, int> counts_;
  std::map<std::intptr_t, OpenFile> handles_;
  std::intptr_t next_handle_ = 3;
  std::optional<Access> last_access_;
  std::optional<platform::Links> last_links_;
  std::uint64_t serials_ = 0;
  // Each folder the run has worked in, by the path it named, and where it is.
  std::map<std::string, std::string> folders_;
};

}  // namespace seamvol::testing
