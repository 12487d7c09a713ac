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
  // Where a link leads, from the root of the drive.
  std::string link_to;
  // The room the file takes on its medium.
  std::size_t room = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The operations of a run that an event can aim at.
enum class Operation {
  header_read,    // the read that drops the first 32 bytes of a later part
  chunk_read,     // the read of a chunk of a part
  end_probe,      // the one-byte read that finds the end of a part
  length_query,   // the length query before a chunk of a part
  chunk_write,    // the write of a chunk of a part into the joined file
  open,           // the first open for reading and writing of a probed name
  create,         // the probe's creation of a missing name
  joined_create,  // the creation of the joined file after part 1 was found
  deletion,       // the probe's deletion of an empty file at a name
  part_close,     // the close of a part's channel once its copy has begun
  joined_close,   // the close of the joined channel
  listing,        // the one reading of a folder in a run, counted over the run
  joined_appears  // something put at the joined file's name after its probe
};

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
  // What another program puts at the joined file's name.
  Entry appears;
};

struct Layout {
  // The working directory on drive C:, from its root, as the host spells it;
  // it and the directories above it are there.
  std::vector<std::string> working_directory{"WORK"};
  // Every other entry, by its path from the root ("WORK/sub/DEMO.KR1").
  std::map<std::string, Entry> entries;
  // The command line's words, joined with single blanks.
  std::string command;
  bool stdout_console = false;
  bool stdin_console = false;
  // Every write to the standard output is refused.
  bool console_refuses = false;
  // Typed names are UTF-8, as on Linux: a character counts in the name rules
  // as a DOS code page holds it, in one byte or, a wide one, in two.
  bool names_utf8 = false;
  // The console shows UTF-8: on the screen a character takes its columns.
  bool console_utf8 = false;
  std::vector<Event> events;
  // What the user types at a key pause: once its prompt shows, before the
  // run waits...
  std::string typed_at_prompt;
  // ...and once it waits, one key press each (all of an escape sequence, all
  // of a character).
  std::vector<std::string> keys_at_wait;
};

struct Outcome {
  // The bytes that reached the standard output.
  std::string console;
  // Each write the standard output was given, taken or not: one a message.
  std::vector<std::string> writes;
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
