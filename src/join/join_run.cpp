#include "join/join_run.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "join/copier.hpp"
#include "join/probe.hpp"
#include "names/name_rules.hpp"

namespace seamvol {

namespace {

constexpr std::string_view usage = "Syntax = SEAMVOL [filename]";
constexpr std::string_view banner = " -SEAMVOL.EXE 1.0";
constexpr std::string_view credit =
    "  Joins numbered part files back into one, by the seamvol developers";

void print_banner_and_credit(ConsoleWriter& console) {
  console.line({banner});
  console.line({credit});
  console.line_end();
  // The banner and credit end every message they stand in.
  console.flush();
}

void usage_end(ConsoleWriter& console) {
  console.line_end();
  console.line({usage});
  console.line_end();
  print_banner_and_credit(console);
}

// What a new user needs to start, after the usage text.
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

void help_end(ConsoleWriter& console) {
  console.line_end();
  console.line({usage});
  console.line_end();
  for (const std::string_view line : help_lines) console.line({line});
  console.line_end();
  print_banner_and_credit(console);
}

// As other tools begin it, so that scripts find the version on line one.
constexpr std::string_view version = "seamvol " SEAMVOL_VERSION;

void version_end(ConsoleWriter& console) {
  console.line({version});
  console.line_end();
  print_banner_and_credit(console);
}

void refusal_end(const RunNames& names, RunContext run) {
  run.channels.close_all(place_of(Site::close_after_refusal, Step::close));
  run.console.line_end();
  run.console.line({"Sorry, won't overwrite exising ", names.shown_base, ".KRZ file!"});
  run.console.line_end();
  run.console.flush();
}

void first_part_missing_end(const std::string& first_part, ConsoleWriter& console) {
  console.line_end();
  console.line({"Sorry, couldn't find ", first_part});
  console.line_end();
  console.flush();
}

void finished_end(const RunNames& names, ConsoleWriter& console) {
  console.line({"All finished with ", names.shown_base, ".KRZ !"});
  console.line_end();
  print_banner_and_credit(console);
}

// The command text, and the request it makes as the help and version
// options are matched: trimmed and upper-cased.
struct CommandText {
  std::string text;
  std::string request;
};

// A file of the run: the name the host is asked for, and the name shown.
struct RunFile {
  std::string typed;
  std::string shown;
};

// A file of the run, named for the call site that uses it.
RunFile run_file(const RunNames& names, std::string_view extension, Site site) {
  return allocating(place_of(site, Step::check_name), [&] {
    return RunFile{names.typed(extension), names.shown(extension)};
  });
}

RunFile part_file(const RunNames& names, int number, Site site) {
  const char extension[] = {'K', 'R', static_cast<char>('0' + number)};
  return run_file(names, std::string_view(extension, sizeof extension), site);
}

// The progress line of a part, on the console before its copy starts: a
// read that waits for its device shows the part it waits in.
void show_progress(ConsoleWriter& console, const std::string& name) {
  console.line({"Now processing ", name});
  console.flush();
}

// Copies part 2 onwards of the set until a part number finds no file with
// content.
void join_later_parts(const RunNames& names, const PartSet& set, TransferBuffers& buffers,
                      RunContext run) {
  for (int number = 2; number <= last_part_number; ++number) {
    const RunFile part = part_file(names, number, Site::probe_later_part);
    if (probe_in_set(run.lookup, run.channels, part.typed, set, number, Site::probe_later_part)
            .presence == Presence::absent) {
      return;
    }
    show_progress(run.console, part.shown);
    copy_part(run.channels, buffers, CopyMode::header_drop, Site::copy_later_part);
    run.channels.part.close(place_of(Site::close_later_part, Step::close));
  }
  // No part number past the last is probed; the joined file is complete.
  run.channels.close_all(place_of(Site::close_joined, Step::close));
}

bool has_lower_case_only(std::string_view text) {
  const bool lower = text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos;
  const bool upper = text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos;
  return lower && !upper;
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::string joined_words(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text += words[i];
  }
  return text;
}

std::string command_text_rule(std::string_view raw) {
  const std::size_t start = std::min(raw.find_first_not_of(' '), raw.size());
  std::string_view text = raw.substr(start);
  return std::string(
      text.substr(0, std::min(text.find_first_of(std::string_view("\r\0", 2)), text.size())));
}

std::string trimmed_command_text(std::string_view command_text) {
  // Leading blanks went with the command-text rule.
  const std::size_t last = command_text.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? "" : command_text.substr(0, last + 1));
}

RunNames run_names_of(std::string_view command_text, const platform::LeadBytes& lead) {
  const std::string text = trimmed_command_text(command_text);
  // An extension is cut from the last component only: the directories before
  // it keep every dot they have. No byte of a character of two is a dot.
  const std::size_t separator = last_separator(text, lead);
  const std::size_t last_component = separator == std::string::npos ? 0 : separator + 1;
  const std::size_t dot = text.find('.', last_component);
  RunNames names;
  names.typed_base = text.substr(0, dot);
  names.shown_base = upper_case(names.typed_base, lead);
  names.lower_extensions =
      dot != std::string::npos && has_lower_case_only(std::string_view(text).substr(dot + 1));
  return names;
}

std::string RunNames::typed(std::string_view extension) const {
  return typed_base + "." + (lower_extensions ? lower_case(extension) : std::string(extension));
}

std::string RunNames::shown(std::string_view extension) const {
  return shown_base + "." + std::string(extension);
}

bool is_help_request(std::string_view text) {
  return text == "/?" || text == "-?" || text == "-H";
}

void join_run(RunContext run) {
  // The command text and the names made of it belong to the first call.
  const Place first_call = place_of(Site::probe_joined, Step::check_name);
  const platform::LeadBytes lead = run.host.lead_bytes();
  const CommandText command = allocating(first_call, [&] {
    std::string text = command_text_rule(joined_words(run.host.command_words()));
    std::string request = upper_case(trimmed_command_text(text), lead);
    return CommandText{std::move(text), std::move(request)};
  });
  const std::string& command_text = command.text;
  const std::string& request = command.request;
  if (command_text.empty()) return usage_end(run.console);
  if (request == "--HELP") return help_end(run.console);
  if (is_help_request(request)) return usage_end(run.console);
  if (request == "--VERSION") return version_end(run.console);

  const RunNames names = allocating(first_call, [&] { return run_names_of(command_text, lead); });
  const RunFile joined_file = run_file(names, "KRZ", Site::probe_joined);
  const RunFile first_part = part_file(names, 1, Site::probe_first_part);
  // Another run joining into the same name holds its joined file from its
  // creation to its close, so this probe ends this run there.
  const Probed joined = probe(run.lookup, run.channels, joined_file.typed, platform::Holding::held,
                              Site::probe_joined);
  if (joined.presence == Presence::present) return refusal_end(names, run);
  const Probed first = probe(run.lookup, run.channels, first_part.typed, platform::Holding::shared,
                             Site::probe_first_part);
  if (first.presence == Presence::absent) {
    return first_part_missing_end(first_part.shown, run.console);
  }

  TransferBuffers buffers = make_transfer_buffers(place_of(Site::create_buffers, Step::allocate));
  run.console.line_end();
  show_progress(run.console, first_part.shown);
  // The joined file is made in the folder its probe looked in, named
  // upper-cased whatever spelling the probe deleted there; whatever stands
  // there now is another program's, and the joined file is only ever one
  // this run made.
  create_and_hold(run.lookup, run.channels.joined, joined.path, Site::open_joined);
  copy_part(run.channels, buffers, CopyMode::whole_part, Site::copy_first_part);
  run.channels.part.close(place_of(Site::close_first_part, Step::close));

  // The set is what the probe of every later part looks for.
  const PartSet set = allocating(place_of(Site::probe_later_part, Step::look_up),
                                 [&] { return part_set_of(first); });
  join_later_parts(names, set, buffers, run);
  return finished_end(names, run.console);
}

}  // namespace seamvol
