#include "simulation.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "../unit/fake_platform.hpp"
#include "failure/message_table.hpp"
#include "program/program.hpp"

namespace seamvol::simulation {

namespace {

using platform::Fault;
using testing::Call;
using testing::FakeFile;
using testing::FakePlatform;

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

constexpr std::array part_lengths{0, 1, 31, 32, 33, 100, 16383, 16384, 16385, 40000};
constexpr std::array<std::string_view, 3> part_spellings{"DEMO.KR", "demo.kr", "Demo.Kr"};
constexpr std::array<std::string_view, 8> commands{
    "DEMO", "demo", "DEMO.KR1", "demo.txt", "  DEMO  ", "DEMO.KRZ", "./demo.kr1", "Demo.Kr1"};
constexpr std::array calls{Call::status,  Call::status_of_open, Call::list,  Call::open,
                           Call::create,  Call::length,         Call::read,  Call::write,
                           Call::reserve, Call::close,          Call::remove};
constexpr std::array faults{Fault::not_found,
                            Fault::path_not_found,
                            Fault::access_denied,
                            Fault::sharing_violation,
                            Fault::write_protected,
                            Fault::directory_full,
                            Fault::disk_full,
                            Fault::is_directory,
                            Fault::not_regular_file,
                            Fault::device_error,
                            Fault::device_timeout,
                            Fault::write_fault,
                            Fault::out_of_paper,
                            Fault::no_device,
                            Fault::no_medium,
                            Fault::bad_medium,
                            Fault::no_memory,
                            Fault::no_free_handle,
                            Fault::name_too_long,
                            Fault::bad_name,
                            Fault::bad_position,
                            Fault::already_exists,
                            Fault::is_link,
                            Fault::replaced,
                            Fault::other};

const char* call_name(Call call) {
  switch (call) {
    case Call::command_words:
      return "command_words";
    case Call::current_directory:
      return "current_directory";
    case Call::status:
      return "status";
    case Call::status_of_open:
      return "status_of_open";
    case Call::list:
      return "list";
    case Call::open:
      return "open";
    case Call::create:
      return "create";
    case Call::length:
      return "length";
    case Call::read:
      return "read";
    case Call::write:
      return "write";
    case Call::reserve:
      return "reserve";
    case Call::close:
      return "close";
    case Call::remove:
      return "remove";
  }
  return "?";
}

// The bytes of a part: different at every position and in every part, so a
// misplaced or repeated byte shows.
std::string part_bytes(int number, std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(number) * 31 + i / 251) % 256);
  }
  return bytes;
}

struct Layout {
  std::map<std::string, FakeFile> files;  // by name in the working directory
  std::set<std::string> touched;          // names whose files events may change
  bool contents_change = false;           // whether another program writes files
  std::string command;
  std::ostringstream description;
};

void lay_out_parts(Choices& choices, Layout& layout) {
  const int count = choices.byte() % 13;
  layout.description << "parts:";
  for (int number = 1; number <= count; ++number) {
    const std::string name = std::string(choices.one_of(part_spellings)) + std::to_string(number);
    const auto length = static_cast<std::size_t>(choices.one_of(part_lengths));
    const std::uint8_t marks = choices.byte();
    FakeFile file;
    file.bytes = part_bytes(number, length);
    file.allocated = length;
    file.read_only = (marks & 1U) != 0;
    file.hidden = (marks & 2U) != 0;
    file.directory = (marks & 0x1CU) == 0x1CU;
    file.device = (marks & 0x1CU) == 0x18U;
    if (file.directory || file.device) file.bytes.clear();
    file.held_elsewhere = (marks & 0x60U) == 0x60U;
    layout.description << " " << name << "(" << file.bytes.size() << (file.read_only ? " ro" : "")
                       << (file.hidden ? " hidden" : "") << (file.directory ? " dir" : "")
                       << (file.device ? " device" : "") << (file.held_elsewhere ? " held" : "")
                       << ")";
    layout.files[name] = file;
  }
}

