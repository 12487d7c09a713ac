// The run of the program as its description states it, step by step: the
// Join run's main sequence, the presence probe with its open-or-create rule,
// the part copier, the console writer, the run-time error conditions checked
// in their order, the fatal error report and the end sequence. This project's
// decisions that depart from the description are each stated once, beside
// the step they change, as "Project decision".

#include "model.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string_view>
#include <utility>

namespace seamvol_model {

namespace {

// ---------------------------------------------------------------- texts

constexpr std::string_view usage_text = "Syntax = SEAMVOL [filename]";
constexpr std::string_view banner_text = " -SEAMVOL.EXE 1.0";
constexpr std::string_view credit_text =
    "  Joins numbered part files back into one, by the seamvol developers";
constexpr std::string_view refusal_text = "Sorry, won't overwrite exising ";
constexpr std::string_view refusal_tail = ".KRZ file!";
constexpr std::string_view missing_text = "Sorry, couldn't find ";
constexpr std::string_view progress_text = "Now processing ";
constexpr std::string_view finish_text = "All finished with ";
constexpr std::string_view finish_tail = ".KRZ !";
constexpr std::string_view key_pause_text = "Hit any key to return to system";
constexpr std::string_view module_name = "SEAMVOL ";
constexpr std::string_view line_end = "\r\n";
// Project decision (README, Usage): --version prints this line, then the
// banner as a finished join ends with it.
constexpr std::string_view version_line = "seamvol " SEAMVOL_MODEL_VERSION;
// Project decision (README, Usage): --help shows the usage text "with a few
// lines on what the program does and where this manual is": these, after the
// usage text and its empty line, then an empty line.
constexpr std::array<std::string_view, 8> help_lines{
    "Joins numbered part files back into one file.",
    "  seamvol demo   reads DEMO.KR1, then DEMO.KR2 ... up to DEMO.KR9, and writes",
    "                 them into DEMO.KRZ: part 1 whole, every later part without",
    "                 its first 32 bytes. It stops at the first part that is",
    "                 missing or empty, and never overwrites a DEMO.KRZ that has",
    "                 content.",
    "The manual: man seamvol, or man ./seamvol.1 in the tarball's folder;",
    "on Windows, README.txt beside seamvol.exe.",
};

constexpr std::size_t chunk_size = 16384;
constexpr std::size_t header_size = 32;
constexpr std::size_t line_width = 80;
constexpr std::size_t longest_path = 129;
// Project decision (README, Behaviour): part numbers stop at 9, whose name is
// the last one an extension of three characters holds.
constexpr int last_part = 9;

// ---------------------------------------------------------------- failure places

// The calls of the run and the steps inside them, as the README's table of
// failure places gives them: the place is "1000:0" + call + step.
enum class Call {
  joined_probe,
  refusal_close,
  first_probe,
  transfer_buffer,
  joined_open,
  first_copy,
  first_close,
  later_probe,
  later_copy,
  later_close,
  last_joined_close,
};
enum class Step {
  name_check,
  open,
  create,
  status_after_create,
  length_query,
  close,
  deletion,
  buffer,
  comparison,
  header_read,
  chunk_size,
  chunk_read,
  chunk_write,
  end_probe,
  name_lookup,
};

struct CallPlace {
  Call call;
  std::string_view digits;
};
struct StepPlace {
  Step step;
  std::string_view digit;
};

// The final close of the joined file after part 9 has a place of its own,
// apart from the close of part 9.
constexpr std::array<CallPlace, 11> call_places{{
    {Call::joined_probe, "01"},
    {Call::refusal_close, "02"},
    {Call::first_probe, "03"},
    {Call::transfer_buffer, "04"},
    {Call::joined_open, "05"},
    {Call::first_copy, "06"},
    {Call::first_close, "07"},
    {Call::later_probe, "08"},
    {Call::later_copy, "09"},
    {Call::later_close, "0A"},
    {Call::last_joined_close, "0B"},
}};
constexpr std::array<StepPlace, 15> step_places{{
    {Step::name_check, "1"},
    {Step::open, "2"},
    {Step::create, "3"},
    {Step::status_after_create, "4"},
    {Step::length_query, "5"},
    {Step::close, "6"},
    {Step::deletion, "7"},
    {Step::buffer, "8"},
    {Step::comparison, "9"},
    {Step::header_read, "A"},
    {Step::chunk_size, "B"},
    {Step::chunk_read, "C"},
    {Step::chunk_write, "D"},
    {Step::end_probe, "E"},
    {Step::name_lookup, "F"},
}};

std::string place_of(Call call, Step step) {
  const auto c = std::find_if(call_places.begin(), call_places.end(),
                              [&](const CallPlace& p) { return p.call == call; });
  const auto s = std::find_if(step_places.begin(), step_places.end(),
                              [&](const StepPlace& p) { return p.step == step; });
  return "1000:0" + std::string(c->digits) + std::string(s->digit);
}

// ---------------------------------------------------------------- error conditions

// A failure in the words of the error table: what the system refused and why.
enum class Refusal {
  access,
  sharing_or_lock,
  missing_file,
  missing_directory,
  directory_full,
  no_room,
  no_memory,
  position,
  device_failure,
  other,
};
// The kind of a device failure, as the system reports it.
enum class DeviceKind {
  none,
  write_protected,
  unknown_unit,
  out_of_paper,
  write_fault,
  disk_not_ready,
  device_not_ready,
  unknown_media,
  other,
};
struct Failure {
  Refusal refusal;
  DeviceKind device = DeviceKind::none;
};

// The host's answers in the error table's words.
constexpr std::array<std::pair<Fault, Failure>, 17> failures_of_faults{{
    {Fault::access_refused, {Refusal::access}},
    {Fault::sharing_violation, {Refusal::sharing_or_lock}},
    {Fault::write_protected, {Refusal::device_failure, DeviceKind::write_protected}},
    {Fault::directory_full, {Refusal::directory_full}},
    {Fault::disk_full, {Refusal::no_room}},
    {Fault::file_not_found, {Refusal::missing_file}},
    {Fault::path_not_found, {Refusal::missing_directory}},
    {Fault::data_error, {Refusal::device_failure, DeviceKind::other}},
    {Fault::not_ready, {Refusal::device_failure, DeviceKind::device_not_ready}},
    {Fault::write_fault, {Refusal::device_failure, DeviceKind::write_fault}},
    {Fault::out_of_paper, {Refusal::device_failure, DeviceKind::out_of_paper}},
    {Fault::unknown_unit, {Refusal::device_failure, DeviceKind::unknown_unit}},
    {Fault::drive_not_ready, {Refusal::device_failure, DeviceKind::disk_not_ready}},
    {Fault::unknown_media, {Refusal::device_failure, DeviceKind::unknown_media}},
    {Fault::no_memory, {Refusal::no_memory}},
    {Fault::bad_position, {Refusal::position}},
    {Fault::other, {Refusal::other}},
}};

Failure failure_of(Fault fault) {
  for (const auto& [host, failure] : failures_of_faults) {
    if (host == fault) return failure;
  }
  return {Refusal::other};
}

// The operations whose refusals the error table tells apart.
enum class Doing { open, create, length_query, transfer, close, deletion, listing };

// The device table: its rows in their order, checked before an operation's own.
std::optional<int> device_row(const Failure& failure) {
  if (failure.refusal == Refusal::sharing_or_lock) return 70;
  switch (failure.device) {
    case DeviceKind::none:
      return std::nullopt;
    case DeviceKind::write_protected:
      return 70;
    case DeviceKind::unknown_unit:
      return 68;
    case DeviceKind::out_of_paper:
      return 27;
    case DeviceKind::write_fault:
      return 25;
    case DeviceKind::disk_not_ready:
      return 71;
    case DeviceKind::unknown_media:
      return 72;
    case DeviceKind::device_not_ready:
      return 24;
    case DeviceKind::other:
      return 57;
  }
  return 57;
}

int operation_row(Doing doing, const Failure& failure) {
  // Project decision (README, What is refused): no memory for a listing, an
  // open or a transfer is 7.
  const bool asks_memory = doing != Doing::length_query && doing != Doing::deletion;
  if (failure.refusal == Refusal::no_memory && asks_memory) return 7;
  switch (doing) {
    case Doing::open:
      if (failure.refusal == Refusal::missing_directory) return 76;
      return 75;
    case Doing::create:
      if (failure.refusal == Refusal::directory_full) return 67;
      if (failure.refusal == Refusal::missing_file) return 53;
      // Project decision (README, The errors a run can end with): a file
      // system that can take no further file is 67.
      if (failure.refusal == Refusal::no_room) return 67;
      return 75;
    case Doing::length_query:
      return 63;
    case Doing::transfer:
    case Doing::close:
      // Project decision (README, How the program maps onto Linux): a full
      // disk stays 61 at a read, write or close; any other refusal is 75.
      if (failure.refusal == Refusal::position) return 63;
      if (failure.refusal == Refusal::no_room) return 61;
      return 75;
    case Doing::deletion:
      if (failure.refusal == Refusal::access) return 75;
      return 53;
    case Doing::listing:
      // Project decision (README, What is refused): a listing refused is its
      // error, never a missing name; a folder gone meanwhile is 76.
      if (failure.refusal == Refusal::missing_file ||
          failure.refusal == Refusal::missing_directory) {
        return 76;
      }
      if (failure.refusal == Refusal::position) return 63;
      if (failure.refusal == Refusal::no_room) return 61;
      return 75;
  }
  return 75;
}

int error_of(Doing doing, const Failure& failure) {
  return device_row(failure).value_or(operation_row(doing, failure));
}

// ---------------------------------------------------------------- characters

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper(std::string text) {
  for (char& c : text) c = upper(c);
  return text;
}

bool same_blind(const std::string& a, const std::string& b) {
  return upper(a) == upper(b);
}

// A character of UTF-8 text: its bytes, and how many columns it takes.
struct Character {
  std::size_t bytes;
  std::size_t columns;
};

// Project decision (README, How the program maps onto Linux): a combining
// accent takes no column of its own.
bool is_combining(std::uint32_t code) {
  return (code >= 0x300 && code <= 0x36F) || (code >= 0x1AB0 && code <= 0x1AFF) ||
         (code >= 0x1DC0 && code <= 0x1DFF) || (code >= 0x20D0 && code <= 0x20FF) ||
         (code >= 0xFE20 && code <= 0xFE2F);
}

bool is_wide(std::uint32_t code) {
  return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
         (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
         (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
         (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1F64F) ||
         (code >= 0x20000 && code <= 0x3FFFD);
}

// A byte that begins no well-formed character counts as one narrow character;
// where the text is not read as UTF-8, every byte is a character.
Character character_at(std::string_view text, std::size_t at, bool utf8) {
  if (!utf8) return {1, 1};
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  std::uint32_t code = lead;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
  }
  if (length == 1 || at + length > text.size()) return {1, 1};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0U) != 0x80U) return {1, 1};
    code = (code << 6U) | (next & 0x3FU);
  }
  return {length, is_combining(code) ? 0U : is_wide(code) ? 2U : 1U};
}

