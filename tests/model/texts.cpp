// The texts of layouts and outcomes: what the end-to-end tests hand the
// model's command, and what it and they print for a comparison.

#include <array>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "model.hpp"

namespace seamvol_model {

namespace {

constexpr std::array<std::pair<Fault, std::string_view>, 17> fault_names{{
    {Fault::access_refused, "access-refused"},
    {Fault::sharing_violation, "sharing-violation"},
    {Fault::write_protected, "write-protected"},
    {Fault::directory_full, "directory-full"},
    {Fault::disk_full, "disk-full"},
    {Fault::file_not_found, "file-not-found"},
    {Fault::path_not_found, "path-not-found"},
    {Fault::data_error, "data-error"},
    {Fault::not_ready, "not-ready"},
    {Fault::write_fault, "write-fault"},
    {Fault::out_of_paper, "out-of-paper"},
    {Fault::unknown_unit, "unknown-unit"},
    {Fault::drive_not_ready, "drive-not-ready"},
    {Fault::unknown_media, "unknown-media"},
    {Fault::no_memory, "no-memory"},
    {Fault::bad_position, "bad-position"},
    {Fault::other, "other"},
}};

constexpr std::array<std::pair<Operation, std::string_view>, 13> operation_names{{
    {Operation::header_read, "header-read"},
    {Operation::chunk_read, "chunk-read"},
    {Operation::end_probe, "end-probe"},
    {Operation::length_query, "length-query"},
    {Operation::chunk_write, "chunk-write"},
    {Operation::open, "open"},
    {Operation::create, "create"},
    {Operation::joined_create, "joined-create"},
    {Operation::deletion, "deletion"},
    {Operation::part_close, "part-close"},
    {Operation::joined_close, "joined-close"},
    {Operation::listing, "listing"},
    {Operation::joined_appears, "joined-appears"},
}};

template <typename T, std::size_t N>
std::optional<T> named(const std::array<std::pair<T, std::string_view>, N>& names,
                       const std::string& name) {
  for (const auto& [value, text] : names) {
    if (text == name) return value;
  }
  return std::nullopt;
}

template <typename T, std::size_t N>
std::string_view name_of(const std::array<std::pair<T, std::string_view>, N>& names, T value) {
  for (const auto& [known, text] : names) {
    if (known == value) return text;
  }
  return "?";
}

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

std::optional<unsigned long long> number(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(text);
}

// What a word of an event says: "fault=disk-full" and the like.
bool read_event_word(const std::string& word, Event& event) {
  const std::size_t equals = word.find('=');
  if (equals == std::string::npos) return false;
  const std::string key = word.substr(0, equals);
  const std::string value = word.substr(equals + 1);
  if (key == "fault") {
    event.fault = named(fault_names, value);
    return event.fault.has_value();
  }
  if (key == "appears") {
    if (value == "file") {
      event.appears.bytes = "put there";
    } else if (value == "link") {
      event.appears.kind = Kind::link;
      event.appears.link_to = "ELSEWHERE/TARGET";
    } else if (value != "empty") {
      return false;
    }
    return true;
  }
  const std::optional<unsigned long long> amount = number(value);
  if (!amount) return false;
  if (key == "part") {
    event.part = static_cast<int>(*amount);
  } else if (key == "chunk") {
    event.chunk = static_cast<int>(*amount);
  } else if (key == "takes") {
    event.takes = *amount;
  } else if (key == "grows") {
    event.grows_by = pattern(*amount, 99);
  } else if (key == "cut") {
    event.cut_to = *amount;
  } else {
    return false;
  }
  return true;
}

bool read_line(std::istringstream& words, const std::string& what, Layout& layout) {
  if (what == "working-directory") {
    std::string path;
    words >> path;
    const std::optional<std::string> decoded = percent_decoded(path == "-" ? "" : path);
    if (!decoded) return false;
    layout.working_directory.clear();
    std::istringstream components(*decoded);
    for (std::string component; std::getline(components, component, '/');) {
      if (!component.empty()) layout.working_directory.push_back(component);
    }
    return true;
  }
  if (what == "command") {
    std::string text;
    words >> text;
    const std::optional<std::string> decoded = percent_decoded(text == "-" ? "" : text);
    if (decoded) layout.command = *decoded;
    return decoded.has_value();
  }
  if (what == "stdout" || what == "stdin") {
    std::string where;
    words >> where;
    (what == "stdout" ? layout.stdout_console : layout.stdin_console) = where == "console";
    return where == "console" || where == "redirected";
  }
  if (what == "typed-at-prompt" || what == "key") {
    std::string text;
    words >> text;
    const std::optional<std::string> decoded = percent_decoded(text);
    if (!decoded) return false;
    if (what == "key") {
      layout.keys_at_wait.push_back(*decoded);
    } else {
      layout.typed_at_prompt = *decoded;
    }
    return true;
  }
  if (what == "console") {
    std::string how;
    words >> how;
    if (how == "utf-8") return layout.console_utf8 = true;
    layout.console_refuses = how == "refuses";
    return layout.console_refuses;
  }
  if (what == "names") {
    std::string how;
    words >> how;
    layout.names_utf8 = how == "utf-8";
    return layout.names_utf8;
  }
  if (what == "file" || what == "directory" || what == "device") {
    std::string path;
    words >> path;
    const std::optional<std::string> decoded = percent_decoded(path);
    if (!decoded) return false;
    Entry entry;
    entry.kind = what == "file" ? Kind::file : what == "directory" ? Kind::directory : Kind::device;
    if (what == "file") {
      unsigned long long length = 0;
      unsigned seed = 0;
      if (!(words >> length >> seed)) return false;
      entry.bytes = pattern(length, seed);
      entry.room = entry.bytes.size();
      for (std::string mark; words >> mark;) {
        if (mark == "read-only") {
          entry.read_only = true;
        } else if (mark == "hidden") {
          entry.hidden = true;
        } else if (mark == "held") {
          entry.held = true;
        } else {
          return false;
        }
      }
    }
    layout.entries[*decoded] = entry;
    return true;
  }
  if (what == "event") {
    std::string operation;
    words >> operation;
    Event event;
    const std::optional<Operation> known = named(operation_names, operation);
    if (!known) return false;
    event.operation = *known;
    for (std::string word; words >> word;) {
      if (!read_event_word(word, event)) return false;
    }
    layout.events.push_back(event);
    return true;
  }
  return false;
}

void describe_entry(std::ostringstream& out, const std::string& path, const Entry& entry) {
  switch (entry.kind) {
    case Kind::directory:
      out << "directory " << percent_encoded(path) << "\n";
      return;
    case Kind::device:
      out << "device " << percent_encoded(path) << "\n";
      return;
    case Kind::link:
      out << "link " << percent_encoded(path) << " " << percent_encoded(entry.link_to) << "\n";
      return;
    case Kind::file:
      break;
  }
  out << "file " << percent_encoded(path) << " length=" << entry.bytes.size()
      << " fnv=" << hex(fnv1a(entry.bytes)) << " room=" << entry.room
      << (entry.read_only ? " read-only" : "") << (entry.hidden ? " hidden" : "")
      << (entry.held ? " held" : "") << "\n";
}

}  // namespace

std::string percent_encoded(const std::string& bytes) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '%') {
      text += '%';
      text += digits[byte >> 4U];
      text += digits[byte & 15U];
    } else {
      text += c;
    }
  }
  return text;
}