void lay_out_joined_file(Choices& choices, Layout& layout) {
  const int kind = choices.byte() % 9;
  FakeFile file;
  std::string name = "DEMO.KRZ";
  switch (kind) {
    case 0:
    case 1:
    case 2:
      layout.description << "; no DEMO.KRZ";
      return;
    case 3:
      break;
    case 4:
      file.bytes = "an earlier join";
      break;
    case 5:
      file.read_only = true;
      break;
    case 6:
      file.hidden = true;
      break;
    case 7:
      file.held_elsewhere = true;
      break;
    default:
      name = "demo.krz";
      file.bytes = "another's";
      break;
  }
  file.allocated = file.bytes.size();
  layout.description << "; " << name << "(" << file.bytes.size() << (file.read_only ? " ro" : "")
                     << (file.hidden ? " hidden" : "") << (file.held_elsewhere ? " held" : "")
                     << ")";
  layout.files[name] = file;
}

// The names events aim at: the joined file and the parts as they are spelt.
std::vector<std::string> targets(const Layout& layout) {
  std::vector<std::string> names{"DEMO.KRZ"};
  for (int number = 1; number <= 9; ++number) {
    std::string spelt = "DEMO.KR" + std::to_string(number);
    for (const auto& [name, file] : layout.files) {
      std::string upper = name;
      for (char& c : upper) c = platform::ascii_upper(c);
      if (upper == spelt) spelt = name;
    }
    names.push_back(spelt);
  }
  return names;
}

void schedule_events(Choices& choices, Layout& layout, FakePlatform& host) {
  const int count = choices.byte() % 7;
  const std::vector<std::string> names = targets(layout);
  layout.description << "; events:";
  for (int event = 0; event < count; ++event) {
    const Call call = choices.one_of(calls);
    // A listing is of the working directory; every other call is on a name.
    const std::string target =
        call == Call::list ? std::string("/WORK") : names[choices.byte() % names.size()];
    const int occurrence = 1 + choices.byte() % 4;
    const int action = choices.byte() % 9;
    layout.description << " [" << call_name(call) << " " << target << " #" << occurrence << ": ";
    switch (action) {
      case 0:
      case 1: {
        const Fault fault = choices.one_of(faults);
        layout.description << "fault " << static_cast<int>(fault);
        host.fail(call, target, fault, occurrence);
        break;
      }
      case 2: {
        // A read that moves nothing has met the end of the file; a file cut
        // and grown again between two calls is not laid out here.
        constexpr std::array<std::size_t, 4> counts{0, 1, 31, 100};
        std::size_t moved = choices.one_of(counts);
        if (call == Call::read && moved == 0) moved = 1;
        layout.description << "moves " << moved;
        host.cut_short(call, target, moved, occurrence);
        break;
      }
      case 3: {
        constexpr std::array<std::int64_t, 5> sizes{0, 10, 100, 40000, 1 << 20};
        const std::int64_t size = choices.one_of(sizes);
        layout.description << "length " << size;
        if (call == Call::status_of_open) {
          host.report_open_size(target, size, occurrence);
        } else {
          host.report_size(target, size, occurrence);
        }
        // A length other than the file's is another program changing it
        // between the host's answers.
        layout.contents_change = true;
        break;
      }
      case 4: {
        layout.description << "grows";
        host.grow(call, target, part_bytes(99, 1 + choices.byte()), occurrence);
        layout.touched.insert(target);
        layout.contents_change = true;
        break;
      }
      case 5: {
        // Only the calls that ask the host for memory: a name, a listing, an
        // open file's control block.
        constexpr std::array allocating{Call::status, Call::status_of_open, Call::list,
                                        Call::open,   Call::create,         Call::remove};
        const Call asking = choices.one_of(allocating);
        layout.description << call_name(asking) << " finds no memory";
        host.exhaust_memory(asking, target, occurrence);
        break;
      }
      case 6: {
        constexpr std::array<std::size_t, 4> lengths{0, 31, 32, 16384};
        const std::size_t length = choices.one_of(lengths);
        layout.description << "cut to " << length;
        host.cut(call, target, length, occurrence);
        layout.touched.insert(target);
        layout.contents_change = true;
        break;
      }
      case 7: {
        // Only before the file is opened, as the host is asked about it or
        // as the run creates it.
        const Call before_open = call == Call::create ? Call::create : Call::status;
        layout.description << "taken away after " << call_name(before_open);
        host.take_away_after(before_open, target, occurrence);
        layout.touched.insert(target);
        layout.contents_change = true;
        break;
      }
      default: {
        // Only the joined file's name: an open part keeps reading the file
        // it opened on every real host, which the in-memory one cannot show.
        FakeFile put;
        const int kind = choices.byte() % 4;
        if (kind == 1) put.bytes = "put there";
        if (kind == 2) put.link_to = "/ELSEWHERE/TARGET";
        if (kind == 3) put.held_elsewhere = true;
        put.allocated = put.bytes.size();
        // After the run's creation or its delete: a file put there between
        // the delete's last look and the delete itself is lost on every
        // host, which no check before the delete can prevent.
        const Call after = call == Call::remove ? Call::remove : Call::create;
        layout.description << "DEMO.KRZ replaced after " << call_name(after) << " (" << kind << ")";
        host.replace_after(after, "DEMO.KRZ", put, occurrence);
        layout.touched.insert("DEMO.KRZ");
        layout.contents_change = true;
        break;
      }
    }
    layout.description << "]";
  }
}