// Project decision (README, Usage): on a UTF-8 host a name's character counts
// as a DOS code page holds it, a narrow one 1, a wide one 2 and a combining
// accent none; so do the columns of a screen that shows UTF-8.
std::size_t columns_of(std::string_view text, bool utf8) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Character c = character_at(text, at, utf8);
    columns += c.columns;
    at += c.bytes;
  }
  return columns;
}

// ---------------------------------------------------------------- name rules

bool is_forbidden(char c) {
  constexpr std::string_view forbidden = "\"+,:;<=>[]|";
  return static_cast<unsigned char>(c) < 0x20 || forbidden.find(c) != std::string_view::npos;
}

bool has_wildcard(const std::string& component) {
  return component.find_first_of("*?") != std::string::npos;
}

// The longest start of the text that counts at most the limit, whole
// characters only.
std::string start_within(const std::string& text, std::size_t limit, bool utf8) {
  std::size_t at = 0;
  for (std::size_t columns = 0; at < text.size();) {
    const Character c = character_at(text, at, utf8);
    if (columns + c.columns > limit) break;
    columns += c.columns;
    at += c.bytes;
  }
  return text.substr(0, at);
}

// A component's 8.3 form, upper case, or nothing when the name rules refuse
// it; on a UTF-8 host a character counts its columns.
std::optional<std::string> short_form(const std::string& component, bool utf8) {
  if (component.empty() || component.front() == '.') return std::nullopt;
  if (std::any_of(component.begin(), component.end(), is_forbidden)) return std::nullopt;
  const std::size_t dot = component.find('.');
  std::string name = component.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : component.substr(dot + 1);
  if (extension.find('.') != std::string::npos) return std::nullopt;
  if (columns_of(name, utf8) > 8) {
    // A 9th character begins an extension, so a written one is a second dot.
    if (dot != std::string::npos) return std::nullopt;
    const std::string kept = start_within(name, 8, utf8);
    extension = name.substr(kept.size());
    name = kept;
  }
  extension = start_within(extension, 3, utf8);
  return upper(extension.empty() ? name : name + "." + extension);
}

