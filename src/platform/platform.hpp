#pragma once

// The one boundary between the program and the host system. Everything the
// program asks of the host goes through this interface; each host has one
// implementation of it, chosen by the build. The implementation translates the
// host's own error codes into the faults below and retries interrupted calls,
// so nothing above this layer sees either. It gives primitives only: what the
// program makes of them is decided once, above it, for every host.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace seamvol::platform {

// Why the host refused an operation, in terms the program can map to its
// numbered run-time errors. A fault is looked at, or its dismissal written
// out with its reason.
enum class [[nodiscard]] Fault{
    none,
    not_found,          // no file of that name in an existing directory
    path_not_found,     // a directory named in the path is missing or not a directory
    access_denied,      // refused for lack of access, or the file is marked read-only
    sharing_violation,  // the file is busy or locked by someone else
    write_protected,    // the medium or file system takes no writes
    directory_full,     // no further directory entry can be made
    disk_full,          // no room for more data
    is_directory,       // a directory stands at the name
    not_regular_file,   // a FIFO, socket or device stands at the name
    device_error,       // the device reported an input/output error
    device_timeout,     // the device did not answer in time
    write_fault,        // the device could not write
    out_of_paper,       // the printer has no paper
    no_device,          // no such drive, device or unit
    no_medium,          // a removable drive without a medium
    bad_medium,         // a medium of unknown type
    no_memory,          // the host has no memory left for the request
    no_free_handle,     // the process or the system has no file handle left
    name_too_long,      // the host cannot take a name this long
    bad_name,           // the host refuses the name as such
    bad_position,       // the file position cannot be set
    already_exists,     // a creation found something at the name
    is_link,            // a link stands at the name, and the open does not follow links
    replaced,           // the name no longer leads to the file that was there
    other,
};

enum class Access { read_write, write_only, read_only };

// Whether an open follows a link that stands at the name itself.
enum class Links { follow, refuse };

// Whether an open holds the file against every other holder while it is
// open: another holding open, or a deletion, is then a sharing violation.
// A host that keeps no locks on the file's medium holds nothing.
enum class Holding { shared, held };

enum class Stream { input, output };

// An open file as the host knows it; only the platform gives its value a
// meaning (a descriptor, or a pointer-sized handle).
struct Handle {
  std::intptr_t value = -1;
  friend bool operator==(const Handle&, const Handle&) = default;
};
inline constexpr Handle invalid_handle{};

// Identifies one file, whatever names lead to it: the volume it lies on and
// its index there, as wide as the widest host index (128 bits).
struct FileId {
  std::uint64_t volume = 0;
  std::array<std::uint64_t, 2> index{};
  friend bool operator==(const FileId&, const FileId&) = default;
};

enum class Kind {
  regular,  // a file of bytes
  directory,
  other,  // a FIFO, socket, device or anything else that is no file of bytes
};

// What the host says of a file, through a name or an open handle.
struct Status {
  Kind kind = Kind::regular;
  bool read_only = false;  // marked read-only, for whoever asks
  bool hidden = false;     // marked hidden or system
  std::int64_t length = 0;
  FileId id;
  // Whether its owner may read and write it, where the host keeps such a
  // permission apart from the read-only mark.
  bool owner_may_read_and_write = true;
};

template <typename T>
struct [[nodiscard]] Result {
  T value{};
  Fault fault = Fault::none;
  bool ok() const { return fault == Fault::none; }
};

// What one read or write moved: a count, which may be short, or the host's
// refusal. A read at the end of the file moves nothing without a fault.
struct [[nodiscard]] Transfer {
  std::size_t count = 0;
  Fault fault = Fault::none;
};

// Stands in a typed word for a character that the host's code page cannot
// hold; the name rules refuse every name that holds it.
inline constexpr char unholdable_character = '\x01';

// The bytes that begin a character of two bytes in the code page that typed
// names travel in. The byte after one belongs to its character: it is never
// a letter, a separator or a dot of its own. A code page of single bytes, or
// of UTF-8 (where no byte of a longer character is below 80), has none.
// Names in UTF-8 are told apart, for their characters are counted as a DOS
// code page counts them, not by their bytes.
struct LeadBytes {
  std::bitset<256> bytes;
  bool utf8 = false;
  bool leads(char c) const { return bytes.test(static_cast<unsigned char>(c)); }
};

