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

// How the bytes of a name or of the console make characters: each byte one;
// UTF-8 counted in columns (a wide character two, a combining accent none) or
// in its bytes; or a double-byte code page, whose lead byte and the byte after
// it make one character of two.
enum class Encoding { bytes, utf8_columns, utf8_bytes, double_byte };

// A character of a text: its bytes, and how many columns it takes.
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

// The lead bytes of code page 932.
bool is_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

Character utf8_character_at(std::string_view text, std::size_t at);

// A byte that begins no well-formed character counts as one narrow character,
// and so does a lead byte that ends the text.
Character character_at(std::string_view text, std::size_t at, Encoding encoding) {
  switch (encoding) {
    case Encoding::bytes:
      return {1, 1};
    case Encoding::double_byte:
      if (is_lead_byte(static_cast<unsigned char>(text[at])) && at + 1 < text.size()) {
        return {2, 2};
      }
      return {1, 1};
    case Encoding::utf8_bytes: {
      const std::size_t length = utf8_character_at(text, at).bytes;
      return {length, length};
    }
    case Encoding::utf8_columns:
      break;
  }
  return utf8_character_at(text, at);
}

Character utf8_character_at(std::string_view text, std::size_t at) {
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
// The text with every byte after the first of a character made '#', which
// is no separator, dot, wildcard, letter or forbidden character: in a
// double-byte code page the second byte of a character is part of it.
std::string plain_of(std::string text, Encoding encoding) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = character_at(text, at, encoding).bytes;
    for (std::size_t k = 1; k < length; ++k) text[at + k] = '#';
    at += length;
  }
  return text;
}

// The name rules upper-case a-z only, never the second byte of a character.
std::string upper(std::string text, Encoding encoding) {
  const std::string plain = plain_of(text, encoding);
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (plain[at] == text[at]) text[at] = upper(text[at]);
  }
  return text;
}

bool same_blind(const std::string& a, const std::string& b, Encoding encoding) {
  return upper(a, encoding) == upper(b, encoding);
}

std::size_t columns_of(std::string_view text, Encoding encoding) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Character c = character_at(text, at, encoding);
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

bool has_wildcard(const std::string& component, Encoding encoding) {
  return plain_of(component, encoding).find_first_of("*?") != std::string::npos;
}

// The longest start of the text that counts at most the limit, whole
// characters only.
std::string start_within(const std::string& text, std::size_t limit, Encoding encoding) {
  std::size_t at = 0;
  for (std::size_t columns = 0; at < text.size();) {
    const Character c = character_at(text, at, encoding);
    if (columns + c.columns > limit) break;
    columns += c.columns;
    at += c.bytes;
  }
  return text.substr(0, at);
}

// A component's 8.3 form, upper case, or nothing when the name rules refuse
// it; on a UTF-8 host a character counts its columns.
std::optional<std::string> short_form(const std::string& component, Encoding encoding) {
  const std::string plain = plain_of(component, encoding);
  if (component.empty() || component.front() == '.') return std::nullopt;
  if (std::any_of(plain.begin(), plain.end(), is_forbidden)) return std::nullopt;
  const std::size_t dot = plain.find('.');
  std::string name = component.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : component.substr(dot + 1);
  if (extension.find('.') != std::string::npos) return std::nullopt;
  if (columns_of(name, encoding) > 8) {
    // A 9th character begins an extension, so a written one is a second dot.
    if (dot != std::string::npos) return std::nullopt;
    const std::string kept = start_within(name, 8, encoding);
    extension = name.substr(kept.size());
    name = kept;
  }
  extension = start_within(extension, 3, encoding);
  return upper(extension.empty() ? name : name + "." + extension, encoding);
}

// ---------------------------------------------------------------- the console

// The console writer of the Join run, and the direct writes of the report.
// Project decision (README, How the program maps onto Linux): the pieces of
// one message are gathered and go to the host in one write once the message
// is complete.
class Console {
 public:
  // The screen's characters are as its encoding makes them; redirected
  // output counts bytes. Every write is refused, or only the one numbered.
  Console(bool screen, Encoding encoding, bool refuses, int refused_write)
      : screen_(screen),
        refuses_(refuses),
        refused_write_(refused_write),
        characters_(screen ? encoding : Encoding::bytes) {}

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
    const bool refused = refuses_ || static_cast<int>(writes_.size()) == refused_write_;
    if (!refused) written_ += text;
  }

  bool screen_;
  bool refuses_;
  int refused_write_;
  Encoding characters_;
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

// A signal that ends the process: nothing of the run runs after it.
struct Signalled {
  int signal;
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
  // The name the probe opened the file by: a link's own name, where it
  // followed one.
  std::string name;
  // The file itself, once its name no longer leads to it (another program
  // renamed a file over it, or removed it): the channel still works on it.
  std::optional<Entry> own;
  // Opened for writing only: every read of it is refused so.
  std::optional<Failure> read_refusal;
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
        windows_(layout.host == Host::on_windows),
        names_(names_encoding(layout)),
        entries_(layout.entries),
        pending_(layout.events),
        console_(layout.stdout_console, screen_encoding(layout), layout.console_refuses,
                 layout.refused_write) {}