// ---------------------------------------------------------------- the console

// The console writer of the Join run, and the direct writes of the report.
// Project decision (README, How the program maps onto Linux): the pieces of
// one message are gathered and go to the host in one write once the message
// is complete.
class Console {
 public:
  Console(bool screen, bool refuses, bool utf8)
      : screen_(screen), refuses_(refuses), characters_(screen && utf8) {}

  // Rule 1, then rule 2: a piece that does not fit the room left on the line
  // starts a new one, unless the line is empty.
  void piece(std::string_view text) {
    // Project decision (README, How the program maps onto Linux): a screen
    // that shows UTF-8 counts the columns of characters, a wide one 2 and a
    // combining accent none; elsewhere every byte is a column.
    const std::size_t width = columns_of(text, characters_);
    const long room = static_cast<long>(line_width) - static_cast<long>(column_) + 1;
    if (static_cast<long>(width) > room && column_ > 1) end_line();
    if (!screen_) {
      message_ += text;
      column_ += text.size();
      return;
    }
    for (std::size_t at = 0; at < text.size();) {
      const Character c = character_at(text, at, characters_);
      // A character that would pass column 80 goes whole to the next line.
      if (c.columns > 0 && column_ + c.columns - 1 > line_width) end_line();
      message_ += text.substr(at, c.bytes);
      column_ += c.columns;
      at += c.bytes;
    }
  }

  // Rule 3.
  void end_line() {
    message_ += line_end;
    column_ = 1;
  }

  void blank_line() { end_line(); }

  // The message is complete: it goes out.
  void send() {
    if (!message_.empty()) emit(message_);
    message_.clear();
  }

  // The report and each piece of the key pause go out in one write each,
  // past the writer; the writer starts again at the start of a line.
  void direct(std::string_view text) {
    emit(text);
    column_ = 1;
  }

  const std::string& written() const { return written_; }
  const std::vector<std::string>& writes() const { return writes_; }

 private:
  // A write the host is given, whether it takes it or not.
  void emit(std::string_view text) {
    writes_.emplace_back(text);
    if (!refuses_) written_ += text;
  }

  bool screen_;
  bool refuses_;
  bool characters_;
  std::size_t column_ = 1;
  std::string message_;
  std::string written_;
  std::vector<std::string> writes_;
};

// ---------------------------------------------------------------- the run

// A raised run-time error: it never returns into the step that raised it.
struct Raised {
  int error;
  std::string place;
};

// An open-file slot: the part channel (1) or the joined channel (2).
struct Channel {
  std::string path;
  int number = -1;  // the part whose name it has, 0 for the joined file
  std::size_t position = 0;
  bool exhausted = false;
  bool reads_made = false;
  int length_queries = 0;
  int chunk_reads = 0;
};

// A name of the run after the name rules: the folder it stands in on the
// host, and its own name as typed and as the run makes it.
struct Name {
  std::string folder;
  std::string typed;
  std::string made;
};

// The base name split where the file's own name begins.
struct Base {
  std::string shown;     // upper case, as the messages show it
  std::string folders;   // the text before the file's own name, as typed
  std::string own;       // the file's own name before its first ".", as typed
  bool lower_extension;  // the extensions the run adds follow the typed one
};