struct Report {
  std::string text;
  std::string place;
};

// Every fatal error report in the console output, in order.
std::vector<Report> reports_in(const std::string& console) {
  std::vector<Report> found;
  const std::string marker = " in module SEAMVOL  at address ";
  for (std::size_t at = console.find(marker); at != std::string::npos;
       at = console.find(marker, at + 1)) {
    const std::size_t start = console.rfind("\r\n", at);
    const std::size_t text_start = start == std::string::npos ? 0 : start + 2;
    found.push_back(
        {console.substr(text_start, at - text_start), console.substr(at + marker.size(), 9)});
  }
  return found;
}

bool is_place(const std::string& place) {
  if (place.size() != 9 || place.substr(0, 5) != "1000:" || place[5] != '0') return false;
  const int site = std::stoi(place.substr(6, 2), nullptr, 16);
  const int step = std::stoi(place.substr(8, 1), nullptr, 16);
  // Memory that ran out outside every call has the place 1000:0000.
  return (site >= 1 && site <= 0x0A && step >= 1) || place == "1000:0000";
}

// The parts as the program finds them: the file whose name is DEMO.KRn in
// any case, copied whole for part 1 and without its header after it, up to
// the first part that is missing, empty or no file of bytes.
std::string right_join(const FakePlatform& host) {
  std::string joined;
  for (int number = 1; number <= 9; ++number) {
    const FakeFile* part = nullptr;
    for (const auto& [path, file] : host.files) {
      std::string upper = path.substr(std::string(FakePlatform::directory).size());
      for (char& c : upper) c = platform::ascii_upper(c);
      if (upper == "DEMO.KR" + std::to_string(number)) part = &file;
    }
    if (part == nullptr || part->directory || part->device || !part->link_to.empty() ||
        part->bytes.empty()) {
      break;
    }
    joined += number == 1 ? part->bytes
                          : part->bytes.substr(std::min<std::size_t>(32, part->bytes.size()));
  }
  return joined;
}

class Checks {
 public:
  explicit Checks(std::ostringstream& broken) : broken_(broken) {}
  void require(bool holds, const std::string& promise) {
    if (!holds) broken_ << promise << "; ";
  }

 private:
  std::ostringstream& broken_;
};

void check_report_and_status(Checks& checks, const FakePlatform& host, int status) {
  const std::vector<Report> reports = reports_in(host.console);
  if (status == 0) {
    checks.require(reports.empty(), "a run that ended with status 0 wrote a report");
    return;
  }
  checks.require(message_text(static_cast<ErrorNumber>(status)) != "Unprintable error",
                 "the exit status " + std::to_string(status) + " names no error of the table");
  if (host.console_refuses) return;
  checks.require(!reports.empty(), "a run that failed wrote no report");
  if (reports.empty()) return;
  checks.require(
      reports.back().text == message_text(static_cast<ErrorNumber>(status)),
      "the exit status is not the number of the last report (" + reports.back().text + ")");
  for (const Report& report : reports) {
    checks.require(is_place(report.place), "a report names no place of the table: " + report.place);
    checks.require(report.place == reports.front().place,
                   "the reports of one run name different places");
  }
}

