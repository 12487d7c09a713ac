// The texts the model's users exchange: a layout in, an outcome out, each a
// line per item, and the bytes of a laid-out file.
//
// A layout's lines: "working-directory A/B", "command TEXT", "stdout" and
// "stdin" with "console" or "redirected", "console refuses", "console
// utf-8", "names utf-8", "typed-at-prompt TEXT", "key TEXT" (one a key),
// "refused-write N", "key-read fails", "umask 022"; the entries "file PATH
// LENGTH SEED" (with "read-only", "hidden", "held" after it), "directory
// PATH", "device PATH", "link PATH TARGET"; the Windows host's "host
// windows", "code-page 932", "working-drive D" (or "none"), "drive D A/B"
// (its current directory, "-" or nothing for its root); and "event
// OPERATION" with "part=N", "chunk=N", "fault=disk-full", "takes=N",
// "grows-by=LENGTH[,SEED]", "cut-to=N", "puts=ENTRY" or, for joined-appears,
// "appears=ENTRY" (ENTRY: "file,LENGTH,SEED[,read-only][,hidden][,held]",
// "directory", "device", "link,TARGET"), "removes", "grants=writing",
// "signal=15". Texts and paths are percent-encoded, "-" the empty text.

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "model.hpp"

namespace seamvol_model {

namespace {

// Upper case is what percent_encoded writes; percent_decoded takes both cases.
constexpr char hex_digits[] = "0123456789ABCDEF";

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64. The
// cast to unsigned char matters because a negative char would be sign-extended and change the
// upper bits as well. The hex text is not padded, so a hash with leading zeros comes out shorter
// than 16 digits; empty input gives cbf29ce484222325.
std::string fnv1a(const std::string& bytes) {
  std::uint64_t value = 14695981039346656037ULL;
  for (const char c : bytes) {
    value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// Splits at any white space and drops empty words, so a blank inside a value has to be written %20
// and an empty value "-". A carriage return at the end of a line is swallowed too.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Decodes the components between slashes one at a time, because "-" means the empty text only when
// it stands alone: "A/-/B" becomes "A//B". One component that cannot be decoded refuses the whole
// path.
std::optional<std::string> decoded_path(const std::string& text) {
  std::string path;
  std::size_t from = 0;
  while (true) {
    const std::size_t slash = text.find('/', from);
    // For the last component slash is npos, which substr takes as "up to the end"; otherwise the
    // length is slash - from.
    const std::optional<std::string> part =
        percent_decoded(text.substr(from, slash == std::string::npos ? slash : slash - from));
    if (!part) return std::nullopt;
    path += *part;
    if (slash == std::string::npos) return path;
    path += '/';
    from = slash + 1;
  }
}

// Accepts plain decimal digits and nothing else; stoull by itself would let through a sign,
// leading blanks or trailing text. The limit of 18 digits keeps the value below 10^18, well inside
// 64 bits, so stoull cannot throw for range.
std::optional<std::size_t> number_of(const std::string& text) {
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoull(text));
}

// The words of the texts for the operations, faults and grants.
constexpr std::array<std::pair<Operation, std::string_view>, 20> operation_words{{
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
    {Operation::status_query, "status-query"},
    {Operation::probe_length, "probe-length"},
    {Operation::created_status, "created-status"},
    {Operation::probe_close, "probe-close"},
    {Operation::refusal_close, "refusal-close"},
    {Operation::name_memory, "name-memory"},
    {Operation::buffer_memory, "buffer-memory"},
}};
// The stated sizes of these tables must equal their rows. A larger one would add pairs with an
// empty text, and an empty word, as in "fault=", would then match one of them.
constexpr std::array<std::pair<Fault, std::string_view>, 17> fault_words{{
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
// The values of "grants", that is, the access an open still gives when its event carries a fault.
constexpr std::array<std::pair<Access, std::string_view>, 3> access_words{{
    {Access::writing, "writing"},
    {Access::reading, "reading"},
    {Access::none, "none"},
}};

// Exact, case-sensitive search from the top. An empty result is how the readers recognise an
// unknown word and refuse the line.
template <typename Value, std::size_t count>
std::optional<Value> value_of(const std::array<std::pair<Value, std::string_view>, count>& words,
                              const std::string& word) {
  for (const auto& [value, text] : words) {
    if (text == word) return value;
  }
  return std::nullopt;
}

// The reverse search, for descriptions. A value without a row gives "?" instead of failing, so an
// enumerator added without its word shows up as "?" in the text.
template <typename Value, std::size_t count>
std::string word_of(const std::array<std::pair<Value, std::string_view>, count>& words,
                    Value value) {
  for (const auto& [known, text] : words) {
    if (known == value) return std::string(text);
  }
  return "?";
}

// Bytes of a pattern: "LENGTH" or "LENGTH,SEED".
std::optional<std::string> pattern_of(const std::string& text) {
  // Without a comma npos makes substr take the whole text as the length, and the seed is 0. "5,1"
  // gives five bytes of seed 1; "5," and "5,1,2" are refused, since neither an empty text nor
  // "1,2" is a number.
  const std::size_t comma = text.find(',');
  const std::optional<std::size_t> length = number_of(text.substr(0, comma));
  const std::optional<std::size_t> seed = comma == std::string::npos
                                              ? std::optional<std::size_t>(0)
                                              : number_of(text.substr(comma + 1));
  if (!length || !seed) return std::nullopt;
  return pattern(*length, static_cast<unsigned>(*seed));
}

// An entry another program puts somewhere: "file,LENGTH,SEED" with
// ",read-only", ",hidden" or ",held" after it, "directory", "device" or
// "link,TARGET".
std::optional<Entry> put_entry_of(const std::string& text) {
  // The split at commas comes before any decoding, so a comma within a link's target has to be
  // written %2C. A single comma at the very end adds no empty part and is ignored.
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  if (parts.empty()) return std::nullopt;
  Entry entry;
  if (parts[0] == "directory" && parts.size() == 1) {
    entry.kind = Kind::directory;
  } else if (parts[0] == "device" && parts.size() == 1) {
    entry.kind = Kind::device;
  } else if (parts[0] == "link" && parts.size() == 2) {
    const std::optional<std::string> target = decoded_path(parts[1]);
    if (!target) return std::nullopt;
    entry.kind = Kind::link;
    entry.link_to = *target;
  } else if (parts[0] == "file" && parts.size() >= 3) {
    // Length and seed are put back together so that pattern_of checks both. This branch requires
    // at least three parts, so the seed cannot be left out here as it can in "grows-by".
    const std::optional<std::string> bytes = pattern_of(parts[1] + "," + parts[2]);
    if (!bytes) return std::nullopt;
    entry.bytes = *bytes;
    // The marks may come in any order and may repeat; one unknown mark refuses the entry.
    for (std::size_t k = 3; k < parts.size(); ++k) {
      if (parts[k] == "read-only") {
        entry.read_only = true;
      } else if (parts[k] == "hidden") {
        entry.hidden = true;
      } else if (parts[k] == "held") {
        entry.held = true;
      } else {
        return std::nullopt;
      }
    }
  } else {
    return std::nullopt;
  }
  // Set from the bytes just as read_line does for a laid-out file, so both ways of making a file
  // start with room equal to their length.
  entry.room = entry.bytes.size();
  return entry;
}

// For descriptions only. The "?" in the place of the seed is not a number, so put_entry_of refuses
// a file written this way; the seed cannot be recovered from an Entry, which holds just the bytes.
std::string put_entry_text(const Entry& entry) {
  switch (entry.kind) {
    case Kind::directory:
      return "directory";
    case Kind::device:
      return "device";
    case Kind::link:
      return "link," + percent_encoded_path(entry.link_to);
    case Kind::file:
      break;
  }
  // A put file's bytes are told by their length and hash only.
  return "file," + std::to_string(entry.bytes.size()) + ",?" +
         (entry.read_only ? ",read-only" : "") + (entry.hidden ? ",hidden" : "") +
         (entry.held ? ",held" : "");
}

// One "key=value" (or a bare "removes") of an event line into the event.
bool read_event_word(const std::string& word, Event& event) {
  // The assignment yields true, so this both sets the mark and reports the word as read.
  if (word == "removes") return event.removes = true;
  const std::size_t equals = word.find('=');
  if (equals == std::string::npos) return false;
  const std::string key = word.substr(0, equals);
  const std::string value = word.substr(equals + 1);
  if (key == "fault") {
    // An unknown word leaves the optional empty, and the false returned here makes the whole
    // layout unreadable instead of running it without the fault.
    event.fault = value_of(fault_words, value);
    return event.fault.has_value();
  }
  if (key == "grants") {
    event.grants = value_of(access_words, value);
    return event.grants.has_value();
  }
  if (key == "grows-by") {
    const std::optional<std::string> bytes = pattern_of(value);
    if (bytes) event.grows_by = *bytes;
    return bytes.has_value();
  }
  // Both keys fill the same field, and the flag tells them apart: true for an entry put by an
  // event at any operation, false for "appears". If a line has both, the later one wins.
  if (key == "puts" || key == "appears") {
    const std::optional<Entry> entry = put_entry_of(value);
    if (!entry) return false;
    event.appears = *entry;
    event.puts = key == "puts";
    return true;
  }
  // The keys that remain all take a number, so it is parsed before the key is known. An unknown
  // key is still refused at the end of the chain.
  const std::optional<std::size_t> number = number_of(value);
  if (!number) return false;
  if (key == "part") {
    event.part = static_cast<int>(*number);
  } else if (key == "chunk") {
    event.chunk = static_cast<int>(*number);
  } else if (key == "takes") {
    event.takes = *number;
  } else if (key == "cut-to") {
    // Held as an optional, because cut-to=0 is a real request to empty the file and must differ
    // from no cut at all. The same goes for "takes".
    event.cut_to = *number;
  } else if (key == "signal") {
    event.signal = static_cast<int>(*number);
  } else {
    return false;
  }
  return true;
}

// "event OPERATION key=value ...".
bool read_event(const std::vector<std::string>& words, Layout& layout) {
  // Relies on read_line having checked that there are at least two words.
  const std::optional<Operation> operation = value_of(operation_words, words[1]);
  if (!operation) return false;
  Event event;
  event.operation = *operation;
  for (std::size_t k = 2; k < words.size(); ++k) {
    if (!read_event_word(words[k], event)) return false;
  }
  // Added only once every word has been read, at the end of the list, so events keep the order of
  // their lines.
  layout.events.push_back(event);
  return true;
}

// A folder's components, "/" between them; "-" alone is the root.
std::optional<std::vector<std::string>> components_of(const std::string& text) {
  // Returns the components separately, unlike decoded_path, which joins them again. An empty list
  // is the root, so the empty optional is left to mean text that cannot be decoded. A slash at the
  // end adds nothing: "A/" gives the single component A.
  std::vector<std::string> components;
  if (text == "-") return components;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, '/');) {
    const std::optional<std::string> decoded = percent_decoded(part);
    if (!decoded) return std::nullopt;
    components.push_back(*decoded);
  }
  return components;
}

// Writes "-" for the root, as components_of reads it. An empty component is encoded as "-" too, so
// text is no longer empty after the first one and the slashes come out right.
std::string components_text(const std::vector<std::string>& components) {
  if (components.empty()) return "-";
  std::string text;
  for (const std::string& part : components) {
    text += (text.empty() ? "" : "/") + percent_encoded(part);
  }
  return text;
}

// Upper case alone is accepted in a layout. The letter becomes the key into the drives, so each
// drive has a single spelling there.
bool is_drive_letter(const std::string& word) {
  return word.size() == 1 && word[0] >= 'A' && word[0] <= 'Z';
}

// The lines of the host, its drives and code page, the refused write, the
// key read and the umask; false for a line none of them is.
std::optional<bool> read_host_line(const std::vector<std::string>& words, Layout& layout) {
  // The result has three states: true for a line that was read, false for one of these lines with
  // a bad value, and an empty optional for a line that is none of them. The caller has to test
  // whether there is a value, not whether it is true.
  const std::string& key = words[0];
  if (key == "host" && words.size() == 2) {
    if (words[1] != "linux" && words[1] != "windows") return false;
    layout.host = words[1] == "windows" ? Host::on_windows : Host::on_linux;
    return true;
  }
  if (key == "working-drive" && words.size() == 2) {
    if (words[1] == "none") {
      // The null character stands for a working directory that is on no drive; layout_description
      // turns it back into "none".
      layout.working_drive = '\0';
      return true;
    }
    if (!is_drive_letter(words[1])) return false;
    layout.working_drive = words[1][0];
    return true;
  }
  if (key == "drive" && (words.size() == 2 || words.size() == 3)) {
    if (!is_drive_letter(words[1])) return false;
    // A drive without a folder gets an empty list, its root, the same as "-". A second line for
    // the same drive replaces the first.
    const std::optional<std::vector<std::string>> current =
        words.size() == 3 ? components_of(words[2]) : std::vector<std::string>();
    if (!current) return false;
    layout.drives[words[1][0]] = *current;
    return true;
  }
  if ((key == "code-page" || key == "refused-write") && words.size() == 2) {
    // Both settings are plain counts or numbers and share the check. A refused-write of 0 means
    // that no write is refused, as layout_description treats it.
    const std::optional<std::size_t> number = number_of(words[1]);
    if (!number) return false;
    (key == "code-page" ? layout.code_page : layout.refused_write) = static_cast<int>(*number);
    return true;
  }
  if (key == "key-read" && words.size() == 2) {
    if (words[1] != "fails") return false;
    return layout.key_read_fails = true;
  }
  if (key == "umask" && words.size() == 2) {
    // At most four octal digits, so stoul can neither throw nor overflow; the largest mask is
    // 7777. The digits are read in base 8: "027" gives 23. The field stays empty without such a
    // line, which differs from a mask of 0.
    if (words[1].empty() || words[1].size() > 4 ||
        words[1].find_first_not_of("01234567") != std::string::npos) {
      return false;
    }
    layout.umask = static_cast<unsigned>(std::stoul(words[1], nullptr, 8));
    return true;
  }
  return std::nullopt;
}

// One line of a layout into the layout; false when it cannot be read.
bool read_line(const std::vector<std::string>& words, Layout& layout) {
  // There is a first word because layout_from_text skips blank lines.
  const std::string& key = words[0];
  // The condition holds for a refused line as well, since the optional then contains false. That
  // ends the reading here, so a bad host line is not tried as something else.
  if (const std::optional<bool> read = read_host_line(words, layout)) return *read;
  if (key == "event" && words.size() >= 2) return read_event(words, layout);
  if (key == "working-directory" && words.size() == 2) {
    const std::optional<std::vector<std::string>> components = components_of(words[1]);
    // Assigned only if the text could be decoded, so a refused line leaves the field as it was.
    // The command below is handled in the same way.
    if (components) layout.working_directory = *components;
    return components.has_value();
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
    // "refuses" belongs to the console alone; "names refuses" falls to the next check and is
    // refused.
    if (key == "console" && words[1] == "refuses") return layout.console_refuses = true;
    if (words[1] != "utf-8") return false;
    (key == "console" ? layout.console_utf8 : layout.names_utf8) = true;
    return true;
  }
  if ((key == "typed-at-prompt" || key == "key") && words.size() == 2) {
    const std::optional<std::string> typed = percent_decoded(words[1]);
    if (!typed) return false;
    // Every "key" line adds one more key, in order, while a second "typed-at-prompt" replaces the
    // first.
    if (key == "key") {
      layout.keys_at_wait.push_back(*typed);
    } else {
      layout.typed_at_prompt = *typed;
    }
    return true;
  }
  // From here on the line has to be an entry, and its second word is a path. A line with an
  // unknown first word also comes this far and is refused by the last else, as is a known one with
  // the wrong number of words.
  if (words.size() < 2) return false;
  const std::optional<std::string> path = decoded_path(words[1]);
  if (!path) return false;
  Entry entry;
  if (key == "directory" && words.size() == 2) {
    entry.kind = Kind::directory;
  } else if (key == "device" && words.size() == 2) {
    entry.kind = Kind::device;
  } else if (key == "link" && words.size() == 3) {
    const std::optional<std::string> target = decoded_path(words[2]);
    if (!target) return false;
    entry.kind = Kind::link;
    entry.link_to = *target;
  } else if (key == "file" && words.size() >= 4) {
    // Length and seed are separate words here and both are required, unlike the comma form of an
    // event.
    const std::optional<std::size_t> length = number_of(words[2]);
    const std::optional<std::size_t> seed = number_of(words[3]);
    if (!length || !seed) return false;
    entry.bytes = pattern(*length, static_cast<unsigned>(*seed));
    entry.room = entry.bytes.size();
    for (std::size_t k = 4; k < words.size(); ++k) {
      if (words[k] == "read-only") {
        entry.read_only = true;
      } else if (words[k] == "hidden") {
        entry.hidden = true;
      } else if (words[k] == "held") {
        entry.held = true;
      } else {
        return false;
      }
    }
  } else {
    return false;
  }
  // Reached only when the whole line was good. Entries are keyed by decoded path, so a second line
  // for the same path replaces the first, whatever its kind.
  layout.entries[*path] = entry;
  return true;
}

// The permission bits of a file the run created, where a umask was given.
std::string mode_text(const Entry& entry) {
  // Octal without a leading zero, so 0644 reads " mode=644". The blank in front lets entry_text
  // append the result as it is, and a file without a recorded mode adds nothing.
  if (!entry.mode) return "";
  std::ostringstream out;
  out << " mode=" << std::oct << *entry.mode;
  return out.str();
}

// Shared by the description of a layout and the text of an outcome. Files are told by length and
// hash and links with an arrow, forms that read_line does not accept, so a description holding
// them cannot be fed back as a layout.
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
         (entry.held ? " held" : "") + mode_text(entry);
}

// An event as the layout's line gives it; the bytes another program adds or
// puts are told by their length.
std::string event_text(const Event& event) {
  // The part and chunk are written even where the line did not give them, so the numbers the event
  // really carries can be seen.
  std::ostringstream out;
  out << "event " << word_of(operation_words, event.operation) << " part=" << event.part
      << " chunk=" << event.chunk;
  if (event.fault) out << " fault=" << word_of(fault_words, *event.fault);
  // Tests whether the optional has a value, not what it is, so takes=0 and, two lines on, cut-to=0
  // are still shown.
  if (event.takes) out << " takes=" << *event.takes;
  if (!event.grows_by.empty()) out << " grows-by=" << event.grows_by.size() << ",?";
  if (event.cut_to) out << " cut-to=" << *event.cut_to;
  if (event.puts) out << " puts=" << put_entry_text(event.appears);
  // The entry has no mark of its own for being set. It is shown as "appears" just for the
  // operation that uses it, and left out when it was already written as "puts".
  if (!event.puts && event.operation == Operation::joined_appears) {
    out << " appears=" << put_entry_text(event.appears);
  }
  if (event.removes) out << " removes";
  if (event.grants) out << " grants=" << word_of(access_words, *event.grants);
  if (event.signal != 0) out << " signal=" << event.signal;
  return out.str();
}

}  // namespace

// percent_encoded leaves slashes alone, so going component by component makes a difference where
// one is empty: "A//B" becomes "A/-/B" and an empty path "-".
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

// Bytes that can be worked out again from length and seed, so tests need no stored files. The
// first byte is seed * 13 modulo 256. Without i / 251 the sequence would repeat every 256 bytes,
// and as 16384 is a multiple of 256, a chunk skipped or copied twice could go unseen. With it the
// repeat comes after 251 * 256 = 64256 bytes. For seed 1, byte 251 is (1757 + 13 + 1) % 256 = 235.
std::string pattern(std::size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>((i * 7 + seed * 13U + i / 251) % 256);
  }
  return bytes;
}