  Outcome outcome() {
    try {
      try {
        join();
      } catch (const Raised& raised) {
        report(raised);
        end_after_failure(raised);
      }
    } catch (const Signalled& signalled) {
      end_by_signal(signalled.signal);
    }
    Outcome outcome;
    outcome.console = console_.written();
    outcome.writes = console_.writes();
    outcome.input_left = input_left_;
    outcome.exit_status = signal_ != 0 ? -signal_ : error_;
    outcome.error = error_;
    outcome.place = place_;
    outcome.entries = entries_;
    return outcome;
  }

 private:
  // Project decision (README, Usage, and Windows): on Linux a name's
  // character counts its columns where names are UTF-8, else each byte; on
  // Windows a name counts the bytes of the console's code page, a character
  // of two bytes whole in code page 932 and a UTF-8 one whole in 65001.
  static Encoding names_encoding(const Layout& layout) {
    if (layout.host == Host::on_linux) {
      return layout.names_utf8 ? Encoding::utf8_columns : Encoding::bytes;
    }
    if (layout.code_page == 932) return Encoding::double_byte;
    if (layout.code_page == 65001) return Encoding::utf8_bytes;
    return Encoding::bytes;
  }

  // Model choice: on Windows a console in code page 65001 shows UTF-8 as a
  // Linux terminal does, and in code page 932 a character of two bytes takes
  // its two columns and goes whole to the next line.
  static Encoding screen_encoding(const Layout& layout) {
    if (layout.host == Host::on_linux) {
      return layout.console_utf8 ? Encoding::utf8_columns : Encoding::bytes;
    }
    if (layout.code_page == 932) return Encoding::double_byte;
    if (layout.code_page == 65001) return Encoding::utf8_columns;
    return Encoding::bytes;
  }

