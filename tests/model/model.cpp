// The run, step by step as its description gives it: the command text and
// the base name, the presence probe, the part copier, the console writer,
// the error table and the end sequence; with this project's decisions: the
// typed spelling first, folders as the host has them, created names upper
// case, the stop after part 9, the exit status the error's number, the
// joined file held from its creation, and a byte found past a part's end
// copied rather than dropped.

#include "model.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace seamvol_model {

namespace {

constexpr std::size_t chunk_size = 16384;
constexpr std::size_t header_size = 32;
constexpr int line_width = 80;
constexpr std::size_t longest_full_name = 129;
constexpr int last_part = 9;

// The error numbers a run can end with.
enum Error : int {
  illegal_function_call = 5,
  out_of_memory = 7,
  device_timeout = 24,
  device_fault = 25,
  out_of_paper_error = 27,
  file_not_found_error = 53,
  device_io_error = 57,
  disk_full_error = 61,
  bad_record_number = 63,
  bad_file_name = 64,
  too_many_files = 67,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  path_file_access_error = 75,
  path_not_found_error = 76,
};

std::string_view message_text(int number) {
  switch (number) {
    case illegal_function_call:
      return "Illegal function call";
    case out_of_memory:
      return "Out of memory";
    case 14:
      return "Out of string space";
    case device_timeout:
      return "Device timeout";
    case device_fault:
      return "Device fault";
    case out_of_paper_error:
      return "Out of paper";
    case file_not_found_error:
      return "File not found";
    case device_io_error:
      return "Device I/O error";
    case disk_full_error:
      return "Disk full";
    case bad_record_number:
      return "Bad record number";
    case bad_file_name:
      return "Bad file name";
    case too_many_files:
      return "Too many files";
    case device_unavailable:
      return "Device unavailable";
    case permission_denied:
      return "Permission denied";
    case disk_not_ready:
      return "Disk not ready";
    case disk_media_error:
      return "Disk-media error";
    case path_file_access_error:
      return "Path/File access error";
    case path_not_found_error:
      return "Path not found";
    default:
      return "Unprintable error";
  }
}

// A failure the system reports through its critical-error mechanism takes
// the first matching row of the device table, whatever the operation; a
// sharing or lock violation stands first in it.
std::optional<int> device_table_error(Fault fault) {
  switch (fault) {
    case Fault::sharing_violation:
    case Fault::write_protected:
      return permission_denied;
    case Fault::unknown_unit:
      return device_unavailable;
    case Fault::out_of_paper:
      return out_of_paper_error;
    case Fault::write_fault:
      return device_fault;
    case Fault::drive_not_ready:
      return disk_not_ready;
    case Fault::unknown_media:
      return disk_media_error;
    case Fault::not_ready:
      return device_timeout;
    case Fault::data_error:
      return device_io_error;
    case Fault::access_refused:
    case Fault::directory_full:
    case Fault::disk_full:
    case Fault::file_not_found:
    case Fault::path_not_found:
    case Fault::no_memory:
    case Fault::bad_position:
    case Fault::other:
      return std::nullopt;
  }
  return std::nullopt;
}

// The refusals that keep their own error at every operation but a length
// query and a deletion.
std::optional<int> own_transfer_error(Fault fault) {
  if (fault == Fault::bad_position) return bad_record_number;
  if (fault == Fault::disk_full) return disk_full_error;
  if (fault == Fault::no_memory) return out_of_memory;
  return std::nullopt;
}

// An open or a lookup the host refuses.
int refusal_error(Fault fault) {
  if (const std::optional<int> device = device_table_error(fault)) return *device;
  if (fault == Fault::path_not_found) return path_not_found_error;
  if (fault == Fault::file_not_found) return file_not_found_error;
  return own_transfer_error(fault).value_or(path_file_access_error);
}

// A read, write or close on a disk file refused without a sharing or lock
// violation is "Path/File access error", whatever else the host says of it:
// a missing file or folder included. Only a position that cannot be set, a
// full disk and memory that ran out keep their own errors, which tell the
// user what to do.
int transfer_error(Fault fault) {
  if (const std::optional<int> device = device_table_error(fault)) return *device;
  return own_transfer_error(fault).value_or(path_file_access_error);
}

// Creating the missing file: a directory or disk that takes no further
// entry is "Too many files".
int creation_error(Fault fault) {
  if (const std::optional<int> device = device_table_error(fault)) return *device;
  if (fault == Fault::directory_full || fault == Fault::disk_full) return too_many_files;
  return refusal_error(fault);
}

// The length query sets the position: any refusal that the device table
// does not take is "Bad record number".
int length_error(Fault fault) {
  return device_table_error(fault).value_or(bad_record_number);
}

// A deletion refused for access is 75; refused for any other reason that
// the device table does not take, 53.
int deletion_error(Fault fault) {
  if (const std::optional<int> device = device_table_error(fault)) return *device;
  return fault == Fault::access_refused ? path_file_access_error : file_not_found_error;
}

// The call sites of the join run and the steps inside them, which name the
// failure place.
enum class Site {
  probe_joined = 1,
  close_after_refusal,
  probe_first_part,
  create_buffers,
  open_joined,
  copy_first_part,
  close_first_part,
  probe_later_part,
  copy_later_part,
  close_later_part,
  close_joined,  // once part 9 is joined: no part number past it is probed
};

enum class Step {
  name_check = 1,
  open,
  create,
  reopen,
  length,
  close,
  deletion,
  buffer,
  compare,
  header_read,
  chunk_size_step,
  chunk_read,
  chunk_write,
  end_probe,
  name_lookup,
};

std::string place_of(Site site, Step step) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  const auto s = static_cast<unsigned>(site);
  const auto t = static_cast<unsigned>(step);
  return std::string("1000:0") + digits[s >> 4U] + digits[s & 15U] + digits[t];
}