std::optional<std::string> percent_decoded(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    const std::string digits = text.substr(i + 1, 2);
    if (digits.size() != 2 ||
        digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
      return std::nullopt;
    }
    bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
    i += 2;
  }
  return bytes;
}

std::optional<Layout> layout_from_text(const std::string& text) {
  Layout layout;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream words(line);
    std::string what;
    words >> what;
    if (!read_line(words, what, layout)) return std::nullopt;
  }
  return layout;
}

std::string layout_description(const Layout& layout) {
  std::ostringstream out;
  std::string directory;
  for (const std::string& component : layout.working_directory) directory += "/" + component;
  out << "working-directory " << percent_encoded(directory) << "\n";
  out << "command " << percent_encoded(layout.command) << "\n";
  out << "stdout " << (layout.stdout_console ? "console" : "redirected") << "\n";
  out << "stdin " << (layout.stdin_console ? "console" : "redirected") << "\n";
  if (layout.console_refuses) out << "console refuses\n";
  if (!layout.typed_at_prompt.empty()) {
    out << "typed-at-prompt " << percent_encoded(layout.typed_at_prompt) << "\n";
  }
  for (const std::string& key : layout.keys_at_wait) out << "key " << percent_encoded(key) << "\n";
  if (layout.console_utf8) out << "console utf-8\n";
  if (layout.names_utf8) out << "names utf-8\n";
  for (const auto& [path, entry] : layout.entries) describe_entry(out, path, entry);
  for (const Event& event : layout.events) {
    out << "event " << name_of(operation_names, event.operation) << " part=" << event.part
        << " chunk=" << event.chunk;
    if (event.fault) out << " fault=" << name_of(fault_names, *event.fault);
    if (event.takes) out << " takes=" << *event.takes;
    if (!event.grows_by.empty()) out << " grows=" << event.grows_by.size();
    if (event.cut_to) out << " cut=" << *event.cut_to;
    if (event.operation == Operation::joined_appears) {
      out << " appears="
          << (event.appears.kind == Kind::link ? "link"
              : event.appears.bytes.empty()    ? "empty"
                                               : "file");
    }
    out << "\n";
  }
  return out.str();
}

std::string outcome_text(const Outcome& outcome) {
  std::ostringstream out;
  out << "status " << outcome.exit_status << "\n";
  if (outcome.error == 0) {
    out << "error none\n";
  } else {
    out << "error " << outcome.error << " at " << outcome.place << "\n";
  }
  out << "console " << (outcome.console.empty() ? "-" : percent_encoded(outcome.console)) << "\n";
  // Shown only where something was left or held, which a run of the
  // end-to-end comparison, where nothing else is typed, never has.
  if (!outcome.input_left.empty())
    out << "input-left " << percent_encoded(outcome.input_left) << "\n";
  for (const std::string& held : outcome.held_at_key_wait) {
    out << "held-at-key-wait " << percent_encoded(held) << "\n";
  }
  for (const auto& [path, entry] : outcome.entries) describe_entry(out, path, entry);
  return out.str();
}

}  // namespace seamvol_model
