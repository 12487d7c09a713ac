// The texts the model's users exchange: a layout in, an outcome out, each a
// line per item, and the bytes of a laid-out file.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "model.hpp"

namespace seamvol_model {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

std::string fnv1a(const std::string& bytes) {
  std::uint64_t value = 14695981039346656037ULL;
  for (const char c : bytes) {
    value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::optional<std::string> decoded_path(const std::string& text) {
  std::string path;
  std::size_t from = 0;
  while (true) {
    const std::size_t slash = text.find('/', from);
    const std::optional<std::string> part =
        percent_decoded(text.substr(from, slash == std::string::npos ? slash : slash - from));
    if (!part) return std::nullopt;
    path += *part;
    if (slash == std::string::npos) return path;
    path += '/';
    from = slash + 1;
  }
}

std::optional<std::size_t> number_of(const std::string& text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoull(text));
}

// The words of an event's operation and fault in a layout's text.
constexpr std::pair<std::string_view, Operation> operation_words[] = {
    {"header-read", Operation::header_read},
    {"chunk-read", Operation::chunk_read},
    {"end-probe", Operation::end_probe},
    {"length-query", Operation::length_query},
    {"chunk-write", Operation::chunk_write},
    {"open", Operation::open},
    {"create", Operation::create},
    {"joined-create", Operation::joined_create},
    {"deletion", Operation::deletion},
    {"part-close", Operation::part_close},
    {"joined-close", Operation::joined_close},
    {"listing", Operation::listing},
};
constexpr std::pair<std::string_view, Fault> fault_words[] = {
    {"access-refused", Fault::access_refused},
    {"sharing-violation", Fault::sharing_violation},
    {"write-protected", Fault::write_protected},
    {"directory-full", Fault::directory_full},
    {"disk-full", Fault::disk_full},
    {"file-not-found", Fault::file_not_found},
    {"path-not-found", Fault::path_not_found},
    {"data-error", Fault::data_error},
    {"not-ready", Fault::not_ready},
    {"no-memory", Fault::no_memory},
    {"bad-position", Fault::bad_position},
    {"other", Fault::other},
};

template <typename Value, std::size_t count>
std::optional<Value> word_value(const std::pair<std::string_view, Value> (&table)[count],
                                const std::string& word) {
  for (const auto& [text, value] : table) {
    if (text == word) return value;
  }
  return std::nullopt;
}

// "event OPERATION PART CHUNK FAULT": the host refuses that operation so.
bool read_event(const std::vector<std::string>& words, Layout& layout) {
  if (words.size() != 5) return false;
  const std::optional<Operation> operation = word_value(operation_words, words[1]);
  const std::optional<std::size_t> part = number_of(words[2]);
  const std::optional<std::size_t> chunk = number_of(words[3]);
  const std::optional<Fault> fault = word_value(fault_words, words[4]);
  if (!operation || !part || !chunk || !fault) return false;
  Event event;
  event.operation = *operation;
  event.part = static_cast<int>(*part);
  event.chunk = static_cast<int>(*chunk);
  event.fault = *fault;
  layout.events.push_back(event);
  return true;
}

// One line of a layout into the layout; false when it cannot be read.
bool read_line(const std::vector<std::string>& words, Layout& layout) {
  const std::string& key = words[0];
  if (key == "event") return read_event(words, layout);
  if (key == "working-directory" && words.size() == 2) {
    layout.working_directory.clear();
    std::istringstream in(words[1]);
    for (std::string part; std::getline(in, part, '/');) {
      const std::optional<std::string> decoded = percent_decoded(part);
      if (!decoded) return false;
      layout.working_directory.push_back(*decoded);
    }
    return true;
  }
  if (key == "command" && words.size() == 2) {
    const std::optional<std::string> command = percent_decoded(words[1]);
    if (command) layout.command = *command;
    return command.has_value();
  }
  if ((key == "stdout" || key == "stdin") && words.size() == 2) {
    if (words[1] != "console" && words[1] != "redirected") return false;
    (key == "stdout" ? layout.stdout_console : layout.stdin_console) = words[1] == "console";
    return true;
  }
  if ((key == "console" || key == "names") && words.size() == 2) {
    if (key == "console" && words[1] == "refuses") return layout.console_refuses = true;
    if (words[1] != "utf-8") return false;
    (key == "console" ? layout.console_utf8 : layout.names_utf8) = true;
    return true;
  }
  if ((key == "typed-at-prompt" || key == "key") && words.size() == 2) {
    const std::optional<std::string> typed = percent_decoded(words[1]);
    if (!typed) return false;
    if (key == "key") {
      layout.keys_at_wait.push_back(*typed);
    } else {
      layout.typed_at_prompt = *typed;
    }
    return true;
  }
  if (words.size() < 2) return false;
  const std::optional<std::string> path = decoded_path(words[1]);
  if (!path) return false;
  Entry entry;
  if (key == "directory" && words.size() == 2) {
    entry.kind = Kind::directory;
  } else if (key == "device" && words.size() == 2) {
    entry.kind = Kind::device;
  } else if (key == "file" && (words.size() == 4 || words.size() == 5)) {
    const std::optional<std::size_t> length = number_of(words[2]);
    const std::optional<std::size_t> seed = number_of(words[3]);
    if (!length || !seed) return false;
    if (words.size() == 5 && words[4] != "read-only") return false;
    entry.bytes = pattern(*length, static_cast<unsigned>(*seed));
    entry.room = entry.bytes.size();
    entry.read_only = words.size() == 5;
  } else {
    return false;
  }
  layout.entries[*path] = entry;
  return true;
}

std::string entry_text(const std::string& path, const Entry& entry) {
  const std::string name = percent_encoded_path(path);
  switch (entry.kind) {
    case Kind::directory:
      return "directory " + name;
    case Kind::device:
      return "device " + name;
    case Kind::link:
      return "link " + name + " -> " + percent_encoded_path(entry.link_to);
    case Kind::file:
      break;
  }
  return "file " + name + " length=" + std::to_string(entry.bytes.size()) +
         " fnv=" + fnv1a(entry.bytes) + " room=" + std::to_string(entry.room) +
         (entry.read_only ? " read-only" : "") + (entry.hidden ? " hidden" : "") +
         (entry.held ? " held" : "");
}

std::string event_text(const Event& event) {
  std::ostringstream out;
  out << "event operation=" << static_cast<int>(event.operation) << " part=" << event.part
      << " chunk=" << event.chunk;
  if (event.fault) out << " fault=" << static_cast<int>(*event.fault);
  if (event.takes) out << " takes=" << *event.takes;
  if (!event.grows_by.empty()) out << " grows-by=" << event.grows_by.size();
  if (event.cut_to) out << " cut-to=" << *event.cut_to;
  if (event.operation == Operation::joined_appears) {
    out << " appears=" << entry_text("", event.appears);
  }
  return out.str();
}

}  // namespace

std::string percent_encoded_path(const std::string& path) {
  std::string text;
  std::size_t from = 0;
  while (true) {
    const std::size_t slash = path.find('/', from);
    text += percent_encoded(path.substr(from, slash == std::string::npos ? slash : slash - from));
    if (slash == std::string::npos) return text;
    text += '/';
    from = slash + 1;
  }
}

std::string pattern(std::size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>((i * 7 + seed * 13U + i / 251) % 256);
  }
  return bytes;
}