struct Failure {
  int number;
  std::string place;
};

[[noreturn]] void raise(int number, Site site, Step step) {
  throw Failure{number, place_of(site, step)};
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string upper(std::string text) {
  for (char& c : text) c = upper(c);
  return text;
}
bool same_ignoring_case(const std::string& a, const std::string& b) {
  return upper(a) == upper(b);
}
bool is_separator(char c) {
  return c == '\\' || c == '/';
}
bool has_wildcard(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

std::string joined_path(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

// ---- Characters of UTF-8, as a terminal shows them and a DOS code page
// would hold them.

// A character as read from UTF-8: how many bytes, how many columns.
struct Glyph {
  std::size_t bytes = 1;
  int columns = 1;
};

// Wide: the East Asian wide and full-width blocks, each as first code and
// count of codes.
bool is_wide(unsigned long code) {
  constexpr std::array<std::pair<unsigned long, unsigned long>, 16> blocks{{
      {0x1100, 0x60},
      {0x2E80, 0x2BF},
      {0x3041, 0x3BF},
      {0x3400, 0x19C0},
      {0x4E00, 0x5200},
      {0xA000, 0x4D0},
      {0xA960, 0x20},
      {0xAC00, 0x2BA4},
      {0xF900, 0x200},
      {0xFE30, 0x20},
      {0xFF00, 0x61},
      {0xFFE0, 0x7},
      {0x1F300, 0x350},
      {0x1F900, 0x100},
      {0x20000, 0xFFFE},
      {0x30000, 0xFFFE},
  }};
  for (const auto& [first, count] : blocks) {
    if (code - first < count) return true;
  }
  return false;
}

// Combining marks, which take no column of their own.
bool is_combining(unsigned long code) {
  return (code >= 0x300 && code < 0x370) || (code >= 0x1AB0 && code < 0x1B00) ||
         (code >= 0x1DC0 && code < 0x1E00) || (code >= 0x20D0 && code < 0x2100) ||
         (code >= 0xFE20 && code < 0xFE30);
}

// The character at the position. A byte that starts no well-formed
// sequence (a stray continuation byte, a cut or overlong sequence, a
// surrogate, a code past U+10FFFF) is a character of one byte and column.
Glyph glyph_at(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  std::size_t length = 1;
  unsigned long code = first;
  if (first >= 0xF0) {
    length = 4;
    code = first & 0x07U;
  } else if (first >= 0xE0) {
    length = 3;
    code = first & 0x0FU;
  } else if (first >= 0xC0) {
    length = 2;
    code = first & 0x1FU;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return {};
    code = code * 64 + (byte(at + i) - 0x80U);
  }
  const unsigned long least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {length, is_combining(code) ? 0 : is_wide(code) ? 2 : 1};
}

// What a name counts in the name rules: its bytes, or in UTF-8 its columns.
std::size_t name_length(const std::string& text, bool utf8) {
  if (!utf8) return text.size();
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Glyph glyph = glyph_at(text, at);
    columns += static_cast<std::size_t>(glyph.columns);
    at += glyph.bytes;
  }
  return columns;
}

// The longest start of the text that counts at most the limit, whole
// characters only.
std::string name_start(const std::string& text, std::size_t limit, bool utf8) {
  if (!utf8) return text.substr(0, limit);
  std::size_t at = 0;
  std::size_t counted = 0;
  while (at < text.size()) {
    const Glyph glyph = glyph_at(text, at);
    if (counted + static_cast<std::size_t>(glyph.columns) > limit) break;
    counted += static_cast<std::size_t>(glyph.columns);
    at += glyph.bytes;
  }
  return text.substr(0, at);
}

// The console writer: pieces on 80 columns, a new line before a piece that
// does not fit, the screen wrapping a character past column 80. The pieces of
// one message reach the host together, in one write, as soon as the message
// is complete.
class Console {
 public:
  Console(bool on_screen, bool refuses, bool utf8)
      : on_screen_(on_screen), refuses_(refuses), characters_(on_screen && utf8) {}

  // On a screen that shows UTF-8 the columns are its characters', and a
  // character goes whole to the next line when it would pass column 80;
  // elsewhere every byte is a column.
  void piece(const std::string& text) {
    const int room = line_width - column_ + 1;
    if (static_cast<int>(name_length(text, characters_)) > room && column_ > 1) line_end();
    for (std::size_t at = 0; at < text.size();) {
      const Glyph glyph = characters_ ? glyph_at(text, at) : Glyph{};
      if (on_screen_ && glyph.columns > 0 && column_ + glyph.columns > line_width + 1) line_end();
      message_ += text.substr(at, glyph.bytes);
      column_ += glyph.columns;
      at += glyph.bytes;
    }
  }
  void line(std::initializer_list<std::string> pieces) {
    for (const std::string& text : pieces) piece(text);
    line_end();
  }
  void line_end() {
    message_ += "\r\n";
    column_ = 1;
  }
  // The message is complete: it goes to the host.
  void send() {
    if (!message_.empty()) static_cast<void>(direct(message_));
    message_.clear();
  }
  // Written as it stands, past the writer, in one write: the report and the
  // lines of the key pause. False when the host refused it.
  bool direct(const std::string& text) {
    writes_.push_back(text);
    if (!refuses_) bytes_ += text;
    return !refuses_;
  }
  const std::string& bytes() const { return bytes_; }
  // Every write the host was given, whether or not it took it.
  const std::vector<std::string>& writes() const { return writes_; }

 private:
  bool on_screen_;
  bool refuses_;
  bool characters_;
  int column_ = 1;
  std::string message_;
  std::string bytes_;
  std::vector<std::string> writes_;
};

// One of a name's own components, with its 8.3 form where the rules give it
// one.
struct Component {
  std::string typed;
  std::optional<std::string> short_form;
};

std::optional<std::string> short_form_of(const std::string& component, bool utf8) {
  if (component.empty() || component.front() == '.') return std::nullopt;
  if (component.find_first_of("\"+,:;<=>[]|") != std::string::npos) return std::nullopt;
  const std::size_t dot = component.find('.');
  std::string name = component.substr(0, dot);
  std::string extension;
  if (dot != std::string::npos) {
    extension = component.substr(dot + 1);
    if (extension.find('.') != std::string::npos || name_length(name, utf8) > 8) {
      return std::nullopt;
    }
  } else if (name_length(name, utf8) > 8) {
    // A ninth character begins an extension.
    const std::string kept = name_start(name, 8, utf8);
    extension = name.substr(kept.size());
    name = kept;
  }
  extension = name_start(extension, 3, utf8);
  return upper(extension.empty() ? name : name + "." + extension);
}

struct FullName {
  char drive = 'C';
  bool relative = true;
  std::vector<Component> components;
};

enum class Usage { lookup, created };

class Run {
 public:
  explicit Run(const Layout& layout)
      : layout_(layout),
        entries_(layout.entries),
        console_(layout.stdout_console, layout.console_refuses, layout.console_utf8) {
    for (const Event& event : layout.events) pending_.push_back(event);
    std::string path;
    for (const std::string& component : layout.working_directory) {
      path = joined_path(path, component);
      working_chain_.push_back(path);
    }
  }

  Outcome outcome() {
    Outcome result;
    try {
      join_run();
    } catch (const Failure& failure) {
      end_after(failure);
      result.error = last_.number;
      result.place = last_.place;
      result.exit_status = last_.number;
    }
    result.console = console_.bytes();
    result.writes = console_.writes();
    result.entries = entries_;
    result.input_left = input_left_;
    result.held_at_key_wait = held_at_key_wait_;
    return result;
  }

 private:
  struct Channel {
    bool open = false;
    std::string path;
    int part = 0;
    std::size_t position = 0;
    std::size_t last_length = 0;
    bool exhausted = false;
    bool reads_made = false;
    bool is_joined = false;
  };

  // ---- The command text and the base name.

  void join_run() {
    std::string raw = layout_.command;
    const std::size_t start = std::min(raw.find_first_not_of(' '), raw.size());
    std::string text = raw.substr(start);
    text = text.substr(0, std::min(text.find_first_of(std::string("\r\0", 2)), text.size()));
    if (text.empty()) return usage_end();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const std::string request = upper(text);
    if (request == "--HELP") return help_end();
    if (request == "/?" || request == "-?" || request == "-H") return usage_end();
    if (request == "--VERSION") return version_end();

    // The extension is cut from the last component only.
    std::size_t last_component = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (is_separator(text[i])) last_component = i + 1;
    }
    const std::size_t dot = text.find('.', last_component);
    typed_base_ = text.substr(0, dot);
    shown_base_ = upper(typed_base_);
    if (dot != std::string::npos) {
      const std::string typed_extension = text.substr(dot + 1);
      const bool has_lower = std::any_of(typed_extension.begin(), typed_extension.end(),
                                         [](char c) { return c >= 'a' && c <= 'z'; });
      const bool has_upper = std::any_of(typed_extension.begin(), typed_extension.end(),
                                         [](char c) { return c >= 'A' && c <= 'Z'; });
      lower_extensions_ = has_lower && !has_upper;
    }
    main_sequence();
  }

  std::string typed_name(const std::string& extension) const {
    std::string added = extension;
    if (lower_extensions_) {
      for (char& c : added) c = lower(c);
    }
    return typed_base_ + "." + added;
  }

  // ---- The main sequence.

  void main_sequence() {
    const Probed joined = probe(typed_name("KRZ"), 0, true, Site::probe_joined);
    if (joined.present) {
      close_all(Site::close_after_refusal);
      console_.line_end();
      console_.line({"Sorry, won't overwrite exising ", shown_base_, ".KRZ file!"});
      console_.line_end();
      console_.send();
      return;
    }
    const Looked first = look_up(typed_name("KR1"), Site::probe_first_part);
    if (!probe_at(first, 1, false, Site::probe_first_part).present) {
      console_.line_end();
      console_.line({"Sorry, couldn't find ", shown_base_ + ".KR1"});
      console_.line_end();
      console_.send();
      return;
    }
    set_directory_ = first.directory;
    set_spelling_ = first.own.substr(0, first.own.size() - 1);
    console_.line_end();
    console_.line({"Now processing ", shown_base_ + ".KR1"});
    console_.send();
    create_joined_file(joined.created_path);
    copy_part(1, Site::copy_first_part);
    close_part(Site::close_first_part);
    for (int number = 2; number <= last_part; ++number) {
      const std::string extension = "KR" + std::to_string(number);
      if (!probe_in_set(typed_name(extension), number, Site::probe_later_part).present) {
        return finish();
      }
      console_.line({"Now processing ", shown_base_ + "." + extension});
      console_.send();
      copy_part(number, Site::copy_later_part);
      close_part(Site::close_later_part);
    }
    close_all(Site::close_joined);
    finish();
  }

  void finish() {
    console_.line({"All finished with ", shown_base_, ".KRZ !"});
    console_.line_end();
    banner_and_credit();
  }

  void banner_and_credit() {
    console_.line({" -SEAMVOL.EXE 1.0"});
    console_.line({"  Joins numbered part files back into one, by the seamvol developers"});
    console_.line_end();
    console_.send();
  }

  void usage_end() {
    console_.line_end();
    console_.line({"Syntax = SEAMVOL [filename]"});
    console_.line_end();
    banner_and_credit();
  }

  void help_end() {
    console_.line_end();
    console_.line({"Syntax = SEAMVOL [filename]"});
    console_.line_end();
    for (const char* text :
         {"Joins numbered part files back into one file.",
          "  seamvol demo   reads DEMO.KR1, then DEMO.KR2 ... up to DEMO.KR9, and writes",
          "                 them into DEMO.KRZ: part 1 whole, every later part without",
          "                 its first 32 bytes. It stops at the first part that is",
          "                 missing or empty, and never overwrites a DEMO.KRZ that has",
          "                 content.",
          "The manual: man seamvol, or man ./seamvol.1 in the tarball's folder;",
          "on Windows, README.txt beside seamvol.exe."}) {
      console_.line({text});
    }
    console_.line_end();
    banner_and_credit();
  }

  void version_end() {
    console_.line({std::string("seamvol ") + SEAMVOL_MODEL_VERSION});
    console_.line_end();
    banner_and_credit();
  }

  // ---- The name rules and the lookup.

  FullName full_name(const std::string& name, Site site) {
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      raise(bad_file_name, site, Step::name_check);
    }
    FullName full;
    std::string rest = name;
    const bool has_drive =
        rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
    if (has_drive) {
      full.drive = upper(rest[0]);
      rest = rest.substr(2);
    }
    full.relative = rest.empty() || !is_separator(rest.front());
    std::vector<std::string> directory;
    if (full.relative) {
      // Only drive C: has a current directory to report.
      if (full.drive != 'C') raise(device_unavailable, site, Step::name_check);
      directory = layout_.working_directory;
    } else {
      rest = rest.substr(1);
    }
    std::vector<std::string> pieces{""};
    for (const char c : rest) {
      if (is_separator(c)) {
        pieces.emplace_back();
      } else {
        pieces.back() += c;
      }
    }
    for (const std::string& piece : pieces) {
      if (piece == ".") continue;
      if (piece == "..") {
        if (!full.components.empty()) {
          full.components.pop_back();
        } else if (!directory.empty()) {
          directory.pop_back();
        } else {
          raise(bad_file_name, site, Step::name_check);
        }
        continue;
      }
      if (piece.empty()) raise(bad_file_name, site, Step::name_check);
      full.components.push_back({piece, short_form_of(piece, layout_.names_utf8)});
    }
    // The file's own name always keeps the rules.
    if (!full.components.empty()) {
      const Component& own = full.components.back();
      if (!own.short_form || has_wildcard(own.typed)) raise(bad_file_name, site, Step::name_check);
    }
    std::string text = std::string(1, full.drive) + ":\\";
    for (std::size_t i = 0; i < full.components.size(); ++i) {
      if (i > 0) text += '\\';
      text += full.components[i].short_form.value_or(full.components[i].typed);
    }
    if (name_length(text, layout_.names_utf8) > longest_full_name) {
      raise(bad_file_name, site, Step::name_check);
    }
    directory_ = directory;
    return full;
  }

  bool is_directory(const std::string& path) const {
    if (path.empty()) return true;
    if (std::find(working_chain_.begin(), working_chain_.end(), path) != working_chain_.end()) {
      return true;
    }
    const auto found = entries_.find(path);
    return found != entries_.end() && found->second.kind == Kind::directory;
  }

  bool exists(const std::string& path) const {
    return is_directory(path) || entries_.count(path) != 0;
  }

  // A folder is read once in a run; what the run itself makes or deletes in
  // it is kept in that reading, what another program does there is not.
  std::vector<std::string> listing(const std::string& directory, Site site) {
    if (const auto kept = read_folders_.find(directory); kept != read_folders_.end()) {
      return kept->second;
    }
    ++listings_;
    if (const Event* event = take(Operation::listing, listings_); event && event->fault) {
      raise(refusal_error(*event->fault), site, Step::name_lookup);
    }
    std::vector<std::string> names;
    const std::string prefix = directory.empty() ? "" : directory + "/";
    auto add = [&](const std::string& path) {
      if (!path.starts_with(prefix)) return;
      const std::string rest = path.substr(prefix.size());
      if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
    };
    for (const auto& [path, entry] : entries_) add(path);
    for (const std::string& path : working_chain_) add(path);
    read_folders_[directory] = names;
    return names;
  }

  static std::string own_name_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
  }

  // Whether what stands at the spelling is what the component means.
  bool fits(const std::string& path, bool as_directory) const {
    return !as_directory || is_directory(path);
  }

  std::optional<std::string> exact(const std::string& directory, const std::string& spelling,
                                   bool as_directory) const {
    const std::string path = joined_path(directory, spelling);
    if (!exists(path) || !fits(path, as_directory)) return std::nullopt;
    return spelling;
  }

  std::optional<std::string> in_any_case(const std::string& directory, const std::string& spelling,
                                         bool as_directory,
                                         std::optional<std::vector<std::string>>& names,
                                         Site site) {
    if (!names) names = listing(directory, site);
    std::optional<std::string> found;
    for (const std::string& name : *names) {
      if (same_ignoring_case(name, spelling) && (!found || name < *found)) found = name;
    }
    if (!found || !fits(joined_path(directory, *found), as_directory)) return std::nullopt;
    return found;
  }

  // As typed, upper-cased, in any case, then in its 8.3 form.
  std::optional<std::string> spelling_of(const std::string& directory, const Component& component,
                                         bool as_directory, Site site) {
    std::optional<std::vector<std::string>> names;
    std::optional<std::string> found = exact(directory, component.typed, as_directory);
    const std::string upper_typed = upper(component.typed);
    if (!found && upper_typed != component.typed) {
      found = exact(directory, upper_typed, as_directory);
    }
    if (!found) found = in_any_case(directory, component.typed, as_directory, names, site);
    const std::optional<std::string>& form = component.short_form;
    if (!found && form && *form != upper_typed) {
      found = exact(directory, *form, as_directory);
      if (!found) found = in_any_case(directory, *form, as_directory, names, site);
    }
    return found;
  }

  // Where a name leads: the path found (or to be made), the path a file
  // made at it takes, the folder, the file's own name there, and whether
  // something stands at it.
  struct Looked {
    std::string path;
    std::string created_path;
    std::string directory;
    std::string own;
    bool exists = false;
  };

  Looked look_up(const std::string& name, Site site) {
    const FullName full = full_name(name, site);
    if (full.drive != 'C') raise(path_not_found_error, site, Step::name_lookup);
    std::string path;
    for (const std::string& component : directory_) path = joined_path(path, component);
    Looked looked;
    bool found = true;
    for (std::size_t i = 0; i < full.components.size(); ++i) {
      const Component& component = full.components[i];
      const bool as_directory = i + 1 < full.components.size();
      if (as_directory && has_wildcard(component.typed)) {
        raise(path_not_found_error, site, Step::name_lookup);
      }
      std::optional<std::string> spelling;
      if (found) spelling = spelling_of(path, component, as_directory, site);
      // A folder the rules refuse is taken only where the host has it.
      if (!spelling && !component.short_form) raise(bad_file_name, site, Step::name_check);
      found = spelling.has_value();
      looked.created_path = joined_path(path, upper(component.typed));
      looked.directory = path;
      looked.own = spelling.value_or(upper(component.typed));
      looked.exists = found;
      path = joined_path(path, spelling.value_or(upper(component.typed)));
    }
    looked.path = path;
    return looked;
  }

  // ---- The presence probe.

  struct Probed {
    bool present = false;
    std::string created_path;
  };

  Probed probe(const std::string& name, int part, bool held, Site site) {
    return probe_at(look_up(name, site), part, held, site);
  }

  Probed probe_at(const Looked& looked, int part, bool held, Site site) {
    open_or_create(looked.path, part, held, site);
    if (part_.last_length > 0) return {true, looked.created_path};
    const std::string path = part_.path;
    close_all(site);
    delete_empty(path, part, site);
    if (part == 0) put_what_appears(looked.created_path);
    return {false, looked.created_path};
  }

  // A run joins one set: a later part is taken in the spelling part 1 was
  // found in, where something stands at it; else as the name is looked up,
  // unless what that finds is of another spelling whose own part 1 stands
  // beside it: that is another set's, and this one ends there untouched.
  Probed probe_in_set(const std::string& name, int part, Site site) {
    const std::string own = set_spelling_ + static_cast<char>('0' + part);
    const std::string path = joined_path(set_directory_, own);
    if (exists(path)) return probe_at({path, path, set_directory_, own, true}, part, false, site);
    const Looked looked = look_up(name, site);
    const std::string other_first =
        joined_path(looked.directory, looked.own.substr(0, looked.own.size() - 1) + "1");
    if (looked.exists && looked.own != own && exists(other_first)) {
      close_all(site);
      return {false, looked.created_path};
    }
    return probe_at(looked, part, false, site);
  }

  // Opens the name for reading and writing, else writing only, else reading
  // only; a missing file is created empty and opened again.
  void open_or_create(const std::string& path, int part, bool held, Site site) {
    if (!is_directory(parent_of(path))) raise(path_not_found_error, site, Step::open);
    if (!exists(path)) return create_and_take(path, part, site);
    const std::optional<Fault> refused = open_existing(path, part, held);
    if (!refused) return;
    // The file went away between the look and the open: it is made again
    // where it stood, which finds whatever stands there now.
    if (*refused == Fault::file_not_found) return create_and_take(path, part, site);
    raise(refusal_error(*refused), site, Step::open);
  }

  static bool refuses_access(Fault fault) {
    return fault == Fault::access_refused || fault == Fault::sharing_violation ||
           fault == Fault::write_protected;
  }

  // An event finds the first open for reading and writing of a name; a
  // refusal of access there only moves the open on to the next mode.
  std::optional<Fault> first_open_refusal(int part) {
    if (read_write_opens_[part]++ != 0) return std::nullopt;
    const Event* event = take(Operation::open, part);
    if (event == nullptr || !event->fault || refuses_access(*event->fault)) return std::nullopt;
    return event->fault;
  }

  // Opens what stands at the path on the part channel; nothing once it is
  // open, else why it was refused. A file marked read-only is opened for
  // reading only, without asking for the modes that write.
  std::optional<Fault> open_existing(const std::string& path, int part, bool held) {
    if (is_directory(path)) return Fault::access_refused;
    const Entry& entry = entries_.at(path);
    if (entry.kind == Kind::device) return Fault::data_error;
    if (!entry.read_only) {
      if (const std::optional<Fault> fault = first_open_refusal(part)) return fault;
    }
    // The joined file's name is held for its probe: another's hold refuses it.
    if (held && entry.held) return Fault::sharing_violation;
    hold_on_part_channel(path, part, entry.bytes.size());
    return std::nullopt;
  }

  void hold_on_part_channel(const std::string& path, int part, std::size_t length) {
    part_ = Channel{};
    part_.open = true;
    part_.path = path;
    part_.part = part;
    part_.last_length = length;
  }

  // A missing file is made, open for reading and writing, and taken as made.
  void create_and_take(const std::string& path, int part, Site site) {
    create(path, part, site, Step::create, false);
    hold_on_part_channel(path, part, 0);
  }

  void create(const std::string& path, int part, Site site, Step step, bool joined) {
    if (creates_[part]++ == 0) {
      if (const Event* event = take(Operation::create, part); event && event->fault) {
        raise(creation_error(*event->fault), site, step);
      }
    }
    if (joined) {
      if (const Event* event = take(Operation::joined_create, 0); event && event->fault) {
        raise(creation_error(*event->fault), site, step);
      }
    }
    // Nothing may stand at the name, not even a link.
    if (exists(path)) raise(path_file_access_error, site, step);
    if (!is_directory(parent_of(path))) raise(path_not_found_error, site, step);
    entries_[path] = Entry{};
    if (const auto read = read_folders_.find(parent_of(path)); read != read_folders_.end()) {
      read->second.push_back(own_name_of(path));
    }
  }

  static std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
  }

  // Deletes the empty file the probe opened: ordinary files only, never a
  // read-only one, and never one another program holds.
  void delete_empty(const std::string& path, int part, Site site) {
    const Entry& entry = entries_.at(path);
    if (entry.hidden) raise(file_not_found_error, site, Step::deletion);
    if (entry.read_only) raise(path_file_access_error, site, Step::deletion);
    if (deletions_[part]++ == 0) {
      if (const Event* event = take(Operation::deletion, part); event && event->fault) {
        raise(deletion_error(*event->fault), site, Step::deletion);
      }
    }
    if (entry.held) raise(permission_denied, site, Step::deletion);
    entries_.erase(path);
    if (const auto read = read_folders_.find(parent_of(path)); read != read_folders_.end()) {
      std::erase(read->second, own_name_of(path));
    }
  }

  void put_what_appears(const std::string& path) {
    if (const Event* event = take(Operation::joined_appears, 0)) {
      Entry put = event->appears;
      put.room = put.bytes.size();
      entries_[path] = put;
    }
  }

  // ---- The joined file and the channels.

  void create_joined_file(const std::string& path) {
    create(path, 0, Site::open_joined, Step::create, true);
    joined_ = Channel{};
    joined_.open = true;
    joined_.path = path;
    joined_.is_joined = true;
  }

  // Closes a channel, reporting what the host says; room set aside past
  // the file's end is given back first.
  std::optional<Fault> release(Channel& channel) {
    if (!channel.open) return std::nullopt;
    channel.open = false;
    if (channel.is_joined) {
      Entry& entry = entries_.at(channel.path);
      entry.room = entry.bytes.size();
      const Event* event = take(Operation::joined_close, 0);
      return event ? event->fault : std::nullopt;
    }
    if (channel.reads_made && channel.part > 0) {
      const Event* event = take(Operation::part_close, channel.part);
      return event ? event->fault : std::nullopt;
    }
    return std::nullopt;
  }

  void close(Channel& channel, const std::string& place) {
    if (const std::optional<Fault> fault = release(channel)) {
      throw Failure{transfer_error(*fault), place};
    }
  }

  void close_all(Site site) {
    close(part_, place_of(site, Step::close));
    close(joined_, place_of(site, Step::close));
  }

  void close_part(Site site) { close(part_, place_of(site, Step::close)); }

  // ---- The part copier.

  std::string& part_bytes() { return entries_.at(part_.path).bytes; }

  std::size_t read(std::size_t count, Operation operation, int chunk, Site site, Step step) {
    if (count == 0) return 0;
    part_.reads_made = true;
    if (const Event* event = take(operation, part_.part, chunk); event && event->fault) {
      raise(transfer_error(*event->fault), site, step);
    }
    const std::string& bytes = part_bytes();
    const std::size_t start = std::min(part_.position, bytes.size());
    const std::size_t moved = std::min(count, bytes.size() - start);
    last_read_ = bytes.substr(start, moved);
    part_.position += moved;
    part_.exhausted = moved < count;
    if (operation == Operation::chunk_read) change_after_read(chunk);
    return moved;
  }

  // Another program changes the part right after the read of a chunk.
  void change_after_read(int chunk) {
    const Event* event = take_change(part_.part, chunk);
    if (event == nullptr) return;
    Entry& entry = entries_.at(part_.path);
    if (!event->grows_by.empty()) {
      entry.bytes += event->grows_by;
      entry.room = std::max(entry.room, entry.bytes.size());
    }
    if (event->cut_to) {
      entry.bytes.resize(std::min(entry.bytes.size(), *event->cut_to));
      entry.room = entry.bytes.size();
    }
  }

  void write(const std::string& bytes, Site site) {
    if (bytes.empty()) return;
    ++writes_;
    Entry& joined = entries_.at(joined_.path);
    const Event* event = take(Operation::chunk_write, part_.part, writes_);
    std::size_t taken = bytes.size();
    if (event && event->fault && !event->takes) {
      if (*event->fault == Fault::disk_full) static_cast<void>(release(joined_));
      raise(transfer_error(*event->fault), site, Step::chunk_write);
    }
    if (event && event->takes) taken = std::min(taken, *event->takes);
    joined.bytes.resize(std::max(joined.bytes.size(), joined_.position + taken));
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken),
              joined.bytes.begin() + static_cast<std::ptrdiff_t>(joined_.position));
    joined.room = std::max(joined.room, joined.bytes.size());
    joined_.position += taken;
    if (taken < bytes.size()) {
      // The rest is written at once, and what that write meets is the
      // error; a write that takes nothing has found the disk full.
      const Fault rest = taken > 0 && event->fault ? *event->fault : Fault::disk_full;
      // On a full disk the joined channel is closed before the report, and
      // a failure of that close tells nothing more.
      if (rest == Fault::disk_full) static_cast<void>(release(joined_));
      raise(refusal_error(rest), site, Step::chunk_write);
    }
  }

  long long length_query(Site site) {
    ++length_queries_;
    if (const Event* event = take(Operation::length_query, part_.part, length_queries_);
        event && event->fault) {
      raise(length_error(*event->fault), site, Step::length);
    }
    part_.last_length = part_bytes().size();
    return static_cast<long long>(part_.last_length);
  }

  void copy_part(int number, Site site) {
    const bool header_drop = number > 1;
    chunks_ = 0;
    writes_ = 0;
    length_queries_ = 0;
    // Room for what the part adds is set aside when it adds a chunk or more.
    const std::size_t start = header_drop ? header_size : 0;
    if (part_.last_length >= start + chunk_size) {
      Entry& joined = entries_.at(joined_.path);
      joined.room = std::max(joined.room, joined_.position + part_.last_length - start);
    }
    if (header_drop &&
        read(header_size, Operation::header_read, 0, site, Step::header_read) < header_size) {
      return;
    }
    std::size_t chunk_length = chunk_size;
    do {
      const long long remaining = length_query(site) - static_cast<long long>(part_.position);
      if (remaining < 0) raise(illegal_function_call, site, Step::chunk_size_step);
      if (static_cast<unsigned long long>(remaining) < chunk_length) {
        chunk_length = static_cast<std::size_t>(remaining);
      }
      const int chunk = chunk_length > 0 ? ++chunks_ : chunks_;
      const std::size_t moved =
          read(chunk_length, Operation::chunk_read, chunk, site, Step::chunk_read);
      write(moved > 0 ? last_read_ : std::string(), site);
      if (moved < chunk_length && length_query(site) < static_cast<long long>(part_.position)) {
        raise(illegal_function_call, site, Step::chunk_size_step);
      }
      if (chunk_length < chunk_size) {
        // A byte past the end was appended meanwhile: it is copied, and the
        // copy goes on in whole chunks.
        if (read(1, Operation::end_probe, 0, site, Step::end_probe) == 1) {
          write(last_read_, site);
          chunk_length = chunk_size;
        }
      }
    } while (!part_.exhausted);
  }

  // ---- Events.

  const Event* take(Operation operation, int part, int chunk = 0) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      const bool chunked = operation == Operation::chunk_read ||
                           operation == Operation::chunk_write ||
                           operation == Operation::length_query;
      const bool changes = !it->grows_by.empty() || it->cut_to.has_value();
      if (it->operation != operation || it->part != part || changes) continue;
      if (chunked && it->chunk != chunk) continue;
      taken_.push_back(*it);
      pending_.erase(it);
      return &taken_.back();
    }
    return nullptr;
  }

  const Event* take_change(int part, int chunk) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      const bool changes = !it->grows_by.empty() || it->cut_to.has_value();
      if (it->operation != Operation::chunk_read || it->part != part || it->chunk != chunk ||
          !changes) {
        continue;
      }
      taken_.push_back(*it);
      pending_.erase(it);
      return &taken_.back();
    }
    return nullptr;
  }

  // ---- The fatal error report and the end sequence.

  void report(const Failure& failure) {
    last_ = failure;
    // The report is one message: one write, which the host takes or not.
    static_cast<void>(console_.direct("\r\n" + std::string(message_text(failure.number)) +
                                      " in module SEAMVOL  at address " + failure.place + "\r\n"));
  }

  void end_after(const Failure& failure) {
    report(failure);
    for (;;) {
      try {
        close(part_, last_.place);
        close(joined_, last_.place);
        break;
      } catch (const Failure& further) {
        report(further);
      }
    }
    // The channels are closed before the program waits for the key; so is
    // every folder the run held, which keeps a medium as busy as a file.
    if (layout_.stdout_console && layout_.stdin_console) key_pause();
  }

  // The key is read without echo from the pause's start, so that nothing
  // typed shows in its prompt; every key typed before the wait is
  // discarded, one key is taken whole, and what was typed after it stays.
  void key_pause() {
    static_cast<void>(console_.direct("\r\n"));
    static_cast<void>(console_.direct("Hit any key to return to system"));
    for (const Channel* channel : {&part_, &joined_}) {
      if (channel->open) held_at_key_wait_.push_back(channel->path);
    }
    const std::vector<std::string>& keys = layout_.keys_at_wait;
    for (std::size_t after = 1; after < keys.size(); ++after) input_left_ += keys[after];
    static_cast<void>(console_.direct("\r\n"));
  }

  const Layout& layout_;
  std::map<std::string, Entry> entries_;
  Console console_;
  std::vector<std::string> working_chain_;
  std::vector<std::string> directory_;
  std::vector<Event> pending_;
  // Events that happened; a deque keeps what was handed out where it is.
  std::deque<Event> taken_;
  std::string typed_base_;
  std::string shown_base_;
  bool lower_extensions_ = false;
  // The set being joined: the folder part 1 stands in, and its own name there
  // without the digit.
  std::string set_directory_;
  std::string set_spelling_;
  Channel part_;
  Channel joined_;
  // Per name (0 the joined file's, else the part's): the opens for reading
  // and writing, the creations and the deletions made so far.
  std::map<int, int> read_write_opens_;
  std::map<int, int> creates_;
  std::map<int, int> deletions_;
  int listings_ = 0;
  std::map<std::string, std::vector<std::string>> read_folders_;
  // Of the part being copied: its chunk reads, writes and length queries.
  int chunks_ = 0;
  int writes_ = 0;
  int length_queries_ = 0;
  std::string last_read_;
  Failure last_{0, ""};
  std::string input_left_;
  std::vector<std::string> held_at_key_wait_;
};

}  // namespace

Outcome run(const Layout& layout) {
  return Run(layout).outcome();
}

std::string pattern(std::size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  char* const out = bytes.data();
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = static_cast<char>((i * 7 + seed * 13 + i / 251) % 256);
  }
  return bytes;
}

}  // namespace seamvol_model
