#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "join/call_sites.hpp"
#include "join/channel.hpp"
#include "join/console_writer.hpp"
#include "names/lookup.hpp"

namespace seamvol {

// The words of the command line as one text, each after the one before it
// and a single blank: the nearest a host of separate words has to the raw
// text of a DOS command line.
std::string joined_words(const std::vector<std::string>& words);

// The command text as the run uses it: leading blanks skipped, cut at the
// first carriage return or NUL, in the case it was typed.
std::string command_text_rule(std::string_view raw);

// The command text (which the command-text rule has left without leading
// blanks) without trailing blanks.
std::string trimmed_command_text(std::string_view command_text);

// The names of the run's files, made of the command text: as the host is
// asked for them first, in the case they were typed, and as the console
// shows them, upper-cased.
struct RunNames {
  // The trimmed command text, cut before the first "." of its last
  // component.
  std::string typed_base;
  std::string shown_base;
  // Whether the extensions the run adds are looked up in lower case first:
  // the typed extension has lower-case letters and no upper-case ones.
  bool lower_extensions = false;

  // The file of the extension ("KRZ", "KR1"...): as the host is asked for
  // it first, and as shown.
  std::string typed(std::string_view extension) const;
  std::string shown(std::string_view extension) const;
};

RunNames run_names_of(std::string_view command_text, const platform::LeadBytes& lead);

// The texts that ask for the usage text alone: "/?", "-?" and "-H" (the
// upper-cased command text). "--HELP" asks for the usage text with a few
// lines on how to start, and "--VERSION" for the version, the banner and the
// credit line.
bool is_help_request(std::string_view text);

// The last part number whose name fits in three characters of extension.
inline constexpr int last_part_number = 9;

struct RunContext {
  platform::Platform& host;
  Lookup& lookup;
  Channels& channels;
  ConsoleWriter& console;
};

// The whole main sequence: joins base.KR1, base.KR2, ... into base.KRZ. A
// failure raises and never returns. Every normal end has closed both
// channels itself: the usage text opens none, the refusal and the finished
// join close them, and a probe that finds part 1 absent has closed them.
void join_run(RunContext run);

}  // namespace seamvol
