#pragma once

// What the program must do, written out on its own from its description and
// this project's decisions, as an oracle for the program itself: a layout of
// files and a schedule of events in, the whole outcome of the run out. It
// shares nothing with the program's sources.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace seamvol_model {

// What a host may answer to an operation, in the words of the error table.
enum class Fault {
  access_refused,
  sharing_violation,
  write_protected,
  directory_full,
  disk_full,
  file_not_found,
  path_not_found,
  data_error,
  not_ready,
  write_fault,
  out_of_paper,
  unknown_unit,
  drive_not_ready,
  unknown_media,
  no_memory,
  bad_position,
  other,
};

enum class Kind { file, directory, device, link };

// One entry of a directory, as the host keeps it.
struct Entry {
  Kind kind = Kind::file;
  std::string bytes;
  bool read_only = false;
  // Marked hidden or system.
  bool hidden = false;
  // Held open by another program that lets nobody else hold or delete it.
  bool held = false;
  // Where a link leads, as the entries are keyed. A link at a name the run
  // looks at is followed as it stood at the look (one that leads nowhere is
  // nothing there for the look); the run never follows a link where it makes
  // a name (a creation), and deletes one only as the entry at a probed name
  // whose file it found empty.
  std::string link_to;
  // The room the file takes on its medium.
  std::size_t room = 0;
  // The permission bits of a file the run created, where the layout gives a
  // umask; nothing otherwise.
  std::optional<unsigned> mode;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Which system the program runs on: names, drives, devices and the code page
// of the typed names follow it ("linux" alone is a macro of GNU C++).
enum class Host { on_linux, on_windows };

// The access a host grants at an open after the open for reading and writing
// was refused for access or sharing: only writing, only reading, or none of
// the three modes.
enum class Access { writing, reading, none };

// The operations of a run that an event can aim at.
enum class Operation {
  header_read,     // the read that drops the first 32 bytes of a later part
  chunk_read,      // the read of a chunk of a part
  end_probe,       // the one-byte read that finds the end of a part
  length_query,    // the length query before a chunk of a part
  chunk_write,     // the write of a chunk of a part into the joined file
  open,            // the first open for reading and writing of a probed name
  create,          // the probe's creation of a missing name
  joined_create,   // the creation of the joined file after part 1 was found
  deletion,        // the probe's deletion of an empty file at a name
  part_close,      // the close of a part's channel once its copy has begun
  joined_close,    // the close of the joined channel
  listing,         // the one reading of a folder in a run, counted over the run
  joined_appears,  // something put at the joined file's name after its probe
  status_query,    // the look at what stands at a probed name, before its open
  probe_length,    // the probe's length query of the name it opened
  created_status,  // the status asked of a file just created (probe, or part 0:
                   // the probe of the joined name, then the joined file's creation)
  probe_close,     // a close of a probed name's channel before any read of it: the
                   // probe's, before its deletion, or the end's, after a failure
  refusal_close,   // the close of the joined file's name after the refusal
  name_memory,     // the memory for a probed name (0: also the command text)
  buffer_memory,   // the memory for the transfer buffer, once part 1 is found (part 1)
};

// An event is either the host's answer to an operation (a fault, a short
// write, a grant, a signal), taken when the run makes that operation, or a
// change another program makes right after the operation, at the name of the
// file the operation works on: a part's operations and the probe's change the
// probed or copied part (or the joined file's name, for part 0), a chunk
// write and the joined file's creation change the joined file's name.
struct Event {
  Operation operation = Operation::chunk_read;
  // The part (1-9) of a part's operation; of a probed name's operation, the
  // part whose name it is, or 0 for the joined file. A listing's number.
  int part = 0;
  // The chunk (from 1) of a chunk's operation.
  int chunk = 1;
  // The host refuses the operation so.
  std::optional<Fault> fault;
  // A chunk write takes only this many bytes; the write of the rest then
  // meets the fault, when one is given, else finds the disk full.
  std::optional<std::size_t> takes;
  // After a chunk read, another program appends these bytes to the part...
  std::string grows_by;
  // ...or cuts it to this length.
  std::optional<std::size_t> cut_to;
  // What another program puts at the joined file's name (joined_appears), or,
  // with puts, at the name of the file the operation works on: renamed over
  // what stood there, or put where nothing stood.
  Entry appears;
  bool puts = false;
  // After the operation, another program removes what stands at that name.
  bool removes = false;
  // At an open refused for access or sharing, what the other modes get; as a
  // read-only file's, reading alone, when not given.
  std::optional<Access> grants;
  // A signal that ends a process (2 SIGINT, 15 SIGTERM, 1 SIGHUP ...; on
  // Windows a console event) arrives as the run is about to make the
  // operation: it is not made, unless the signals are held back there.
  int signal = 0;
};

struct Layout {
  Host host = Host::on_linux;
  // The working directory on the working drive, from its root, as the host
  // spells it; it and the directories above it are there.
  std::vector<std::string> working_directory{"WORK"};
  // Windows only: the working drive's letter, upper case, or '\0' for a
  // working directory on no drive letter (a share), which no name of the run
  // reaches; on Linux C: is the one drive.
  char working_drive = 'C';
  // Windows only: the drives that are there besides the working one, by
  // letter (upper case), each with its current directory from its root.
  std::map<char, std::vector<std::string>> drives;
  // Windows only: the console's code page, in which typed names travel and
  // the console shows them: 850 (a byte a character), 932 (a lead byte and
  // its second byte make one character) or 65001 (UTF-8).
  int code_page = 850;
  // Every other entry, by its path from the root of drive C:
  // ("WORK/sub/DEMO.KR1"); on another drive with its letter before it
  // ("D:/x/DEMO.KR1"). On Windows every name is in the code page's bytes.
  std::map<std::string, Entry> entries;
  // The command line's words, joined with single blanks; on Windows the raw
  // text after the program's name, quotes and all.
  std::string command;
  bool stdout_console = false;
  bool stdin_console = false;
  // Every write to the standard output is refused.
  bool console_refuses = false;
  // Only this write (from 1) to the standard output is refused; 0: none.
  int refused_write = 0;
  // Linux only: typed names are UTF-8: a character counts in the name rules
  // as a DOS code page holds it, in one byte or, a wide one, in two.
  bool names_utf8 = false;
  // Linux only: the console shows UTF-8: on the screen a character takes its
  // columns (on Windows the code page 65001 says so).
  bool console_utf8 = false;
  std::vector<Event> events;
  // What the user types at a key pause: once its prompt shows, before the
  // run waits...
  std::string typed_at_prompt;
  // ...and once it waits, one key press each (all of an escape sequence, all
  // of a character).
  std::vector<std::string> keys_at_wait;
  // The read of the key at the pause fails.
  bool key_read_fails = false;
  // Linux only: the umask the run starts with; created files then carry
  // their mode.
  std::optional<unsigned> umask;
};

struct Outcome {
  // The bytes that reached the standard output.
  std::string console;
  // Each write the standard output was given, taken or not: one a message.
  std::vector<std::string> writes;
  // The error's number, 0, or minus the signal that ended the process.
  int exit_status = 0;
  // The error of the last report and its place, or 0 and "".
  int error = 0;
  std::string place;
  std::map<std::string, Entry> entries;
  // What the terminal's input holds for the shell once the run has ended.
  std::string input_left;
  // The files and folders the run holds while it waits for a key.
  std::vector<std::string> held_at_key_wait;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The run the layout and its events make.
Outcome run(const Layout& layout);

// The bytes of a laid-out file: different at every position and for every
// seed, so that a misplaced byte shows.
std::string pattern(std::size_t length, unsigned seed);

// The texts the command's users and the end-to-end tests exchange.
std::string percent_encoded(const std::string& bytes);
std::optional<std::string> percent_decoded(const std::string& text);
// A path with each of its components encoded, its slashes kept.
std::string percent_encoded_path(const std::string& path);
std::optional<Layout> layout_from_text(const std::string& text);
// A layout as a reader of a failed comparison needs it: each file by its
// length and a hash of its bytes.
std::string layout_description(const Layout& layout);
std::string outcome_text(const Outcome& outcome);

}  // namespace seamvol_model