  // Project decision (README, How the program maps onto Linux): a signal
  // that ends the run first gives back the room set aside past the joined
  // file's end, then ends the process by the same signal; every file stays
  // as the run left it.
  void end_by_signal(int signal) {
    signal_ = signal;
    if (joined_) file_of(*joined_).room = file_of(*joined_).bytes.size();
  }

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
    if (probe(extension_name("KRZ", 0), 0)) {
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
    const Name first = extension_name("KR1", 1);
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
    set_spelling_ = leaf(part_->name);
    // Step 7: the transfer buffers. Project decision (README, What is
    // refused): no memory for them is 14.
    call_ = Call::transfer_buffer;
    if (const Event* event = take(Operation::buffer_memory, 1); event && event->fault) {
      raise(14, Step::buffer);
    }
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
      // Project decision (README, What is refused): a part that is the
      // joined file itself, through a link, is refused before it is read.
      if (part_->path == joined_->path && !part_->own && !joined_->own) {
        raise(70, Step::comparison);
      }
      copy_part(true);
      call_ = Call::later_close;
      close_channel(part_, Step::close);
    }
  }

  // Project decision (README, Windows): on Windows the raw command text
  // loses every double quote, wherever it stands.
  std::string command_text() const {
    std::string text = layout_.command;
    if (windows_) std::erase(text, '"');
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
    const std::string plain = plain_of(text, names_);
    std::size_t own = 0;
    for (std::size_t at = 0; at < plain.size(); ++at) {
      if (is_separator(plain[at]) || (at == 1 && plain[at] == ':')) own = at + 1;
    }
    const std::size_t dot = plain.find('.', own);
    Base base;
    base.folders = text.substr(0, own);
    base.own = text.substr(own, dot == std::string::npos ? dot : dot - own);
    base.shown = upper(base.folders + base.own, names_);
    // Project decision (README, Usage): the extensions the run adds are
    // lower case when the typed one has only lower-case letters.
    const std::string typed = dot == std::string::npos ? "" : text.substr(dot + 1);
    const bool has_lower = typed.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
    const bool has_upper = typed.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos;
    base.lower_extension = has_lower && !has_upper;
    return base;
  }

  // A name of the run: the base name and an extension, through the name rules.
  // Project decision (README, What is refused): no memory for a name (or,
  // with the first, for the command text) is 14 at its name check.
  Name extension_name(const std::string& extension, int number) {
    if (const Event* event = take(Operation::name_memory, number); event && event->fault) {
      raise(14, Step::name_check);
    }
    std::string added = extension;
    if (base_.lower_extension) {
      for (char& c : added) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    resolving_ = number;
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

  // The folder a name starts from: its drive's root, and the current
  // directory below it that a relative name starts in.
  struct Start {
    std::string root;
    std::vector<std::string> current;
  };

  static std::string root_of(char drive) {
    return drive == 'C' ? std::string() : std::string(1, drive) + ":";
  }

  // Project decision (README, How the program maps onto Linux, and Windows):
  // on Linux C: is the one drive; on Windows drives are real, each with its
  // current directory. A relative name on a drive that is not there is 68, an
  // absolute one 76; a name that needs the current drive where the working
  // directory is on no drive letter is 68.
  Start start_of(std::optional<char> drive, bool absolute) const {
    if (!windows_) {
      if (drive && *drive != 'C') {
        if (!absolute) raise(68, Step::name_check);
        raise(76, Step::name_lookup);
      }
      return {"", layout_.working_directory};
    }
    const char letter = drive.value_or(layout_.working_drive);
    if (letter == '\0') raise(68, Step::name_check);
    if (letter == layout_.working_drive) return {root_of(letter), layout_.working_directory};
    const auto there = layout_.drives.find(letter);
    if (there == layout_.drives.end()) {
      if (!absolute) raise(68, Step::name_check);
      raise(76, Step::name_lookup);
    }
    return {root_of(letter), there->second};
  }

  // The name rules and the lookup of each directory the name writes.
  Name resolve(const std::string& own_name) {
    const std::string text = base_.folders + own_name;
    const std::string plain = plain_of(text, names_);
    if (std::any_of(plain.begin(), plain.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      raise(64, Step::name_check);
    }
    std::size_t from = 0;
    std::optional<char> drive;
    if (plain.size() >= 2 && plain[1] == ':') {
      drive = upper(plain[0]);
      from = 2;
    }
    const bool absolute = from < plain.size() && is_separator(plain[from]);
    const Start start = start_of(drive, absolute);
    std::vector<std::string> written;
    while (from <= plain.size()) {
      std::size_t to = from;
      while (to < plain.size() && !is_separator(plain[to])) ++to;
      written.push_back(text.substr(from, to - from));
      from = to + 1;
    }
    // The folders "." and ".." are resolved on the text of the name.
    const std::string own = written.back();
    written.pop_back();
    std::vector<std::string> folders;
    long above = absolute ? 0 : static_cast<long>(start.current.size());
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
    const std::optional<std::string> own_form = short_form(own, names_);
    if (!own_form || has_wildcard(own, names_)) raise(64, Step::name_check);
    // Project decision (README, Usage): the full name's 129 characters are
    // counted over the drive, ":\" and the components the name writes.
    std::size_t length = 3 + columns_of(*own_form, names_);
    for (const std::string& folder : folders) {
      length += columns_of(short_form(folder, names_).value_or(folder), names_) + 1;
    }
    if (length > longest_path) raise(64, Step::name_check);
    std::string folder = start.root;
    for (long k = 0; k < above; ++k) folder = child(folder, start.current[k]);
    for (const std::string& component : folders) folder = look_up_folder(folder, component);
    return {folder, own, upper(own, names_)};
  }

  // Project decision (README, Usage): folders as the host has them. A folder
  // is looked up as typed, upper-cased, then ignoring case; only one not there
  // so is held to the name rules and looked up in its 8.3 form. A link that
  // stands in the path is followed.
  std::string look_up_folder(const std::string& folder, const std::string& component) {
    // A wildcard in a folder is never looked up.
    if (has_wildcard(component, names_)) raise(76, Step::name_lookup);
    const std::optional<std::string> found = look_up(folder, component);
    if (found) {
      const std::string path = through_links(child(folder, *found));
      if (!is_folder(path)) raise(76, Step::open);
      return path;
    }
    const std::optional<std::string> form = short_form(component, names_);
    if (!form) raise(64, Step::name_check);
    if (*form != upper(component, names_)) {
      const std::optional<std::string> by_form = look_up(folder, *form);
      if (by_form && is_folder(child(folder, *by_form))) return child(folder, *by_form);
    }
    // The open's row for a directory of the path that does not exist, which
    // the look at the name meets first.
    if (const Event* event = take(Operation::status_query, resolving_); event && event->fault) {
      raise(error_of(Doing::open, failure_of(*event->fault)), Step::open);
    }
    raise(76, Step::open);
  }

  // Where a chain of links at a path leads: the path of the first entry that
  // is no link, there or not. Project decision (README, What is refused): a
  // loop of links is 76 at the open on Linux; model choice: on Windows, as
  // wine finds no path through it, 75 at the name's lookup.
  std::string through_links(const std::string& path) const {
    if (const std::optional<std::string> end = end_of_links(path)) return *end;
    if (windows_) raise(75, Step::name_lookup);
    raise(76, Step::open);
  }

  // Where a chain of links ends, or nothing for a loop.
  std::optional<std::string> end_of_links(std::string path) const {
    for (int followed = 0; followed < 40; ++followed) {
      const auto at = entries_.find(path);
      if (at == entries_.end() || at->second.kind != Kind::link) return path;
      path = at->second.link_to;
    }
    return std::nullopt;
  }

  static std::string child(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
  }

  // The folders that are there without an entry: the current directory of
  // each drive that is there and the folders above it.
  std::vector<std::string> standing_folders() const {
    std::vector<std::string> folders;
    auto add_chain = [&](char drive, const std::vector<std::string>& current) {
      std::string path = root_of(drive);
      for (const std::string& part : current) {
        path = child(path, part);
        folders.push_back(path);
      }
    };
    if (!windows_) {
      add_chain('C', layout_.working_directory);
      return folders;
    }
    if (layout_.working_drive != '\0') add_chain(layout_.working_drive, layout_.working_directory);
    for (const auto& [drive, current] : layout_.drives) add_chain(drive, current);
    return folders;
  }

  bool is_folder(const std::string& path) const {
    const std::vector<std::string> folders = standing_folders();
    if (std::find(folders.begin(), folders.end(), path) != folders.end()) return true;
    const auto found = entries_.find(path);
    return found != entries_.end() && found->second.kind == Kind::directory;
  }

  bool stands(const std::string& path) const {
    return is_folder(path) || entries_.count(path) != 0;
  }

  // The names a folder holds now, in byte order.
  std::vector<std::string> names_in(const std::string& folder) const {
    std::vector<std::string> names;
    const std::string prefix = folder.empty() ? "" : folder + "/";
    auto add = [&](const std::string& path) {
      if (!path.starts_with(prefix)) return;
      const std::string name = path.substr(prefix.size());
      if (!name.empty() && name.find('/') == std::string::npos) names.push_back(name);
    };
    for (const std::string& path : standing_folders()) add(path);
    for (const auto& [path, entry] : entries_) add(path);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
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
    return listed_.emplace(folder, names_in(folder)).first->second;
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
  // Project decision (README, How the program maps onto Linux): it has
  // normal attributes, what the umask lets through of rw-rw-rw- and always
  // read and write for its owner; Windows has no umask.
  void made(const std::string& path) {
    Entry entry;
    if (layout_.umask && !windows_) entry.mode = (0666U & ~*layout_.umask) | 0600U;
    entries_[path] = entry;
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

  // What stands at a name in a folder, as the host spells it. Project
  // decision (README, Windows): the Windows host matches names without
  // regard to case itself. Model choice: it matches a-z so, the first match
  // in byte order, and knows no 8.3 names of its own for long ones.
  std::optional<std::string> spelling_at(const std::string& folder, const std::string& name) const {
    if (child(folder, name) == answered_missing_) return std::nullopt;
    if (leads_somewhere(child(folder, name))) return name;
    if (!windows_) return std::nullopt;
    for (const std::string& there : names_in(folder)) {
      if (same_blind(there, name, names_) && leads_somewhere(child(folder, there))) return there;
    }
    return std::nullopt;
  }

  // Project decision (README, Behaviour): the look at a name follows links,
  // and a link that leads nowhere is nothing there for it; only a creation
  // at its name still finds it. A loop of links is something there, which
  // the open then fails at.
  bool leads_somewhere(const std::string& path) const {
    const std::optional<std::string> end = end_of_links(path);
    return !end || stands(*end);
  }

  // Project decision (README, How the program maps onto Linux): a name is
  // looked up as typed, then upper-cased, else the first case-blind match of
  // the folder's listing. Model choice: on Windows, where the host itself
  // matches without case, a name it does not find is missing, no listing read.
  // Project decision (README, Behaviour): a link that leads nowhere at the
  // typed or upper-cased name is nothing there, so it has the folder's one
  // listing made to find another spelling, and a listing that fails ends the
  // run as a listing does.
  std::optional<std::string> look_up(const std::string& folder, const std::string& name) {
    if (const auto found = spelling_at(folder, name)) return found;
    if (const auto found = spelling_at(folder, upper(name, names_))) return found;
    if (windows_) return std::nullopt;
    for (const std::string& listed : listing(folder)) {
      if (child(folder, listed) == answered_missing_) continue;
      if (same_blind(listed, name, names_)) return listed;
    }
    return std::nullopt;
  }

  // ------------------------------------------------ the presence probe

  // The probe of a later part, in the set's own spelling first.
  bool probe_later(int number) {
    const Name name = extension_name("KR" + std::to_string(number), number);
    std::string spelled = set_spelling_;
    spelled.back() = static_cast<char>('0' + number);
    look_fails(name, number, spelled);
    if (const auto at = spelling_at(name.folder, spelled)) return probe_at(name, at, number);
    const std::optional<std::string> found = look_up(name.folder, name.typed);
    if (found) {
      std::string first = *found;
      first.back() = '1';
      // Another set's part ends this set, untouched, as an absent part does;
      // a link that leads nowhere at that set's part 1 is no part 1 of its own.
      if (first != set_spelling_ && leads_somewhere(child(name.folder, first))) {
        close_channel(joined_, Step::close);
        return false;
      }
    }
    return probe_at(name, found, number);
  }

  bool probe(const Name& name, int number) {
    look_fails(name, number, name.typed);
    return probe_at(name, look_up(name.folder, name.typed), number);
  }

  // Project decision (lead, the look at a name): the first look at a name
  // that fails is raised at the name's lookup, by the lookup's row, before
  // anything else of the lookup is asked; a look that answers that nothing
  // stands there is an answer: the spelling it asked is missing.
  void look_fails(const Name& name, int number, const std::string& first_spelling) {
    // Model choice: a device name is known before anything is asked of the
    // host about it.
    if (windows_ && is_device_name(name.made)) raise(57, Step::open);
    answered_missing_.reset();
    const auto event = std::find_if(pending_.begin(), pending_.end(), [&](const Event& e) {
      return e.operation == Operation::status_query && e.part == number && e.fault;
    });
    if (event == pending_.end() || event->signal != 0) return;
    const Event* taken = take(Operation::status_query, number);
    if (taken == nullptr || !taken->fault) return;
    if (taken->fault == Fault::file_not_found) {
      answered_missing_ = child(name.folder, first_spelling);
      return;
    }
    raise(error_of(Doing::listing, failure_of(*taken->fault)), Step::name_lookup);
  }

  // Project decision (README, Windows): a device name, with blanks after it
  // or not and any extension, is never opened.
  static bool is_device_name(const std::string& made) {
    std::string stem = made.substr(0, made.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$") {
      return true;
    }
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
  }

  // Probe step 1, the open-or-create rule, then steps 2 to 4. Project
  // decision (README, Benchmark): the run looks at a name before it opens it,
  // and creates a name it found nothing at without trying to open it.
  bool probe_at(const Name& name, const std::optional<std::string>& found, int number) {
    // Model choice: a device name is known before anything is asked of the
    // host about it.
    if (windows_ && is_device_name(name.made)) raise(57, Step::open);
    const bool missing = !found;
    const std::string path = child(name.folder, found ? *found : name.made);
    const std::string seen = through_links(path);
    const bool seen_folder = stands(seen) && is_folder(seen);
    const bool seen_device = stands(seen) && !seen_folder && entries_.at(seen).kind == Kind::device;
    const bool swapped = change_after(Operation::status_query, number, 0, path);
    if (missing) return probe_missing(name, number);
    // Project decision (README, What is refused): a FIFO, socket or device
    // at a probed name is never opened; project decision (lead, what the
    // look saw): whatever is put at the name after the look.
    if (seen_device) raise(57, Step::open);
    // Project decision (README, How the program maps onto Linux): only
    // regular files are read, written or deleted.
    if (seen_folder) raise(75, Step::open);
    // Project decision (README, What is refused): another file at the name
    // when it is opened than the look found there is 75. Project decision
    // (lead, a name emptied after the look): the open finds nothing, so the
    // probe creates the name, as at any name it finds nothing at; a link
    // that leads nowhere put there makes the creation find it.
    if (swapped && stands(through_links(path))) raise(75, Step::open);
    if (swapped) return opened_nothing(path, number);
    // Project decision (README, Behaviour): parts may be links, read as the
    // file they lead to; a link that leads nowhere makes the open find no
    // file, and the creation then finds the link at the name.
    const std::string file_path = through_links(path);
    if (!stands(file_path)) return probe_missing(name, number);
    if (is_folder(file_path)) raise(75, Step::open);
    const Entry& entry = entries_.at(file_path);
    if (entry.kind == Kind::device) raise(57, Step::open);
    // Rule step 2: a read-only file is opened for reading only.
    std::optional<Failure> read_refusal;
    if (!entry.read_only && !open_for_reading_and_writing(number, read_refusal)) {
      return probe_missing(name, number);
    }
    // Project decision (README, Behaviour): once open, a joined file's name
    // is held as a run holds the file it joins into, before its length.
    if (entry.held && number == 0) raise(70, Step::open);
    part_ = channel_on(file_path, path, number);
    part_->read_refusal = read_refusal;
    change_after(Operation::open, number, 0, path);
    return present_or_removed(number, Step::open);
  }

  // The open made at a name another program emptied: whatever the host
  // answers, nothing is opened, so the probe creates the name, in the
  // spelling it looked at.
  bool opened_nothing(const std::string& path, int number) {
    std::optional<Failure> read_refusal;
    // The open's answer is met only for its refusals.
    static_cast<void>(open_for_reading_and_writing(number, read_refusal));
    return create_and_probe(path, number);
  }

  static Channel channel_on(const std::string& path, const std::string& name, int number) {
    Channel channel;
    channel.path = path;
    channel.name = name;
    channel.number = number;
    return channel;
  }

  // Rule steps 1 and 2: the open for reading and writing. A refusal for
  // access or for sharing tries the other access modes, which the host
  // grants as the event says, reading alone when it does not; false when the
  // host answers that no such file exists.
  bool open_for_reading_and_writing(int number, std::optional<Failure>& read_refusal) {
    const Event* event = take(Operation::open, number);
    if (event == nullptr || !event->fault) return true;
    const Failure failure = failure_of(*event->fault);
    // A write-protected medium refuses the open for writing only; its files
    // are opened for reading, as on a disk whose protection shows at a write.
    if (failure.refusal == Refusal::access || failure.refusal == Refusal::sharing_or_lock ||
        failure.device == DeviceKind::write_protected) {
      const Access granted = event->grants.value_or(Access::reading);
      // Refused in all three modes: 70 for sharing, else 75.
      if (granted == Access::none) raise(error_of(Doing::open, failure), Step::open);
      // Model choice: a read of a channel open for writing only is refused
      // for access, 75.
      if (granted == Access::writing) read_refusal = Failure{Refusal::access};
      return true;
    }
    if (failure.refusal == Refusal::missing_file) return false;
    raise(error_of(Doing::open, failure), Step::open);
  }

  // Rule step 3, for a name nothing stands at: after the open is refused, the
  // creation. Project decision (README, Behaviour): from the creation to the
  // probe's answer the signals that end a process are held back.
  bool probe_missing(const Name& name, int number) {
    return create_and_probe(child(name.folder, name.made), number);
  }

  bool create_and_probe(const std::string& path, int number) {
    return held_back([&] {
      const std::optional<Entry> own = create(path, number);
      part_ = channel_on(path, path, number);
      part_->own = own;
      created_status(number);
      return present_or_removed(number, Step::status_after_create);
    });
  }

  // Project decision (README, How the program maps onto Linux): a created
  // file takes the upper-cased name, is created exclusively (anything at the
  // name is 75) and is held from its creation: it is not closed and opened
  // again.
  std::optional<Entry> create(const std::string& path, int number) {
    if (creations_[number]++ == 0) {
      if (const Event* event = take(Operation::create, number); event && event->fault) {
        raise(error_of(Doing::create, failure_of(*event->fault)), Step::create);
      }
    }
    if (stands_blind(path)) raise(75, Step::create);
    made(path);
    const Entry file = entries_.at(path);
    // Project decision (lead, a name taken from a file just created): the
    // probe goes on with its own file, and what the other program left at
    // the name is kept.
    if (!change_after(Operation::create, number, 0, path)) return std::nullopt;
    return file;
  }

  // Model choice: a status the host fails for a file just created is raised
  // by the open's row.
  void created_status(int number) {
    if (const Event* event = take(Operation::created_status, number); event && event->fault) {
      raise(error_of(Doing::open, failure_of(*event->fault)), Step::status_after_create);
    }
  }

  // Something stands at the name in any case of a-z.
  bool stands_blind(const std::string& path) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto& entry) { return same_blind(entry.first, path, names_); });
  }

  // Probe steps 2 to 4. Project decision (lead, the probe's length): the
  // length is what the status of the opened file gives, asked once with
  // its kind and identity; its failure is the open's, or the created file's
  // status.
  bool present_or_removed(int number, Step status_step) {
    if (const Event* event = take(Operation::probe_length, number); event && event->fault) {
      raise(error_of(Doing::open, failure_of(*event->fault)), status_step);
    }
    const Entry found = file_of(*part_);
    const std::string name = part_->name;
    const bool taken = change_after(Operation::probe_length, number, 0, name);
    if (!found.bytes.empty()) return true;
    // Project decision (README, Behaviour): only the file found empty, and
    // still empty, is deleted: not a file put at its name since.
    // Project decision (README, Behaviour): at a name that is a link to an
    // empty file, what is deleted is the link, the entry at the name, as DOS
    // deleted the file at the name; the file it leads to is kept, untouched,
    // and loses no byte. So a link to an empty file at the joined file's name
    // lets the join go on, and at a part ends the set as an empty part does.
    const std::string file = part_->path;
    const bool same = !part_->own && !taken && end_of_links(name) == file;
    close_channel(part_, Step::close);
    close_channel(joined_, Step::close);
    held_back([&] {
      remove(name, number, found, same ? std::optional<std::string>(file) : std::nullopt);
      return true;
    });
    return false;
  }

  // Project decision (README, Behaviour): a file another program put at the
  // name, or gave content, is kept, and the name counts as absent all the
  // same; model choice: a name emptied meanwhile is 53, as a deletion that
  // matches no file. The file found empty is at the name or, through a link
  // there, where the link leads; nothing when the name no longer leads to it.
  void remove(const std::string& path, int number, const Entry& found,
              const std::optional<std::string>& file) {
    // The deletion matches ordinary and read-only files only, and the system
    // refuses to delete a read-only one.
    if (found.hidden) raise(53, Step::deletion);
    if (found.read_only) raise(75, Step::deletion);
    if (removals_[number]++ == 0) {
      if (const Event* event = take(Operation::deletion, number); event && event->fault) {
        raise(error_of(Doing::deletion, failure_of(*event->fault)), Step::deletion);
      }
    }
    const auto there = entries_.find(path);
    if (there == entries_.end()) raise(53, Step::deletion);
    // Project decision (README, Behaviour): the deletion asks for the hold a
    // joining run keeps.
    if (there->second.held) raise(70, Step::deletion);
    if (!file) return;
    const auto empty = entries_.find(*file);
    if (empty == entries_.end() || empty->second.kind != Kind::file ||
        !empty->second.bytes.empty()) {
      return;
    }
    deleted(path);
    change_after(Operation::deletion, number, 0, path);
    if (number != 0) return;
    if (const Event* event = take(Operation::joined_appears, 0)) {
      const std::string folder = path.substr(0, path.find_last_of('/') + 1);
      Entry put = event->appears;
      put.room = put.bytes.size();
      entries_[folder + upper(path.substr(folder.size()), names_)] = put;
    }
  }

  // Step 9. Project decision (README, Behaviour): the joined file is created
  // exclusively; anything at its name then is 75, left as it is.
  void open_joined() {
    const std::string path = child(part_folder(), upper(base_.own, names_) + ".KRZ");
    if (creations_[0]++ == 0) {
      if (const Event* event = take(Operation::create, 0); event && event->fault) {
        raise(error_of(Doing::create, failure_of(*event->fault)), Step::create);
      }
    }
    if (const Event* event = take(Operation::joined_create, 0); event && event->fault) {
      raise(error_of(Doing::create, failure_of(*event->fault)), Step::create);
    }
    if (windows_ ? stands_blind(path) : entries_.count(path) != 0) raise(75, Step::create);
    made(path);
    joined_ = channel_on(path, path, 0);
    change_after(Operation::joined_create, 0, 0, path);
    created_status(0);
  }

  std::string part_folder() const {
    const std::size_t slash = part_->name.find_last_of('/');
    return slash == std::string::npos ? "" : part_->name.substr(0, slash);
  }

  // ------------------------------------------------ the part copier

  void copy_part(bool drop_header) {
    Channel& part = *part_;
    // Step 1.
    // Project decision (lead, a part that ends inside its header): once its
    // header read comes back short, nothing of the part is copied, whatever
    // it grows by later; its length is still checked and its end probed.
    const bool inside_header =
        drop_header &&
        read_part(header_size, Operation::header_read, Step::header_read).size() < header_size;
    while (true) {
      // Step 2.
      long remaining = static_cast<long>(query_length()) - static_cast<long>(part.position);
      // Step 3.
      if (remaining < 0) raise(5, Step::chunk_size);
      if (inside_header) remaining = 0;
      if (static_cast<std::size_t>(remaining) < chunk_length_) {
        chunk_length_ = static_cast<std::size_t>(remaining);
      }
      // Steps 4 and 5: a transfer of zero bytes does nothing at all.
      if (chunk_length_ > 0) {
        const std::string chunk = read_part(chunk_length_, Operation::chunk_read, Step::chunk_read);
        // Project decision (README, Behaviour): a part cut below what was read
        // of it is 5, whichever operation finds the cut first; project
        // decision (lead, a read that comes back short): the length asked
        // again finds it, at the chunk size the cut made wrong; a part cut to
        // just what was read ends there.
        if (chunk.size() < chunk_length_ && query_length() < part.position) {
          raise(5, Step::chunk_size);
        }
        write_joined(chunk, Step::chunk_write);
      }
      // Step 6.
      if (chunk_length_ < chunk_size) {
        const std::string probe = read_part(1, Operation::end_probe, Step::end_probe);
        // Project decision (README, Behaviour): a byte found where the part
        // should have ended is copied too.
        // Project decision (lead, a part that grew): that byte is written as
        // a chunk's bytes are, and the copy goes on in whole chunks.
        if (inside_header) return;
        if (!probe.empty()) {
          write_joined(probe, Step::chunk_write);
          chunk_length_ = chunk_size;
        }
      }
      // Step 7.
      if (part.exhausted) return;
    }
  }

  // The file a channel works on: at its name, or its own once another
  // program took the name from it.
  Entry& file_of(Channel& channel) {
    return channel.own ? *channel.own : entries_.at(channel.path);
  }

  std::size_t query_length() {
    Channel& part = *part_;
    const int query = ++part.length_queries;
    if (const Event* event = take(Operation::length_query, part.number, query);
        event && event->fault) {
      raise(error_of(Doing::length_query, failure_of(*event->fault)), Step::length_query);
    }
    const std::size_t length = file_of(part).bytes.size();
    change_after(Operation::length_query, part.number, query, part.name);
    return length;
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
    if (part.read_refusal) raise(error_of(Doing::transfer, *part.read_refusal), step);
    const std::string& bytes = file_of(part).bytes;
    const std::string read =
        part.position < bytes.size() ? bytes.substr(part.position, asked) : std::string();
    part.position += read.size();
    part.exhausted = read.size() < asked;
    change_after(operation, part.number, chunk, part.name);
    return read;
  }

  // Another program changes what stands at a name right after an operation,
  // once: true when it took the name from the file there (renamed another
  // over it, or removed it). A channel on that file keeps it as its own.
  bool change_after(Operation operation, int part, int chunk, const std::string& name) {
    const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Event& event) {
      return is_change(event) && aims_at(event, operation, part, chunk);
    });
    if (found == pending_.end()) return false;
    const Event event = *found;
    pending_.erase(found);
    // Model choice: the other program renames and removes files only, and
    // leaves a device's name alone, and a link's to one.
    const auto there = entries_.find(through_links(name));
    if (there != entries_.end() && there->second.kind == Kind::device) return false;
    if (event.puts || event.removes) {
      for (std::optional<Channel>* channel : {&part_, &joined_}) {
        if (*channel && !(*channel)->own && (*channel)->path == name && entries_.count(name)) {
          (*channel)->own = entries_.at(name);
        }
      }
      entries_.erase(name);
      if (event.puts) {
        Entry put = event.appears;
        put.room = put.bytes.size();
        entries_[name] = put;
      }
    }
    grow_or_cut(event, name);
    return event.puts || event.removes;
  }

  // More bytes, or fewer, in the file at the name (through a link to it).
  void grow_or_cut(const Event& event, const std::string& name) {
    const std::optional<std::string> file = end_of_links(name);
    const auto at = file ? entries_.find(*file) : entries_.end();
    if (at == entries_.end() || at->second.kind != Kind::file) return;
    Entry& entry = at->second;
    if (!event.grows_by.empty()) {
      entry.bytes += event.grows_by;
      entry.room = std::max(entry.room, entry.bytes.size());
    }
    if (event.cut_to) {
      entry.bytes.resize(std::min(entry.bytes.size(), *event.cut_to));
      entry.room = entry.bytes.size();
    }
  }

  // Bytes written at a channel's position, over what stands there.
  static void write_at(Entry& entry, std::size_t position, const std::string& bytes) {
    if (entry.bytes.size() < position) entry.bytes.resize(position, '\0');
    entry.bytes.replace(position, bytes.size(), bytes);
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
    const int write = ++writes_[part_->number];
    if (const Event* event = take(Operation::chunk_write, part_->number, write)) {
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
    write_at(file_of(joined), joined.position, bytes.substr(0, taken));
    joined.position += taken;
    change_after(Operation::chunk_write, part_->number, write, joined.name);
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

  // The operation a close of the channel is: the joined channel's, the close
  // after the refusal, a part's once read, or one before any read.
  Operation close_operation(const std::optional<Channel>& channel, const Channel& closed) const {
    if (&channel == &joined_) return Operation::joined_close;
    if (call_ == Call::refusal_close) return Operation::refusal_close;
    return closed.reads_made ? Operation::part_close : Operation::probe_close;
  }

  // Closes and releases the channel; the error of a refused close.
  std::optional<int> close_refused(std::optional<Channel>& channel) {
    if (!channel) return std::nullopt;
    Channel closed = *std::exchange(channel, std::nullopt);
    Entry& entry = file_of(closed);
    // Project decision (README, Behaviour): room set aside past the joined
    // file's end is given back at its close.
    if (closed.number == 0) entry.room = entry.bytes.size();
    const Event* event = take(close_operation(channel, closed), closed.number);
    if (event != nullptr && event->fault) return error_of(Doing::close, failure_of(*event->fault));
    // Project decision (README, Behaviour): at its close the joined file's
    // name must still lead to it; model choice: a name removed meanwhile is
    // 75 too.
    if (&channel == &joined_ && closed.own) return 75;
    return std::nullopt;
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
  // Model choice: a key read that fails ends the pause as a key would, and
  // takes nothing: every key typed at the wait stays for the shell.
  void key_pause() {
    console_.direct(line_end);
    console_.direct(key_pause_text);
    const std::size_t taken = layout_.key_read_fails ? 0 : 1;
    for (std::size_t after = taken; after < layout_.keys_at_wait.size(); ++after) {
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
    return !event.grows_by.empty() || event.cut_to.has_value() || event.puts || event.removes;
  }

  static bool aims_at(const Event& event, Operation operation, int part, int chunk) {
    const bool chunked = operation == Operation::chunk_read ||
                         operation == Operation::chunk_write ||
                         operation == Operation::length_query;
    return event.operation == operation && event.part == part && (!chunked || event.chunk == chunk);
  }

  // The first event of the schedule at this operation, taken from it, once
  // a signal aimed at it has come.
  const Event* take(Operation operation, int part, int chunk = 0) {
    arrive(operation, part, chunk);
    const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Event& event) {
      return !is_change(event) && event.signal == 0 && aims_at(event, operation, part, chunk);
    });
    if (found == pending_.end()) return nullptr;
    taken_.push_back(*found);
    pending_.erase(found);
    return &taken_.back();
  }

  // A signal as the run is about to make the operation ends the process
  // there, or, while signals are held back, once they are let through.
  void arrive(Operation operation, int part, int chunk) {
    const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Event& event) {
      return event.signal != 0 && aims_at(event, operation, part, chunk);
    });
    if (found == pending_.end()) return;
    const int signal = found->signal;
    pending_.erase(found);
    if (held_ == 0) throw Signalled{signal};
    if (held_signal_ == 0) held_signal_ = signal;
  }

  // The steps run with the signals that end a process held back; one that
  // came meanwhile ends it right after. Model choice: a failure raised
  // meanwhile is never reported then, the signal ending the process first.
  template <typename Steps>
  bool held_back(Steps steps) {
    ++held_;
    bool answer = false;
    try {
      answer = steps();
    } catch (const Raised&) {
      let_through();
      throw;
    }
    let_through();
    return answer;
  }

  void let_through() {
    if (--held_ == 0 && held_signal_ != 0) throw Signalled{std::exchange(held_signal_, 0)};
  }

  const Layout& layout_;
  bool windows_;
  Encoding names_;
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
  // The name whose lookup runs, and the spelling its look answered missing.
  int resolving_ = 0;
  std::optional<std::string> answered_missing_;
  std::map<int, int> creations_;
  std::map<int, int> removals_;
  std::map<int, int> writes_;
  int listings_ = 0;
  // Each listed folder's names, as this run keeps them.
  std::map<std::string, std::vector<std::string>> listed_;
  int error_ = 0;
  std::string place_;
  std::string input_left_;
  // How deep the run is in steps that hold signals back, and the first
  // signal that came there.
  int held_ = 0;
  int held_signal_ = 0;
  // The signal that ended the process, or 0.
  int signal_ = 0;
};

}  // namespace

Outcome run(const Layout& layout) {
  return Run(layout).outcome();
}

}  // namespace seamvol_model