// a-z as A-Z, every other byte as it is: the only case the program knows.
constexpr char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The host's primitives. Every rule of the program (which files may be
// opened or deleted, how names are matched, how every byte of a transfer is
// accounted for) is made above this interface from these.
class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  // Prepares the process before the run: device failures come back as
  // results of the calls that meet them, never as questions; a signal that
  // ends the process first gives back the room set aside in a file.
  virtual void start() = 0;

  // The words that followed the program's name on its command line, as the
  // host splits them.
  virtual std::vector<std::string> command_words() = 0;

  // Which bytes of a typed name begin a character of two bytes.
  virtual LeadBytes lead_bytes() = 0;
  // The names the host keeps for its devices, upper-cased: a name that is
  // one of them before its first "." names the device (the program decides
  // which names those are). None on a host without such names.
  virtual std::span<const std::string_view> device_names() = 0;

  // The drive that names without a drive stand on; a current directory that
  // is on no drive letter is "no_device".
  virtual Result<char> current_drive() = 0;
  // The components of a drive's current directory, from its root down, as
  // the host spells them. A drive the host does not have is "no_device".
  virtual Result<std::vector<std::string>> current_directory(char drive) = 0;

  // The host path of a drive's root; a drive the host does not have is
  // "path_not_found".
  virtual Result<std::string> root(char drive) = 0;
  // The host path of an entry of a directory; asks the host nothing.
  virtual std::string child(const std::string& directory, const std::string& name) = 0;
  // The names of every entry of a directory. A listing that cannot be made
  // or completed is a fault, also when the directory has gone meanwhile.
  virtual Result<std::vector<std::string>> list(const std::string& directory) = 0;
  // Whether the directory finds an entry by its name in any case of a-z by
  // itself, as its file system is made or the directory is marked to: a
  // status there then reaches the one entry a listing would show. A host
  // that cannot be sure says no; a question it cannot answer is a fault.
  virtual Result<bool> folds_case(const std::string& directory) = 0;

  // What stands at a path, following links. Nothing at the name is
  // "not_found" when its directory is there, else "path_not_found".
  virtual Result<Status> status(const std::string& path) = 0;
  virtual Result<Status> status(Handle handle) = 0;

  // Opens what stands at the path in the given access mode, without waiting
  // for a device and without making it the controlling terminal. A held
  // file is one that no other holder had open, and that the name still
  // leads to once it is held.
  virtual Result<Handle> open(const std::string& path, Access access, Links links,
                              Holding holding) = 0;
  // Creates an empty file, which must not exist yet (not even as a link),
  // with normal attributes, and gives it open for reading and writing: held,
  // when asked, from the moment it is there, so that no other holder can take
  // it between its creation and its use. What the process's creation mask
  // takes away, the file lacks.
  virtual Result<Handle> create(const std::string& path, Holding holding) = 0;
  // Lets the open file's owner read and write it, keeping every other
  // permission and mark as it is.
  virtual Fault give_owner_read_write(Handle handle) = 0;
  // The file's length in bytes, asked of the host afresh.
  virtual Result<std::int64_t> length(Handle handle) = 0;
  // One transfer at a position; it may move fewer bytes than asked.
  virtual Transfer read_at(Handle handle, std::int64_t position, std::span<std::byte> into) = 0;
  virtual Transfer write_at(Handle handle, std::int64_t position,
                            std::span<const std::byte> from) = 0;
  // Sets room aside for the file up to the length, without changing the
  // file's length. Best effort: a host that cannot says so in the fault.
  // Until it is given back, a signal that ends the process gives it back.
  virtual Fault reserve(Handle handle, std::int64_t length) = 0;
  // Gives back the room set aside past the file's end; its length stays.
  virtual Fault release_reserved(Handle handle) = 0;
  // Releases the handle whatever the outcome; the fault says whether the host
  // reported a failure while doing so.
  virtual Fault close(Handle handle) = 0;
  // Deletes the directory entry at the path if it still leads to the file of
  // the id and that file is still empty, and if no other holds it (else a
  // sharing violation). What stands there otherwise (a file renamed over the
  // name, one that has got content) is kept where it is, without a fault; it
  // is "replaced" only where it could not be put back at its name.
  virtual Fault remove(const std::string& path, const FileId& expected) = 0;
  // Holds back the signals that would end the process, so that a file the
  // run makes for a moment and deletes again never outlives it: a signal
  // sent meanwhile acts once they are let through. Each hold is let through
  // once; the signals go through with the outermost. A deletion holds them
  // back of its own while the file it checks stands under another name.
  virtual void hold_back_signals() = 0;
  virtual void let_signals_through() = 0;

  virtual bool is_console(Stream stream) = 0;
  // Whether the console shows the bytes written to it as UTF-8, so that a
  // character of several bytes takes its own columns on the screen.
  virtual bool console_shows_utf8() = 0;
  // Writes bytes to the standard output as they stand. Returns false when the
  // host refused them; they are not tried again.
  [[nodiscard]] virtual bool write_console(std::string_view text) = 0;
  // Makes the keyboard ready for one key: from now on keys are not echoed, not
  // gathered into lines, and the terminal's signal keys are keys like any
  // other. Until it is put back, a signal that ends the process puts it back
  // first.
  virtual void prepare_keyboard() = 0;
  // Discards the keys typed so far, then waits for one key and takes it whole
  // (every byte or record one key press sends), leaving whatever was typed
  // after it for whoever reads the keyboard next.
  virtual void wait_for_key() = 0;
  // Puts the keyboard back as prepare_keyboard found it.
  virtual void put_keyboard_back() = 0;

  // Lets go of every folder the run holds, so that nothing of the run keeps
  // a medium busy or a folder from being renamed. A later call in a folder
  // holds it again.
  virtual void release_folders() = 0;
};