// The result is one word without blanks, as words_of needs: bytes from 0x21 to 0x7E stay, except
// the percent sign, and the rest become %XX. "A B%" gives "A%20B%25". Empty input gives "-", or
// the word would vanish from its line.
std::string percent_encoded(const std::string& bytes) {
  if (bytes.empty()) return "-";
  std::string text;
  for (const char c : bytes) {
    // Without the cast a byte such as 0x83 could be negative, and the shift below would index
    // outside the digits.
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

// A "-" is special only as the entire text; "a-b" keeps its dash, and a lone dash is written %2D.
// An empty optional means a broken escape, not an empty result.
std::optional<std::string> percent_decoded(const std::string& text) {
  if (text == "-") return std::string();
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      bytes += text[at];
      continue;
    }
    // Two digits must follow: in "%41" at + 2 is 2 and the size 3, which passes, while "%4" is
    // refused.
    if (at + 2 >= text.size()) return std::nullopt;
    const std::string digits = text.substr(at + 1, 2);
    // Checked before stoi, which would accept a blank or a sign in front of a digit and throw
    // where it finds none.
    if (digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
      return std::nullopt;
    }
    bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
    at += 2;
  }
  return bytes;
}

// Applies the lines in order to a default layout and gives up at the first that cannot be read, so
// the caller gets a complete layout or nothing. Blank lines are skipped, and an empty text is a
// valid layout with the defaults.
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