void check_files(Checks& checks, const Layout& layout, const FakePlatform& host) {
  for (const auto& [name, before] : layout.files) {
    if (layout.touched.count(name) != 0 || before.bytes.empty()) continue;
    const auto after = host.files.find(FakePlatform::path(name));
    checks.require(after != host.files.end(), name + ", which had content, was deleted");
    if (after == host.files.end()) continue;
    checks.require(after->second.bytes == before.bytes, name + ", which had content, was changed");
  }
  if (host.console.find("Sorry, won't overwrite") != std::string::npos && !layout.contents_change) {
    const bool had_content =
        std::any_of(layout.files.begin(), layout.files.end(), [](const auto& file) {
          std::string upper = file.first;
          for (char& c : upper) c = platform::ascii_upper(c);
          return upper == "DEMO.KRZ" && !file.second.bytes.empty();
        });
    checks.require(had_content, "the refusal to overwrite, with no DEMO.KRZ of content there");
  }
  for (const std::string& name : host.removed_with_content) {
    checks.require(false, name + " was deleted while it had content");
  }
  for (const std::uint64_t serial : host.written) {
    checks.require(host.created.count(serial) != 0, "a file the run did not create was written");
  }
}

void check_joined_file(Checks& checks, const Layout& layout, const FakePlatform& host) {
  const auto joined = host.files.find(FakePlatform::path("DEMO.KRZ"));
  if (joined != host.files.end() && host.created.count(joined->second.serial) != 0) {
    checks.require(joined->second.allocated == joined->second.bytes.size(),
                   "room is left past DEMO.KRZ's end");
  }
  // What the join should hold is known only while no other program writes.
  if (layout.contents_change) return;
  const bool made_here =
      joined != host.files.end() && host.created.count(joined->second.serial) != 0;
  const bool finished = host.console.find("All finished with DEMO.KRZ !") != std::string::npos;
  // Each refusal only where its reason holds.
  if (host.console.find("Sorry, couldn't find") != std::string::npos) {
    checks.require(right_join(host).empty(), "part 1 was said missing, and it is there");
  }
  if (finished) checks.require(made_here, "All finished, and no DEMO.KRZ of this run is there");
  if (!made_here) return;
  const std::string expected = right_join(host);
  const std::string& bytes = joined->second.bytes;
  checks.require(bytes.size() <= expected.size() && expected.compare(0, bytes.size(), bytes) == 0,
                 "DEMO.KRZ is no prefix of the join of the parts (" + std::to_string(bytes.size()) +
                     " bytes of " + std::to_string(expected.size()) + ")");
  if (finished) {
    checks.require(bytes == expected, "All finished, and DEMO.KRZ holds " +
                                          std::to_string(bytes.size()) + " bytes of " +
                                          std::to_string(expected.size()));
  }
}

}  // namespace

std::string check_run(const std::uint8_t* data, std::size_t size) {
  Choices choices(data, size);
  Layout layout;
  FakePlatform host;
  lay_out_parts(choices, layout);
  lay_out_joined_file(choices, layout);
  layout.command = std::string(choices.one_of(commands));
  layout.description << "; command \"" << layout.command << "\"";
  host.console_refuses = choices.byte() % 8 == 0;
  host.stdout_is_console = choices.byte() % 2 == 0;
  host.stdin_is_console = host.stdout_is_console;
  for (const auto& [name, file] : layout.files) host.put(FakePlatform::path(name), file);
  schedule_events(choices, layout, host);
  host.command = layout.command;

  const int status = run_program(host);

  std::ostringstream broken;
  Checks checks(broken);
  check_report_and_status(checks, host, status);
  check_files(checks, layout, host);
  check_joined_file(checks, layout, host);
  checks.require(host.open_handles() == 0, "a file is still open after the run");
  if (broken.str().empty()) return {};
  return broken.str() + "status " + std::to_string(status) + "; " + layout.description.str();
}

}  // namespace seamvol::simulation