class Run {
 public:
  explicit Run(const Layout& layout)
      : layout_(layout),
        entries_(layout.entries),
        pending_(layout.events),
        console_(layout.stdout_console, layout.console_refuses, layout.console_utf8) {}

  Outcome outcome() {
    try {
      join();
    } catch (const Raised& raised) {
      report(raised);
      end_after_failure(raised);
    }
    Outcome outcome;
    outcome.console = console_.written();
    outcome.writes = console_.writes();
    outcome.input_left = input_left_;
    outcome.exit_status = error_;
    outcome.error = error_;
    outcome.place = place_;
    outcome.entries = entries_;
    return outcome;
  }

 private:
  // ------------------------------------------------ the Join run's main sequence

  void join() {
    // Step 1, and the command-text rule: a Linux command line is the
    // program's words joined with single blanks.
    const std::string text = command_text();
    if (text.empty()) return usage_end();
    // Project decision (README, Usage): the help and version requests.
    if (text == "-h" || text == "/?" || text == "-?") return usage_end();
    if (text == "--help") return help_end();
    if (text == "--version") return version_end();
    // Steps 2 and 3.
    base_ = base_of(text);
    // Step 4.
    call_ = Call::joined_probe;
    if (probe(extension_name("KRZ"), 0)) {
      call_ = Call::refusal_close;
      close_channel(part_, Step::close);
      console_.blank_line();
      console_.piece(refusal_text);
      console_.piece(base_.shown);
      console_.piece(refusal_tail);
      console_.end_line();
      console_.blank_line();
      console_.send();
      return;
    }
    // Step 5: the probe closed every channel and removed the empty file.
    // Step 6.
    call_ = Call::first_probe;
    const Name first = extension_name("KR1");
    if (!probe(first, 1)) {
      console_.blank_line();
      console_.piece(missing_text);
      console_.piece(base_.shown + ".KR1");
      console_.end_line();
      console_.blank_line();
      console_.send();
      return;
    }
    // Project decision (README, How the program maps onto Linux): one set
    // per run, spelled as part 1 was found.
    set_spelling_ = part_->path.substr(part_->path.find_last_of('/') + 1);
    // Step 7: the transfer buffers; the host gives the memory.
    // Step 8.
    console_.blank_line();
    progress(1);
    // Step 9.
    call_ = Call::joined_open;
    open_joined();
    // Step 10.
    call_ = Call::first_copy;
    copy_part(false);
    call_ = Call::first_close;
    close_channel(part_, Step::close);
    // Steps 11 to 13.
    for (int number = 2;; ++number) {
      if (number > last_part) {
        call_ = Call::last_joined_close;
        close_channel(joined_, Step::close);
        return finish_end();
      }
      call_ = Call::later_probe;
      if (!probe_later(number)) return finish_end();
      progress(number);
      chunk_length_ = chunk_size;
      call_ = Call::later_copy;
      copy_part(true);
      call_ = Call::later_close;
      close_channel(part_, Step::close);
    }
  }

  std::string command_text() const {
    std::string text = layout_.command;
    const std::size_t cut = text.find_first_of(std::string("\r\0", 2));
    if (cut != std::string::npos) text.resize(cut);
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
  }