// Meant for reading, for instance beside a failed comparison. The Windows settings are written for
// that host only, and other settings that were not made are left out, so the text stays short.
std::string layout_description(const Layout& layout) {
  std::string text;
  if (layout.host == Host::on_windows) {
    text += "host windows\ncode-page " + std::to_string(layout.code_page) + "\nworking-drive " +
            (layout.working_drive == '\0' ? std::string("none")
                                          : std::string(1, layout.working_drive)) +
            "\n";
    for (const auto& [drive, current] : layout.drives) {
      text += "drive " + std::string(1, drive) + " " + components_text(current) + "\n";
    }
  }
  text += "working-directory " + components_text(layout.working_directory);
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
  if (layout.refused_write != 0)
    text += "refused-write " + std::to_string(layout.refused_write) + "\n";
  if (layout.key_read_fails) text += "key-read fails\n";
  // Asks whether a umask was given, so a mask of 0 is written as "umask 0".
  if (layout.umask) {
    std::ostringstream mask;
    mask << std::oct << *layout.umask;
    text += "umask " + mask.str() + "\n";
  }
  for (const auto& [path, entry] : layout.entries) text += entry_text(path, entry) + "\n";
  for (const Event& event : layout.events) text += event_text(event) + "\n";
  return text;
}

// One item a line in a fixed order, so two outcomes can be compared as text. The console is
// percent-encoded to stay on its own line, with each line end shown as %0D%0A. An error without a
// place is written "at ?".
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
    // Paired with the encoded name so the sort goes by name; sorting the lines themselves would
    // group them by kind, "device" before "file". Encoding changes the order as well: a byte 0x83
    // becomes "%83" and comes before the letters instead of after them.
    lines.emplace_back(percent_encoded_path(path), entry_text(path, entry));
  }
  std::sort(lines.begin(), lines.end());
  for (const auto& line : lines) text += line.second + "\n";
  return text;
}

}  // namespace seamvol_model
