#include "simulation.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "failure/message_table.hpp"
#include "program/program.hpp"
#include "simulated_host.hpp"

namespace {

// Whether the program's transfer buffer (its one array of a chunk's bytes)
// is to find no memory in this run.
bool buffer_memory_runs_out = false;
constexpr std::size_t chunk_bytes = 16384;

}  // namespace

// Arrays are allocated through these, so that the run's transfer buffer can
// find no memory: nothing else of a run asks for an array of a chunk's bytes.
void* operator new[](std::size_t size) {
  if (size == chunk_bytes && std::exchange(buffer_memory_runs_out, false)) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace seamvol::simulation {

namespace {

using seamvol_model::Entry;
using seamvol_model::Event;
using seamvol_model::Fault;
using seamvol_model::Kind;
using seamvol_model::Layout;
using seamvol_model::Operation;
using seamvol_model::Outcome;

Entry entry_of_kind(Kind kind) {
  Entry entry;
  entry.kind = kind;
  return entry;
}

// Reads the input as choices; past its end every choice is the first.
class Choices {
 public:
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <typename T, std::size_t N>
  const T& one_of(const std::array<T, N>& options) {
    return options[byte() % N];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Lengths around the header, the chunk and its end probe.
constexpr std::array<std::size_t, 16> part_lengths{
    0, 1, 31, 32, 33, 100, 16383, 16384, 16385, 16416, 16417, 32768, 32800, 40000, 49153, 2};
constexpr std::array<std::string_view, 3> part_spellings{"DEMO.KR", "demo.kr", "Demo.Kr"};

// A command text and the folder its parts stand in, below the working
// directory; a folder is laid out unless the command is to miss it.
struct Command {
  std::string text;
  std::string folder;
  bool folder_there = true;
};

// The folder lengths where "Now processing", the finish, the refusal and the
// missing first part each meet column 80, just fit, or pass it by one; and
// where the full name reaches 129 characters.
constexpr std::array<std::size_t, 16> folder_lengths{34, 35, 44, 45, 50,  51,  52,  56,
                                                     57, 58, 75, 76, 100, 116, 117, 118};

// Characters of more than one byte: one that takes a column, a wide one, and
// a letter with a combining mark.
constexpr std::array<std::string_view, 3> utf8_characters{"\xC3\xA9", "\xE3\x83\x87", "e\xCC\x81"};

// A long folder: all of one letter, whose 8.3 form is what the full name's
// limit counts, or with two dots and no 8.3 form, which counts whole. Some
// have a character of more than one byte where the name meets column 80 on
// the screen, or near their end.
std::string long_folder(Choices& choices) {
  const std::size_t length = choices.one_of(folder_lengths);
  const std::uint8_t form = choices.byte();
  std::string folder =
      form % 2 == 0 ? std::string(length, 'f') : std::string(length - 4, 'f') + ".d.d";
  if ((form >> 1U) % 4 == 3) {
    const std::size_t near_80 = 77 + (form >> 3U) % 4;
    const std::size_t at = near_80 < length - 4 ? near_80 : length - 5 - (form >> 3U) % 2;
    folder.insert(at, choices.one_of(utf8_characters));
  }
  return folder;
}

Command command_of(Choices& choices) {
  static const std::array<Command, 9> joining{{
      {"DEMO", ""},
      {"demo", ""},
      {"DEMO.KR1", ""},
      {"demo.txt", ""},
      {"  DEMO  ", ""},
      {"DEMO.KRZ", ""},
      {"./demo.kr1", ""},
      {"Demo.Kr1", ""},
      {"demo.krz", ""},
  }};
  static const std::array<Command, 19> other{{
      {"sub/../demo", ""},
      {"C:demo", ""},
      {"Q:demo", ""},
      {"\\WORK\\demo", ""},
      {"c:\\work\\DEMO", ""},
      {"de*o", ""},
      {"su*/demo", "sub"},
      {"de\tmo", ""},
      {".KR1", ""},
      {"ABCDEFGHI", ""},
      {"sub/demo", "sub", false},
      {"Photos 2023.05.01/demo", "Photos 2023.05.01"},
      {"a+b [1]\\Demo.kr1", "a+b [1]"},
      {"Missing.Old.Folder/demo", "Missing.Old.Folder", false},
      {"--help", ""},
      {"sub/demo", "sub"},
      {"a/b/c/demo", "a/b/c"},
      {"Donn\xC3\xA9"
       "es\\demo",
       "Donn\xC3\xA9"
       "es"},
      {"../WORK/demo", ""},
  }};
  const std::uint8_t pick = choices.byte();
  if (pick % 4 == 0) return other[(pick / 4U) % other.size()];
  if (pick % 4 == 1) {
    const std::string folder = long_folder(choices);
    return {folder + (pick % 8 == 1 ? "\\demo" : "/DEMO.kr1"), folder};
  }
  return joining[(pick / 4U) % joining.size()];
}

std::optional<Fault> fault_of(Choices& choices) {
  return static_cast<Fault>(choices.byte() % (static_cast<int>(Fault::other) + 1));
}

void lay_out_parts(Choices& choices, Layout& layout, const std::string& folder) {
  const int count = choices.byte() % 13;
  for (int number = 1; number <= count; ++number) {
    const std::string name = std::string(choices.one_of(part_spellings)) + std::to_string(number);
    const std::size_t length = choices.one_of(part_lengths);
    const std::uint8_t marks = choices.byte();
    Entry entry;
    entry.bytes = seamvol_model::pattern(length, static_cast<unsigned>(number));
    // Most parts are plain files, so that most runs join far.
    if ((marks & 7U) == 7U) {
      switch ((marks >> 3U) % 5U) {
        case 0:
          entry.read_only = true;
          break;
        case 1:
          entry.hidden = true;
          break;
        case 2:
          entry = entry_of_kind(Kind::directory);
          break;
        case 3:
          entry = entry_of_kind(Kind::device);
          break;
        default:
          entry.held = true;
          break;
      }
    }
    entry.room = entry.bytes.size();
    layout.entries[folder + "/" + name] = entry;
  }
}

void lay_out_joined_file(Choices& choices, Layout& layout, const std::string& folder) {
  Entry entry;
  std::string name = "DEMO.KRZ";
  // Mostly nothing, so that most runs go on to the parts.
  switch (choices.byte() % 20) {
    case 12:
    case 19:
      break;
    case 13:
      entry.bytes = "an earlier join";
      break;
    case 14:
      entry.read_only = true;
      break;
    case 15:
      entry.hidden = true;
      break;
    case 16:
      entry.held = true;
      break;
    case 17:
      name = "demo.krz";
      break;
    case 18:
      name = "demo.krz";
      entry.bytes = "another's";
      break;
    default:
      return;
  }
  entry.room = entry.bytes.size();
  layout.entries[folder + "/" + name] = entry;
}

bool changes_a_copy(Operation operation) {
  return operation == Operation::header_read || operation == Operation::chunk_read ||
         operation == Operation::end_probe || operation == Operation::length_query ||
         operation == Operation::chunk_write;
}

Event event_of(Choices& choices) {
  constexpr std::array operations{
      Operation::header_read,   Operation::chunk_read,    Operation::chunk_read,
      Operation::chunk_read,    Operation::end_probe,     Operation::length_query,
      Operation::chunk_write,   Operation::chunk_write,   Operation::open,
      Operation::create,        Operation::joined_create, Operation::deletion,
      Operation::part_close,    Operation::joined_close,  Operation::listing,
      Operation::joined_appears};
  Event event;
  event.operation = choices.one_of(operations);
  const bool named = event.operation == Operation::open || event.operation == Operation::create ||
                     event.operation == Operation::deletion;
  event.part = named ? choices.byte() % 10 : 1 + choices.byte() % 9;
  event.chunk = 1 + choices.byte() % 4;
  const std::uint8_t what = choices.byte();
  if (event.operation == Operation::listing) event.part = 1 + what % 4;
  // There is one joined file, whichever part is being copied when it closes.
  if (event.operation == Operation::joined_close) event.part = 0;
  if (event.operation == Operation::joined_appears) {
    event.part = 0;
    if (what % 3 == 1) event.appears.bytes = "put there";
    if (what % 3 == 2) {
      event.appears.kind = Kind::link;
      event.appears.link_to = "ELSEWHERE/TARGET";
    }
  } else if (event.operation == Operation::chunk_read && what % 3 == 1) {
    constexpr std::array<std::size_t, 4> growths{1, 31, 100, 16385};
    event.grows_by = seamvol_model::pattern(choices.one_of(growths), 99);
  } else if (event.operation == Operation::chunk_read && what % 3 == 2) {
    constexpr std::array<std::size_t, 5> cuts{0, 31, 32, 16384, 16400};
    event.cut_to = choices.one_of(cuts);
  } else if (event.operation == Operation::chunk_write && what % 2 == 1) {
    constexpr std::array<std::size_t, 4> taken{0, 1, 100, 16383};
    const std::uint8_t choice = choices.byte();
    event.takes = taken[choice % taken.size()];
    // The write of the rest meets an input/output error, as a FUSE file
    // system answers where a local one finds no room.
    if (choice / taken.size() % 2 == 1) event.fault = Fault::data_error;
  } else {
    event.fault = fault_of(choices);
  }
  return event;
}

bool names_a_file(Operation operation) {
  return operation == Operation::open || operation == Operation::create ||
         operation == Operation::deletion || operation == Operation::status_query ||
         operation == Operation::probe_length || operation == Operation::created_status ||
         operation == Operation::probe_close;
}

// What another program does right after an operation, at the name of the
// file it works on: appends, cuts, renames a file over it or removes it.
void change_of(Choices& choices, Event& event, std::uint8_t what) {
  constexpr std::array<std::size_t, 4> growths{1, 31, 100, 16385};
  constexpr std::array<std::size_t, 5> cuts{0, 31, 32, 16384, 16400};
  switch (what % 4) {
    case 0:
      event.grows_by = seamvol_model::pattern(choices.one_of(growths), 98);
      break;
    case 1:
      event.cut_to = choices.one_of(cuts);
      break;
    case 2:
      event.puts = true;
      if ((what >> 2U) % 3 == 1) event.appears.bytes = "renamed over";
      if ((what >> 2U) % 3 == 2) {
        event.appears.kind = Kind::link;
        event.appears.link_to = "ELSEWHERE/TARGET";
      }
      break;
    default:
      event.removes = true;
      break;
  }
}

// The events of the operations and answers the first schedule does not
// know: the looks, the probe's length, a created file's status, the closes
// before a read, the buffer's memory; changes after any operation; signals;
// what the other modes get after a refused open.
Event later_event_of(Choices& choices) {
  constexpr std::array operations{
      Operation::header_read,  Operation::chunk_read,    Operation::end_probe,
      Operation::length_query, Operation::chunk_write,   Operation::open,
      Operation::create,       Operation::joined_create, Operation::deletion,
      Operation::part_close,   Operation::joined_close,  Operation::listing,
      Operation::status_query, Operation::probe_length,  Operation::created_status,
      Operation::probe_close,  Operation::refusal_close, Operation::buffer_memory};
  Event event;
  event.operation = choices.one_of(operations);
  event.part = names_a_file(event.operation) ? choices.byte() % 10 : 1 + choices.byte() % 9;
  event.chunk = 1 + choices.byte() % 4;
  const std::uint8_t what = choices.byte();
  if (event.operation == Operation::listing) event.part = 1 + what % 4;
  const bool joined = event.operation == Operation::joined_close ||
                      event.operation == Operation::joined_create ||
                      event.operation == Operation::refusal_close;
  if (joined) event.part = 0;
  if (event.operation == Operation::buffer_memory) {
    event.part = 1;
    event.fault = Fault::no_memory;
    return event;
  }
  constexpr std::array signals{2, 15, 1};
  switch (what % 8) {
    case 5:
    case 6:
      change_of(choices, event, what >> 3U);
      break;
    case 7:
      event.signal = choices.one_of(signals);
      break;
    default:
      event.fault = fault_of(choices);
      break;
  }
  constexpr std::array grants{seamvol_model::Access::writing, seamvol_model::Access::reading,
                              seamvol_model::Access::none};
  if (event.operation == Operation::open && (what >> 3U) % 4 != 0) {
    event.grants = grants[(what >> 3U) % 4 - 1];
  }
  return event;
}

// The part whose copy an event disturbs, or none.
std::optional<int> copy_disturbed(const Event& event) {
  if (!changes_a_copy(event.operation)) return std::nullopt;
  return event.part;
}

// Whether the joined file's close is refused once another program has
// taken its name: which of the two the run meets first is not settled.
bool moved_and_refused(const Event& moved, const Event& refused) {
  const bool at_the_name =
      moved.operation == Operation::joined_create || moved.operation == Operation::chunk_write;
  return at_the_name && (moved.puts || moved.removes) &&
         refused.operation == Operation::joined_close && refused.fault;
}

bool is_status(Operation operation) {
  return operation == Operation::created_status || operation == Operation::probe_length;
}

// Whether a file whose status failed as it was created is closed once more
// at the end: whether that close can still fail is not settled.
bool closed_after_its_status(const Event& status, const Event& close) {
  if (!is_status(status.operation) || !status.fault) return false;
  return (status.part == 0 && close.operation == Operation::joined_close) ||
         (status.part == close.part && close.operation == Operation::probe_close);
}

// Whether a file whose status failed as it was created has its name changed
// by another program: whether its close then checks the name is not settled.
bool renamed_after_its_status(const Event& status, const Event& change) {
  if (!is_status(status.operation) || !status.fault) return false;
  return is_change(change) && change.part == status.part &&
         (change.operation == Operation::joined_create || change.operation == Operation::create);
}

// Whether the event may join the schedule: no case whose outcome is not
// settled is laid out.
bool may_lay_out(const Event& event, const Layout& layout) {
  const Operation operation = event.operation;
  const bool change = is_change(event);
  // Another holder of the file refuses the mode granted as well, for sharing.
  const bool held = std::any_of(layout.entries.begin(), layout.entries.end(), [&](auto& entry) {
    return part_of(entry.first) == event.part && entry.second.held;
  });
  // Nor is which a deletion meets first: a file got content, or another
  // program's hold on it.
  const bool changed_after_length = operation == Operation::probe_length && change;
  if ((event.grants || changed_after_length) && held) return false;
  // A look that finds a folder or a link ends the probe there, before any
  // change after the look could meet an open.
  const bool no_file = std::any_of(layout.entries.begin(), layout.entries.end(), [&](auto& entry) {
    const Kind kind = entry.second.kind;
    return part_of(entry.first) == event.part && kind != Kind::file && kind != Kind::device;
  });
  if (event.operation == Operation::status_query && no_file) return false;
  // A name another program fills after the look, whose open is refused too.
  const bool opens = std::any_of(layout.events.begin(), layout.events.end(), [&](auto& e) {
    const bool puts_after_look = e.operation == Operation::status_query && e.puts;
    return e.part == event.part &&
           (puts_after_look ? operation == Operation::open
                            : e.operation == Operation::open &&
                                  operation == Operation::status_query && event.puts);
  });
  if (opens) return false;
  const bool closes = operation == Operation::joined_close || operation == Operation::part_close ||
                      operation == Operation::probe_close || operation == Operation::refusal_close;
  if (change && (closes || operation == Operation::listing)) return false;
  // The status of a file open on a host refuses neither for access nor for
  // sharing. Where that status finds no file, or a write-protected medium,
  // and where a look finds no folder, what follows is not settled.
  const bool refused_so =
      event.fault == Fault::access_refused || event.fault == Fault::sharing_violation ||
      event.fault == Fault::file_not_found || event.fault == Fault::write_protected;
  if (operation == Operation::probe_length && refused_so) return false;
  if (operation == Operation::status_query && event.fault == Fault::path_not_found) return false;
  // Nor is which spelling a look answered missing leaves the probe (on a
  // host that folds case, none), nor what a second look at a name that met
  // an event meets.
  const bool answered_missing =
      operation == Operation::status_query && event.fault == Fault::file_not_found;
  const bool looked_again = operation == Operation::status_query &&
                            std::any_of(layout.events.begin(), layout.events.end(), [&](auto& e) {
                              return e.operation == operation && e.part == event.part;
                            });
  if (answered_missing || looked_again) return false;
  // Nor whether a signal at the open's status comes before what another
  // program does right after the open.
  const bool signal_at_status =
      std::any_of(layout.events.begin(), layout.events.end(), [&](auto& e) {
        const bool changes = is_change(e);
        return e.part == event.part &&
               ((e.operation == Operation::open && changes &&
                 operation == Operation::probe_length && event.signal != 0) ||
                (e.operation == Operation::probe_length && e.signal != 0 &&
                 operation == Operation::open && change));
      });
  if (signal_at_status) return false;
  if (operation == Operation::status_query && event.signal != 0) return false;
  if (operation == Operation::created_status && event.fault == Fault::file_not_found) {
    return false;
  }
  return true;
}

// Adds events to the schedule, at most two on the copy of any one part.
void add_events(Choices& choices, Layout& layout, int count, Event (*make)(Choices&)) {
  for (int n = 0; n < count; ++n) {
    const Event event = make(choices);
    if (!may_lay_out(event, layout)) continue;
    if (const std::optional<int> part = copy_disturbed(event)) {
      const auto on_copy = std::count_if(layout.events.begin(), layout.events.end(),
                                         [&](const Event& e) { return copy_disturbed(e) == part; });
      if (on_copy >= 2) continue;
    }
    // Only the first change aimed at one operation applies, and a name may
    // be looked at more than once: two changes at one operation are not laid
    // out.
    const bool changes = is_change(event);
    const bool unsettled =
        std::any_of(layout.events.begin(), layout.events.end(), [&](const Event& e) {
          const bool same_operation = e.operation == event.operation && e.part == event.part;
          return (changes && is_change(e) && same_operation) || moved_and_refused(e, event) ||
                 moved_and_refused(event, e) || closed_after_its_status(e, event) ||
                 closed_after_its_status(event, e) || renamed_after_its_status(e, event) ||
                 renamed_after_its_status(event, e);
        });
    if (unsettled) continue;
    layout.events.push_back(event);
  }
}

void schedule_events(Choices& choices, Layout& layout) {
  add_events(choices, layout, choices.byte() % 4, event_of);
}

// Keys of one byte, of an escape sequence and of a character of several
// bytes, typed at a key pause; chosen last, so that a stored finding made
// before keys were typed still lays out the run it found.
void type_keys(Choices& choices, Layout& layout) {
  constexpr std::array<std::string_view, 6> keys{"x",        "\x1b[A",   "\x1bOP",
                                                 "\x1b[15~", "\xc3\xa9", "\x03"};
  const std::uint8_t typed = choices.byte();
  if ((typed & 1U) != 0) layout.typed_at_prompt = "typed";
  for (unsigned count = (typed >> 1U) % 4U; count > 0; --count) {
    layout.keys_at_wait.emplace_back(choices.one_of(keys));
  }
}

// Working directories: the usual one, in other cases, a deep one, and ones
// with blanks and characters of more than one byte.
const std::array<std::vector<std::string>, 8> working_directories{{
    {"WORK"},
    {"work"},
    {"Work"},
    {"home", "user", "Projects", "2024", "seamvol"},
    {"My Files", "Join here"},
    {"Donn\xC3\xA9"
     "es",
     "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"WORK", "ABCDEFGH.IJK", "a much longer folder name than any 8.3 one"},
    {"x"},
}};

// The path of an entry laid out below WORK, moved to the working directory
// and with the command's folder spelt on the host as it is chosen.
std::string moved_path(const std::string& path, const std::string& working,
                       const std::string& typed_folder, const std::string& host_folder) {
  std::string rest = path.substr(std::string_view("WORK").size());
  const std::string below = "/" + typed_folder;
  if (!typed_folder.empty() && (rest == below || rest.starts_with(below + "/"))) {
    rest = "/" + host_folder + rest.substr(typed_folder.size() + 1);
  }
  return working + rest;
}

// The folder as the host spells it: as typed, upper-cased, or in a case of
// its own; chosen last, so that a stored finding keeps the run it found.
std::string host_spelling(std::uint8_t choice, const std::string& folder) {
  std::string spelt = folder;
  for (std::size_t at = 0; at < spelt.size(); ++at) {
    const char c = spelt[at];
    const bool upper = choice % 3 == 1 || (choice % 3 == 2 && at % 2 == 0);
    if (choice % 3 != 0) spelt[at] = upper ? platform::ascii_upper(c) : c;
  }
  return spelt;
}

void move_to_working_directory(Choices& choices, Layout& layout, const std::string& folder) {
  const std::uint8_t pick = choices.byte();
  layout.working_directory = working_directories[pick % working_directories.size()];
  // Only a plain folder of a few letters is spelt otherwise on the host.
  const bool plain = !folder.empty() && folder.size() < 8 &&
                     std::all_of(folder.begin(), folder.end(), [](char c) { return c >= 'a'; });
  const std::string host_folder = plain ? host_spelling(pick >> 3U, folder) : folder;
  std::string working;
  for (const std::string& component : layout.working_directory) {
    working += (working.empty() ? "" : "/") + component;
  }
  std::map<std::string, Entry> moved;
  for (auto& [path, entry] : layout.entries) {
    moved.emplace(moved_path(path, working, folder, host_folder), std::move(entry));
  }
  layout.entries = std::move(moved);
}

// The console refuses one write, the key read fails, files are created
// under a umask: chosen after everything else.
void disturb_the_run(Choices& choices, Layout& layout) {
  const std::uint8_t pick = choices.byte();
  if (pick % 8 == 1) layout.refused_write = 1 + (pick >> 3U) % 6;
  if (pick % 8 == 2) layout.key_read_fails = true;
  constexpr std::array<unsigned, 4> masks{022, 077, 0222, 0277};
  if (pick % 8 == 3) layout.umask = masks[(pick >> 3U) % masks.size()];
  // A created file whose status fails keeps the mode the mask gave it,
  // without the owner's write: what it should be left with is not settled.
  // The probe's status of its own file is such a status too.
  const bool status_fails = std::any_of(layout.events.begin(), layout.events.end(),
                                        [](auto& e) { return is_status(e.operation) && e.fault; });
  if (status_fails && layout.umask && (*layout.umask & 0200U) != 0) layout.umask.reset();
}

// A part's name made a link: to the part moved elsewhere, to nothing, or
// to the joined file's name beside it.
void link_a_part(Choices& choices, Layout& layout) {
  const std::uint8_t pick = choices.byte();
  const int part = 1 + (pick >> 3U) % 3;
  const auto found = std::find_if(layout.entries.begin(), layout.entries.end(),
                                  [&](auto& entry) { return part_of(entry.first) == part; });
  const unsigned kind = pick % 8U;
  if (kind == 0 || kind > 3 || found == layout.entries.end()) return;
  // Whether a link that leads nowhere (the joined file's name, too, before
  // it is made) stands at its name for the look, or the folder is listed
  // for it, is not settled: no listing fails with one, and nothing is put at
  // its name after the look.
  const bool unsettled = std::any_of(layout.events.begin(), layout.events.end(), [&](auto& e) {
    return (e.operation == Operation::listing && e.fault) ||
           (e.operation == Operation::status_query && e.part == part);
  });
  if (kind >= 2 && unsettled) return;
  const std::string name = found->first;
  Entry link;
  link.kind = Kind::link;
  if (kind == 1) {
    link.link_to = "ELSEWHERE/PART" + std::to_string(part);
    layout.entries["ELSEWHERE"] = entry_of_kind(Kind::directory);
    layout.entries[link.link_to] = found->second;
  } else if (kind == 2) {
    link.link_to = "ELSEWHERE/NOTHING";
  } else {
    link.link_to = name.substr(0, name.find_last_of('/') + 1) + "DEMO.KRZ";
  }
  layout.entries[name] = link;
}

// The names Windows keeps for its devices.
constexpr std::array<std::string_view, 24> windows_devices{
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2",
    "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",    "COM9", "LPT1",
    "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7",    "LPT8", "LPT9"};

// A run on Windows: a device's name, alone, with an extension, with blanks
// or in a folder; or a name of characters of two bytes in code page 932,
// whose second byte is a backslash or a letter, with its parts beside it.
void run_on_windows(Choices& choices, Layout& layout) {
  struct WindowsCommand {
    std::string_view text;
    // The base of the parts laid out for it, or none.
    std::string_view parts;
    bool double_byte = false;
  };
  static const std::array<WindowsCommand, 12> commands{{
      {"CON", ""},
      {"nul.txt", ""},
      {"sub\\PRN", ""},
      {"COM1.KR1", ""},
      {"LPT1 ", ""},
      {"aux.demo", ""},
      {"Com9", ""},
      {"\x83\x5C"
       "DEMO",
       "\x83\x5C"
       "DEMO",
       true},
      {"\x82\xA0"
       "demo",
       "\x82\xA0"
       "DEMO",
       true},
      {"\x83\x5C\x83\x41.KR1", "\x83\x5C\x83\x41", true},
      {"\x83\x5C"
       "ab\x83\x5C"
       "cd",
       "\x83\x5C"
       "AB\x83\x5C"
       "CD",
       true},
      {"\x95\x5C", "\x95\x5C", true},
  }};
  const std::uint8_t pick = choices.byte();
  if (pick % 8 != 1) return;
  const WindowsCommand& command = commands[(pick >> 3U) % commands.size()];
  layout.host = seamvol_model::Host::on_windows;
  layout.code_page = command.double_byte ? 932 : 850;
  layout.command = command.text;
  layout.names_utf8 = false;
  layout.console_utf8 = false;
  layout.umask.reset();
  // The host itself matches names without regard to case, and lists none.
  std::erase_if(layout.events,
                [](const Event& event) { return event.operation == Operation::listing; });
  if (command.parts.empty()) return;
  std::string working;
  for (const std::string& component : layout.working_directory) {
    working += (working.empty() ? "" : "/") + component;
  }
  std::erase_if(layout.entries, [](const auto& entry) { return part_of(entry.first) >= 0; });
  for (int number = 1; number <= 2; ++number) {
    Entry part;
    part.bytes = seamvol_model::pattern(100, static_cast<unsigned>(number));
    part.room = part.bytes.size();
    layout.entries[working + "/" + std::string(command.parts) + ".KR" + std::to_string(number)] =
        part;
  }
}

Entry entry_of(const testing::FakeFile& file) {
  Entry entry;
  if (file.directory) return entry_of_kind(Kind::directory);
  if (file.device) return entry_of_kind(Kind::device);
  if (!file.link_to.empty()) {
    entry.kind = Kind::link;
    entry.link_to = file.link_to.substr(1);
    return entry;
  }
  entry.bytes = file.bytes;
  entry.read_only = file.read_only;
  entry.hidden = file.hidden;
  entry.held = file.held_elsewhere;
  entry.room = file.allocated;
  entry.mode = file.mode;
  return entry;
}

// The error and place of the last report the run tried to write, whether or
// not the console took it.
void read_last_report(const testing::FakePlatform& host, Outcome& outcome) {
  std::string attempted;
  for (const std::string& line : host.log) {
    if (line.starts_with("print ")) attempted += line.substr(6);
  }
  const std::string marker = " at address ";
  const std::size_t at = attempted.rfind(marker);
  if (at == std::string::npos) return;
  outcome.place = attempted.substr(at + marker.size(), 9);
  // The error's number, from its text: a signal may end the run after it.
  const std::size_t line = attempted.rfind("\r\n", at);
  const std::string text = attempted.substr(line + 2, attempted.rfind(" in ", at) - line - 2);
  for (const Message& message : message_table) {
    if (message.text == text) outcome.error = static_cast<int>(message.number);
  }
}

// Each console write on a line of its own.
std::string writes_text(const Outcome& outcome) {
  std::string text;
  for (const std::string& write : outcome.writes) {
    text += seamvol_model::percent_encoded(write) + "\n";
  }
  return text;
}

std::string differences(const Outcome& model, const Outcome& program) {
  std::string found;
  if (model.exit_status != program.exit_status) found += "the exit status; ";
  if (model.error != program.error) found += "the error; ";
  if (model.place != program.place) found += "the failure place; ";
  if (model.console != program.console) found += "the console bytes; ";
  if (model.writes != program.writes) found += "the console writes; ";
  if (model.entries != program.entries) found += "the files afterwards; ";
  if (model.input_left != program.input_left) found += "the keys left for the shell; ";
  if (model.held_at_key_wait != program.held_at_key_wait) found += "what is held at the key wait; ";
  return found;
}

// Two spellings of one number: beside a laid-out part, the same number in
// another spelling, or that spelling's own part 1, which makes its parts
// another set's. Chosen last, so that a stored finding keeps its run; a
// Windows host keeps one spelling of a name.
void lay_out_second_spellings(Choices& choices, Layout& layout) {
  if (layout.host == seamvol_model::Host::on_windows) return;
  std::vector<std::string> parts;
  for (const auto& [path, entry] : layout.entries) {
    if (part_of(path) >= 1 && entry.kind == Kind::file) parts.push_back(path);
  }
  for (unsigned count = choices.byte() % 4U; count > 0 && !parts.empty(); --count) {
    const std::string& beside = parts[choices.byte() % parts.size()];
    // Which of two spellings a change at a name meets is not settled.
    const bool changed = std::any_of(layout.events.begin(), layout.events.end(),
                                     [&](auto& e) { return is_change(e) && !copy_disturbed(e); });
    if (changed) return;
    const std::size_t slash = beside.rfind('/');
    const std::string own = beside.substr(slash + 1);
    const std::string spelling(choices.one_of(part_spellings));
    if (own.starts_with(spelling)) continue;
    const std::uint8_t what = choices.byte();
    const std::string number = what % 2 == 0 ? own.substr(7) : "1";
    Entry entry;
    entry.bytes = seamvol_model::pattern(choices.one_of(part_lengths), 40U + what % 8U);
    entry.room = entry.bytes.size();
    layout.entries.emplace(beside.substr(0, slash + 1) + spelling + number, entry);
  }
}

}  // namespace

Layout layout_of(const std::uint8_t* data, std::size_t size) {
  Choices choices(data, size);
  Layout layout;
  const Command command = command_of(choices);
  layout.command = command.text;
  const std::string folder = command.folder.empty() ? "WORK" : "WORK/" + command.folder;
  if (!command.folder.empty() && command.folder_there) {
    layout.entries[folder] = entry_of_kind(Kind::directory);
  }
  if (command.folder_there) {
    lay_out_parts(choices, layout, folder);
    lay_out_joined_file(choices, layout, folder);
  }
  const std::uint8_t console = choices.byte();
  layout.stdout_console = (console & 1U) != 0;
  layout.stdin_console = (console & 2U) != 0;
  layout.console_refuses = (console & 0x1CU) == 0x1CU;
  layout.names_utf8 = (console & 0x20U) != 0;
  layout.console_utf8 = (console & 0x40U) != 0;
  schedule_events(choices, layout);
  type_keys(choices, layout);
  // Chosen after everything a stored finding lays out, so that it keeps the
  // run it found.
  add_events(choices, layout, choices.byte() % 4, later_event_of);
  move_to_working_directory(choices, layout, command.folder);
  disturb_the_run(choices, layout);
  link_a_part(choices, layout);
  run_on_windows(choices, layout);
  lay_out_second_spellings(choices, layout);
  return layout;
}

Outcome program_run(const Layout& layout) {
  testing::FakePlatform fake;
  fake.command = layout.command;
  fake.stdout_is_console = layout.stdout_console;
  fake.stdin_is_console = layout.stdin_console;
  fake.console_refuses = layout.console_refuses;
  fake.typed_at_prompt = layout.typed_at_prompt;
  fake.keys_at_wait = layout.keys_at_wait;
  fake.lead.utf8 = layout.names_utf8;
  fake.console_utf8 = layout.console_utf8;
  fake.working_directory = layout.working_directory;
  if (layout.host == seamvol_model::Host::on_windows) {
    fake.devices.assign(windows_devices.begin(), windows_devices.end());
    if (layout.code_page == 932) {
      for (int byte = 0x81; byte <= 0x9F; ++byte) fake.lead.bytes.set(byte);
      for (int byte = 0xE0; byte <= 0xFC; ++byte) fake.lead.bytes.set(byte);
    }
  }
  for (const auto& [path, entry] : layout.entries) fake.put("/" + path, fake_file_of(entry));
  fake.refused_write = layout.refused_write;
  fake.key_read_fails = layout.key_read_fails;
  fake.umask = layout.umask;
  SimulatedHost host(fake, layout.events);
  buffer_memory_runs_out =
      std::any_of(layout.events.begin(), layout.events.end(), [](const Event& event) {
        return event.operation == Operation::buffer_memory && event.fault;
      });
  Outcome outcome;
  try {
    outcome.exit_status = run_program(host);
    // A signal let through as the run ended ends it there.
    if (host.signal_pending() != 0) outcome.exit_status = -host.signal_pending();
  } catch (const Signalled& signalled) {
    outcome.exit_status = -signalled.signal;
  }
  buffer_memory_runs_out = false;
  outcome.console = fake.console;
  outcome.input_left = fake.keyboard_input;
  outcome.held_at_key_wait = fake.held_at_key_wait;
  for (const std::string& line : fake.log) {
    if (line.starts_with("print ")) outcome.writes.push_back(line.substr(6));
  }
  read_last_report(fake, outcome);
  // A file another program took from its name while the run had it open is
  // in no folder.
  for (const auto& [path, file] : fake.files) {
    if (path.starts_with("/")) outcome.entries[path.substr(1)] = entry_of(file);
  }
  if (fake.open_handles() != 0) outcome.entries["(files still open)"] = Entry{};
  return outcome;
}

std::string check_run(const std::uint8_t* data, std::size_t size) {
  const Layout layout = layout_of(data, size);
  const Outcome model = seamvol_model::run(layout);
  const Outcome program = program_run(layout);
  const std::string differ = differences(model, program);
  if (differ.empty()) return {};
  return "the program and the model differ in " + differ + "\nlayout:\n" +
         seamvol_model::layout_description(layout) + "model:\n" + outcome_text(model) +
         "program:\n" + outcome_text(program) + "model's writes:\n" + writes_text(model) +
         "program's writes:\n" + writes_text(program);
}

}  // namespace seamvol::simulation