  Base base_of(const std::string& text) const {
    // Project decision (README, Usage): the cut is at the first "." of the
    // file's own name; dots in the directories stay.
    std::size_t own = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (is_separator(text[at]) || (at == 1 && text[at] == ':')) own = at + 1;
    }
    const std::size_t dot = text.find('.', own);
    Base base;
    base.folders = text.substr(0, own);
    base.own = text.substr(own, dot == std::string::npos ? dot : dot - own);
    base.shown = upper(base.folders + base.own);
    // Project decision (README, Usage): the extensions the run adds are
    // lower case when the typed one has only lower-case letters.
    const std::string typed = dot == std::string::npos ? "" : text.substr(dot + 1);
    const bool has_lower = typed.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
    const bool has_upper = typed.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos;
    base.lower_extension = has_lower && !has_upper;
    return base;
  }

  // A name of the run: the base name and an extension, through the name rules.
  Name extension_name(const std::string& extension) {
    std::string added = extension;
    if (base_.lower_extension) {
      for (char& c : added) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return resolve(base_.own + "." + added);
  }

  // Each progress line goes out before its part is worked on.
  void progress(int number) {
    console_.piece(progress_text);
    console_.piece(base_.shown + ".KR" + std::to_string(number));
    console_.end_line();
    console_.send();
  }

  void usage_end() {
    console_.blank_line();
    console_.piece(usage_text);
    console_.end_line();
    console_.blank_line();
    banner_and_credit();
  }

  void help_end() {
    console_.blank_line();
    console_.piece(usage_text);
    console_.end_line();
    console_.blank_line();
    for (const std::string_view line : help_lines) {
      console_.piece(line);
      console_.end_line();
    }
    console_.blank_line();
    banner_and_credit();
  }

  void version_end() {
    console_.piece(version_line);
    console_.end_line();
    console_.blank_line();
    banner_and_credit();
  }

  // The banner and credit end each message they close.
  void banner_and_credit() {
    console_.piece(banner_text);
    console_.end_line();
    console_.piece(credit_text);
    console_.end_line();
    console_.blank_line();
    console_.send();
  }

  void finish_end() {
    console_.piece(finish_text);
    console_.piece(base_.shown);
    console_.piece(finish_tail);
    console_.end_line();
    console_.blank_line();
    banner_and_credit();
  }

  // ------------------------------------------------ name rules and lookup

  [[noreturn]] void raise(int error, Step step) const {
    throw Raised{error, place_of(call_, step)};
  }

  // The name rules and the lookup of each directory the name writes.
  Name resolve(const std::string& own_name) {
    const std::string text = base_.folders + own_name;
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      raise(64, Step::name_check);
    }
    std::string rest = text;
    bool absolute = false;
    if (rest.size() >= 2 && rest[1] == ':') {
      const bool drive_c = upper(rest[0]) == 'C';
      rest = rest.substr(2);
      absolute = !rest.empty() && is_separator(rest[0]);
      // Project decision (README, How the program maps onto Linux): C: is
      // the one drive; a relative name on another is 68, an absolute 76.
      if (!drive_c && !absolute) raise(68, Step::name_check);
      if (!drive_c) raise(76, Step::name_lookup);
    }
    absolute = absolute || (!rest.empty() && is_separator(rest[0]));
    std::vector<std::string> written;
    std::size_t from = 0;
    while (from <= rest.size()) {
      std::size_t to = from;
      while (to < rest.size() && !is_separator(rest[to])) ++to;
      written.push_back(rest.substr(from, to - from));
      from = to + 1;
    }
    // The folders "." and ".." are resolved on the text of the name.
    const std::string own = written.back();
    written.pop_back();
    std::vector<std::string> folders;
    long above = absolute ? 0 : static_cast<long>(layout_.working_directory.size());
    for (const std::string& component : written) {
      if (component.empty() || component == ".") continue;
      if (component == "..") {
        if (!folders.empty()) {
          folders.pop_back();
        } else if (above > 0) {
          --above;
        } else {
          raise(64, Step::name_check);
        }
        continue;
      }
      folders.push_back(component);
    }
    const std::optional<std::string> own_form = short_form(own, layout_.names_utf8);
    if (!own_form || has_wildcard(own)) raise(64, Step::name_check);
    // Project decision (README, Usage): the full name's 129 characters are
    // counted over the drive, ":\" and the components the name writes.
    std::size_t length = 3 + columns_of(*own_form, layout_.names_utf8);
    for (const std::string& folder : folders) {
      length +=
          columns_of(short_form(folder, layout_.names_utf8).value_or(folder), layout_.names_utf8) +
          1;
    }
    if (length > longest_path) raise(64, Step::name_check);
    std::string folder;
    if (!absolute) {
      for (long k = 0; k < above; ++k) {
        folder += (folder.empty() ? "" : "/") + layout_.working_directory[k];
      }
    }
    for (const std::string& component : folders) folder = look_up_folder(folder, component);
    return {folder, own, upper(own)};
  }

  // Project decision (README, Usage): folders as the host has them. A folder
  // is looked up as typed, upper-cased, then ignoring case; only one not there
  // so is held to the name rules and looked up in its 8.3 form.
  std::string look_up_folder(const std::string& folder, const std::string& component) {
    // A wildcard in a folder is never looked up.
    if (has_wildcard(component)) raise(76, Step::name_lookup);
    const std::optional<std::string> found = look_up(folder, component);
    if (found) {
      const std::string path = child(folder, *found);
      if (!is_folder(path)) raise(76, Step::open);
      return path;
    }
    const std::optional<std::string> form = short_form(component, layout_.names_utf8);
    if (!form) raise(64, Step::name_check);
    if (*form != upper(component)) {
      const std::optional<std::string> by_form = look_up(folder, *form);
      if (by_form && is_folder(child(folder, *by_form))) return child(folder, *by_form);
    }
    // The open's row for a directory of the path that does not exist.
    raise(76, Step::open);
  }

  static std::string child(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
  }

  bool is_folder(const std::string& path) const {
    std::string working;
    for (const std::string& part : layout_.working_directory) {
      working = child(working, part);
      if (working == path) return true;
    }
    const auto found = entries_.find(path);
    return found != entries_.end() && found->second.kind == Kind::directory;
  }

  bool stands(const std::string& path) const {
    return is_folder(path) || entries_.count(path) != 0;
  }

  // The names a folder lists, in byte order. Project decision (README, How
  // the program maps onto Linux): a folder's names are read from the host
  // once a run and kept; a name the run itself creates there is added to
  // what was read and a name it deletes is taken out, while whatever another
  // program adds or deletes afterwards is not in it. A listing that fails is
  // raised and nothing is kept, so a later look-up in that folder lists it
  // again.
  const std::vector<std::string>& listing(const std::string& folder) {
    if (const auto kept = listed_.find(folder); kept != listed_.end()) return kept->second;
    if (const Event* event = take(Operation::listing, ++listings_)) {
      if (event->fault)
        raise(error_of(Doing::listing, failure_of(*event->fault)), Step::name_lookup);
    }
    std::vector<std::string> names;
    const std::string prefix = folder.empty() ? "" : folder + "/";
    auto add = [&](const std::string& path) {
      if (!path.starts_with(prefix)) return;
      const std::string name = path.substr(prefix.size());
      if (!name.empty() && name.find('/') == std::string::npos) names.push_back(name);
    };
    std::string working;
    for (const std::string& part : layout_.working_directory) {
      working = child(working, part);
      add(working);
    }
    for (const auto& [path, entry] : entries_) add(path);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return listed_.emplace(folder, std::move(names)).first->second;
  }

  // The kept listing of a path's folder, if that folder was listed.
  std::vector<std::string>* kept_listing(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    const auto kept = listed_.find(folder);
    return kept == listed_.end() ? nullptr : &kept->second;
  }

  static std::string leaf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  // A file the run made joins its folder's kept listing, in byte order.
  void made(const std::string& path) {
    entries_[path] = Entry{};
    std::vector<std::string>* names = kept_listing(path);
    if (names == nullptr) return;
    const std::string name = leaf(path);
    const auto at = std::lower_bound(names->begin(), names->end(), name);
    if (at == names->end() || *at != name) names->insert(at, name);
  }

  // A file the run deleted leaves its folder's kept listing.
  void deleted(const std::string& path) {
    entries_.erase(path);
    std::vector<std::string>* names = kept_listing(path);
    if (names == nullptr) return;
    names->erase(std::remove(names->begin(), names->end(), leaf(path)), names->end());
  }

  // Project decision (README, How the program maps onto Linux): a name is
  // looked up as typed, then upper-cased, else the first case-blind match.
  std::optional<std::string> look_up(const std::string& folder, const std::string& name) {
    if (stands(child(folder, name))) return name;
    if (stands(child(folder, upper(name)))) return upper(name);
    for (const std::string& listed : listing(folder)) {
      if (same_blind(listed, name)) return listed;
    }
    return std::nullopt;
  }

  // ------------------------------------------------ the presence probe

  // The probe of a later part, in the set's own spelling first.
  bool probe_later(int number) {
    const Name name = extension_name("KR" + std::to_string(number));
    std::string spelled = set_spelling_;
    spelled.back() = static_cast<char>('0' + number);
    if (stands(child(name.folder, spelled))) return probe_at(name, spelled, number);
    const std::optional<std::string> found = look_up(name.folder, name.typed);
    if (found) {
      std::string first = *found;
      first.back() = '1';
      // Another set's part ends this set, untouched, as an absent part does.
      if (first != set_spelling_ && stands(child(name.folder, first))) {
        close_channel(joined_, Step::close);
        return false;
      }
    }
    return probe_at(name, found, number);
  }

  bool probe(const Name& name, int number) {
    return probe_at(name, look_up(name.folder, name.typed), number);
  }

  // Probe step 1, the open-or-create rule, then steps 2 to 4. Project
  // decision (README, Benchmark): the run looks at a name before it opens it,
  // and creates a name it found nothing at without trying to open it.
  bool probe_at(const Name& name, const std::optional<std::string>& found, int number) {
    if (!found) return probe_missing(name, number);
    const std::string path = child(name.folder, *found);
    // Project decision (README, How the program maps onto Linux): only
    // regular files are read, written or deleted.
    if (is_folder(path)) raise(75, Step::open);
    const Entry& entry = entries_.at(path);
    // Project decision (README, What is refused): a FIFO, socket or device
    // at a probed name is never opened.
    if (entry.kind == Kind::device) raise(57, Step::open);
    // Rule step 2: a read-only file is opened for reading only.
    if (!entry.read_only && !open_for_reading_and_writing(number)) {
      return probe_missing(name, number);
    }
    // Project decision (README, Behaviour): once open, a joined file's name
    // is held as a run holds the file it joins into, before its length.
    if (entry.held && number == 0) raise(70, Step::open);
    part_ = Channel{path, number};
    return present_or_removed(number);
  }

  // Rule steps 1 and 2: the open for reading and writing. A refusal for
  // access or for sharing tries the other access modes, which the host
  // grants; false when the host answers that no such file exists.
  bool open_for_reading_and_writing(int number) {
    const Event* event = take(Operation::open, number);
    if (event == nullptr || !event->fault) return true;
    const Failure failure = failure_of(*event->fault);
    // A write-protected medium refuses the open for writing only; its files
    // are opened for reading, as on a disk whose protection shows at a write.
    if (failure.refusal == Refusal::access || failure.refusal == Refusal::sharing_or_lock ||
        failure.device == DeviceKind::write_protected) {
      return true;
    }
    if (failure.refusal == Refusal::missing_file) return false;
    raise(error_of(Doing::open, failure), Step::open);
  }

  // Rule step 3, for a name nothing stands at: after the open is refused, the
  // creation.
  bool probe_missing(const Name& name, int number) {
    const std::string path = child(name.folder, name.made);
    create(path, number);
    part_ = Channel{path, number};
    return present_or_removed(number);
  }

  // Project decision (README, How the program maps onto Linux): a created
  // file takes the upper-cased name, is created exclusively (anything at the
  // name is 75) and is held from its creation: it is not closed and opened
  // again.
  void create(const std::string& path, int number) {
    if (creations_[number]++ == 0) {
      if (const Event* event = take(Operation::create, number); event && event->fault) {
        raise(error_of(Doing::create, failure_of(*event->fault)), Step::create);
      }
    }
    if (stands_blind(path)) raise(75, Step::create);
    made(path);
  }

  // Something stands at the name in any case of a-z.
  bool stands_blind(const std::string& path) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto& entry) { return same_blind(entry.first, path); });
  }

  // Probe steps 2 to 4.
  bool present_or_removed(int number) {
    if (!entries_.at(part_->path).bytes.empty()) return true;
    const std::string path = part_->path;
    close_channel(part_, Step::close);
    close_channel(joined_, Step::close);
    remove(path, number);
    return false;
  }

  void remove(const std::string& path, int number) {
    const Entry& entry = entries_.at(path);
    // The deletion matches ordinary and read-only files only, and the system
    // refuses to delete a read-only one.
    if (entry.hidden) raise(53, Step::deletion);
    if (entry.read_only) raise(75, Step::deletion);
    if (removals_[number]++ == 0) {
      if (const Event* event = take(Operation::deletion, number); event && event->fault) {
        raise(error_of(Doing::deletion, failure_of(*event->fault)), Step::deletion);
      }
    }
    // Project decision (README, Behaviour): the deletion asks for the hold a
    // joining run keeps.
    if (entry.held) raise(70, Step::deletion);
    deleted(path);
    if (number != 0) return;
    if (const Event* event = take(Operation::joined_appears, 0)) {
      const std::string folder = path.substr(0, path.find_last_of('/') + 1);
      Entry put = event->appears;
      put.room = put.bytes.size();
      entries_[folder + upper(path.substr(folder.size()))] = put;
    }
  }

  // Step 9. Project decision (README, Behaviour): the joined file is created
  // exclusively; anything at its name then is 75, left as it is.
  void open_joined() {
    const std::string path = child(part_folder(), upper(base_.own) + ".KRZ");
    if (creations_[0]++ == 0) {
      if (const Event* event = take(Operation::create, 0); event && event->fault) {
        raise(error_of(Doing::create, failure_of(*event->fault)), Step::create);
      }
    }
    if (const Event* event = take(Operation::joined_create, 0); event && event->fault) {
      raise(error_of(Doing::create, failure_of(*event->fault)), Step::create);
    }
    if (entries_.count(path) != 0) raise(75, Step::create);
    made(path);
    joined_ = Channel{path, 0};
  }

  std::string part_folder() const {
    const std::size_t slash = part_->path.find_last_of('/');
    return slash == std::string::npos ? "" : part_->path.substr(0, slash);
  }

  // ------------------------------------------------ the part copier

  void copy_part(bool drop_header) {
    Channel& part = *part_;
    // Step 1.
    if (drop_header) read_part(header_size, Operation::header_read, Step::header_read);
    while (true) {
      // Step 2.
      const long remaining = static_cast<long>(query_length()) - static_cast<long>(part.position);
      // Step 3.
      if (remaining < 0) raise(5, Step::chunk_size);
      if (static_cast<std::size_t>(remaining) < chunk_length_) {
        chunk_length_ = static_cast<std::size_t>(remaining);
      }
      // Steps 4 and 5: a transfer of zero bytes does nothing at all.
      if (chunk_length_ > 0) {
        const std::string chunk = read_part(chunk_length_, Operation::chunk_read, Step::chunk_read);
        // Project decision (README, Behaviour): a part cut below what was read
        // of it is 5, whichever operation finds the cut first.
        if (chunk.size() < chunk_length_) raise(5, Step::chunk_read);
        write_joined(chunk, Step::chunk_write);
      }
      // Step 6.
      if (chunk_length_ < chunk_size) {
        const std::string probe = read_part(1, Operation::end_probe, Step::end_probe);
        // Project decision (README, Behaviour): a byte found where the part
        // should have ended is copied too.
        if (!probe.empty()) write_joined(probe, Step::end_probe);
      }
      // Step 7.
      if (part.exhausted) return;
    }
  }

  std::size_t query_length() {
    Channel& part = *part_;
    if (const Event* event = take(Operation::length_query, part.number, ++part.length_queries);
        event && event->fault) {
      raise(error_of(Doing::length_query, failure_of(*event->fault)), Step::length_query);
    }
    return entries_.at(part.path).bytes.size();
  }

  // A read at the part's position; a short one sets the exhausted mark, a
  // whole one clears it.
  std::string read_part(std::size_t asked, Operation operation, Step step) {
    Channel& part = *part_;
    part.reads_made = true;
    const int chunk = operation == Operation::chunk_read ? ++part.chunk_reads : 0;
    if (const Event* event = take(operation, part.number, chunk); event && event->fault) {
      raise(error_of(Doing::transfer, failure_of(*event->fault)), step);
    }
    const std::string& bytes = entries_.at(part.path).bytes;
    const std::string read =
        part.position < bytes.size() ? bytes.substr(part.position, asked) : std::string();
    part.position += read.size();
    part.exhausted = read.size() < asked;
    if (operation == Operation::chunk_read) change_after_read(part, chunk);
    return read;
  }

  // Another program changes the part after a chunk read.
  void change_after_read(const Channel& part, int chunk) {
    const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Event& event) {
      return event.operation == Operation::chunk_read && event.part == part.number &&
             event.chunk == chunk && is_change(event);
    });
    if (found == pending_.end()) return;
    Entry& entry = entries_.at(part.path);
    if (!found->grows_by.empty()) {
      entry.bytes += found->grows_by;
      entry.room = std::max(entry.room, entry.bytes.size());
    }
    if (found->cut_to) {
      entry.bytes.resize(std::min(entry.bytes.size(), *found->cut_to));
      entry.room = entry.bytes.size();
    }
    pending_.erase(found);
  }

  // Step 5's write. Project decision (README, What is refused): a write the
  // file system takes only in part has the rest written at once, and what
  // that write meets is the error: no room (or nothing taken) is 61, after
  // the joined channel is closed and released; a refusal of that close tells
  // nothing more than the full disk does.
  void write_joined(const std::string& bytes, Step step) {
    Channel& joined = *joined_;
    std::size_t taken = bytes.size();
    std::optional<Failure> rest;
    if (const Event* event =
            take(Operation::chunk_write, part_->number, ++writes_[part_->number])) {
      if (event->takes) {
        taken = std::min(taken, *event->takes);
        if (taken > 0 && event->fault) rest = failure_of(*event->fault);
      } else if (event->fault) {
        if (failure_of(*event->fault).refusal != Refusal::no_room) {
          raise(error_of(Doing::transfer, failure_of(*event->fault)), step);
        }
        taken = 0;
      }
    }
    Entry& entry = entries_.at(joined.path);
    entry.bytes += bytes.substr(0, taken);
    joined.position += taken;
    if (taken == bytes.size()) return;
    if (rest && rest->refusal != Refusal::no_room) raise(error_of(Doing::transfer, *rest), step);
    static_cast<void>(close_refused(joined_));
    raise(61, step);
  }

  // ------------------------------------------------ closes and the end sequence

  // A close; a refused one releases the channel and raises its error.
  void close_channel(std::optional<Channel>& channel, Step step) {
    if (const std::optional<int> error = close_refused(channel)) raise(*error, step);
  }

  // Closes and releases the channel; the error of a refused close.
  std::optional<int> close_refused(std::optional<Channel>& channel) {
    if (!channel) return std::nullopt;
    const Channel closed = *std::exchange(channel, std::nullopt);
    Entry& entry = entries_.at(closed.path);
    // Project decision (README, Behaviour): room set aside past the joined
    // file's end is given back at its close.
    if (closed.number == 0) entry.room = entry.bytes.size();
    const Event* event = nullptr;
    if (&channel == &joined_) {
      event = take(Operation::joined_close, 0);
    } else if (closed.number >= 1 && closed.reads_made) {
      event = take(Operation::part_close, closed.number);
    }
    if (event == nullptr || !event->fault) return std::nullopt;
    return error_of(Doing::close, failure_of(*event->fault));
  }

  // Raise steps 3 and 4: the fatal error report's ten pieces, which make one
  // message and so one write.
  void report(const Raised& raised) {
    error_ = raised.error;
    place_ = raised.place;
    std::string text(line_end);
    text += message_of(raised.error);
    text += " in ";
    text += "module ";
    text += module_name;
    text += " at address ";
    text += raised.place.substr(0, 4);
    text += ":";
    text += raised.place.substr(5, 4);
    text += line_end;
    console_.direct(text);
  }

  // The end sequence after a report: every channel closed (a refused close is
  // reported at the same place, and the closing goes on), then the key pause.
  void end_after_failure(const Raised& raised) {
    for (std::optional<Channel>* channel : {&part_, &joined_}) {
      if (const std::optional<int> error = close_refused(*channel)) {
        report(Raised{*error, raised.place});
      }
    }
    // Project decision (README, The fatal error report and exit statuses):
    // the exit status is the error's number.
    if (layout_.stdin_console && layout_.stdout_console) key_pause();
  }

  // Project decision (README, The fatal error report and exit statuses):
  // every file and folder is let go of before the prompt, so nothing is held
  // at the wait. Nothing typed from the prompt on is echoed, what was typed
  // before the wait is discarded, one whole key ends the pause and the keys
  // typed after it stay for the shell.
  void key_pause() {
    console_.direct(line_end);
    console_.direct(key_pause_text);
    for (std::size_t after = 1; after < layout_.keys_at_wait.size(); ++after) {
      input_left_ += layout_.keys_at_wait[after];
    }
    console_.direct(line_end);
  }

  static std::string_view message_of(int error) {
    constexpr std::array<std::pair<int, std::string_view>, 18> messages{{
        {5, "Illegal function call"},
        {7, "Out of memory"},
        {14, "Out of string space"},
        {24, "Device timeout"},
        {25, "Device fault"},
        {27, "Out of paper"},
        {53, "File not found"},
        {57, "Device I/O error"},
        {61, "Disk full"},
        {63, "Bad record number"},
        {64, "Bad file name"},
        {67, "Too many files"},
        {68, "Device unavailable"},
        {70, "Permission denied"},
        {71, "Disk not ready"},
        {72, "Disk-media error"},
        {75, "Path/File access error"},
        {76, "Path not found"},
    }};
    for (const auto& [number, text] : messages) {
      if (number == error) return text;
    }
    return "Unprintable error";
  }

  // ------------------------------------------------ the schedule

  static bool is_change(const Event& event) {
    return !event.grows_by.empty() || event.cut_to.has_value();
  }

  // The first event of the schedule at this operation, taken from it.
  const Event* take(Operation operation, int part, int chunk = 0) {
    const bool chunked = operation == Operation::chunk_read ||
                         operation == Operation::chunk_write ||
                         operation == Operation::length_query;
    const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Event& event) {
      return event.operation == operation && event.part == part && !is_change(event) &&
             (!chunked || event.chunk == chunk);
    });
    if (found == pending_.end()) return nullptr;
    taken_.push_back(*found);
    pending_.erase(found);
    return &taken_.back();
  }

  const Layout& layout_;
  std::map<std::string, Entry> entries_;
  std::vector<Event> pending_;
  // Taken events stay where they are while the run looks at them.
  std::deque<Event> taken_;
  Console console_;
  Base base_;
  Call call_ = Call::joined_probe;
  std::optional<Channel> part_;
  std::optional<Channel> joined_;
  std::string set_spelling_;
  std::size_t chunk_length_ = chunk_size;
  std::map<int, int> creations_;
  std::map<int, int> removals_;
  std::map<int, int> writes_;
  int listings_ = 0;
  // Each listed folder's names, as this run keeps them.
  std::map<std::string, std::vector<std::string>> listed_;
  int error_ = 0;
  std::string place_;
  std::string input_left_;
};

}  // namespace

Outcome run(const Layout& layout) {
  return Run(layout).outcome();
}

}  // namespace seamvol_model