std::string percent_encoded(const std::string& bytes) {
  if (bytes.empty()) return "-";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '%') {
      text += c;
    } else {
      text += '%';
      text += hex_digits[byte >> 4U];
      text += hex_digits[byte & 15U];
    }
  }
  return text;
}

std::optional<std::string> percent_decoded(const std::string& text) {
  if (text == "-") return std::string();
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      bytes += text[at];
      continue;
    }
    if (at + 2 >= text.size()) return std::nullopt;
    const std::string digits = text.substr(at + 1, 2);
    if (digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
      return std::nullopt;
    }
    bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
    at += 2;
  }
  return bytes;
}

std::optional<Layout> layout_from_text(const std::string& text) {
  Layout layout;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> words = words_of(line);
    if (words.empty()) continue;
    if (!read_line(words, layout)) return std::nullopt;
  }
  return layout;
}

std::string layout_description(const Layout& layout) {
  std::string text = "working-directory ";
  for (const std::string& part : layout.working_directory) text += percent_encoded(part) + "/";
  text += "\ncommand " + percent_encoded(layout.command) + "\nstdout " +
          (layout.stdout_console ? "console" : "redirected") + "\nstdin " +
          (layout.stdin_console ? "console" : "redirected") +
          (layout.console_refuses ? "\nconsole refuses" : "") +
          (layout.console_utf8 ? "\nconsole utf-8" : "") +
          (layout.names_utf8 ? "\nnames utf-8" : "") + "\n";
  if (!layout.typed_at_prompt.empty()) {
    text += "typed-at-prompt " + percent_encoded(layout.typed_at_prompt) + "\n";
  }
  for (const std::string& key : layout.keys_at_wait) text += "key " + percent_encoded(key) + "\n";
  for (const auto& [path, entry] : layout.entries) text += entry_text(path, entry) + "\n";
  for (const Event& event : layout.events) text += event_text(event) + "\n";
  return text;
}

std::string outcome_text(const Outcome& outcome) {
  std::string text = "status " + std::to_string(outcome.exit_status) + "\n";
  text += outcome.error == 0 ? std::string("error none\n")
                             : "error " + std::to_string(outcome.error) + " at " +
                                   (outcome.place.empty() ? "?" : outcome.place) + "\n";
  text += "console " + percent_encoded(outcome.console) + "\n";
  // Shown only where something was left or held, which a run of the
  // end-to-end comparison, where nothing else is typed, never has.
  if (!outcome.input_left.empty()) {
    text += "input-left " + percent_encoded(outcome.input_left) + "\n";
  }
  for (const std::string& held : outcome.held_at_key_wait) {
    text += "held-at-key-wait " + percent_encoded(held) + "\n";
  }
  // In the order of the encoded names, as a listing of the real files gives them.
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& [path, entry] : outcome.entries) {
    lines.emplace_back(percent_encoded_path(path), entry_text(path, entry));
  }
  std::sort(lines.begin(), lines.end());
  for (const auto& line : lines) text += line.second + "\n";
  return text;
}

}  // namespace seamvol_model