// The keyboard made ready for the key pause, and put back at every way out
// of it.
class PreparedKeyboard {
 public:
  explicit PreparedKeyboard(Platform& platform) : platform_(platform) {
    platform_.prepare_keyboard();
  }
  PreparedKeyboard(const PreparedKeyboard&) = delete;
  PreparedKeyboard& operator=(const PreparedKeyboard&) = delete;
  ~PreparedKeyboard() { platform_.put_keyboard_back(); }

 private:
  Platform& platform_;
};

// An open file of the host's, owned: move-only, closed once. close() gives
// the host's answer; a file still open when its owner goes is closed quietly,
// which only a run abandoned without its end sequence leaves to it.
class File {
 public:
  File() = default;
  File(Platform& platform, Handle handle) : platform_(&platform), handle_(handle) {}
  File(File&& other) noexcept
      : platform_(other.platform_), handle_(std::exchange(other.handle_, invalid_handle)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close_quietly();
      platform_ = other.platform_;
      handle_ = std::exchange(other.handle_, invalid_handle);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close_quietly(); }

  bool is_open() const { return handle_ != invalid_handle; }
  Handle handle() const { return handle_; }

  // The host releases the handle whatever it answers.
  Fault close() {
    if (!is_open()) return Fault::none;
    return platform_->close(std::exchange(handle_, invalid_handle));
  }

 private:
  void close_quietly() {
    // Nobody is left to be told of a failure.
    static_cast<void>(close());
  }

  Platform* platform_ = nullptr;
  Handle handle_ = invalid_handle;
};

// The signals that would end the process, held back for as long as it lives.
class SignalsHeldBack {
 public:
  explicit SignalsHeldBack(Platform& platform) : platform_(platform) {
    platform_.hold_back_signals();
  }
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;
  ~SignalsHeldBack() { platform_.let_signals_through(); }

 private:
  Platform& platform_;
};

// The implementation for the host this program was built for. It lives for
// the whole process and asks for no memory, so that a run can report even
// the first allocation that fails.
Platform& host_platform(int argc, char** argv);

}  // namespace seamvol::platform
