#pragma once

#include <string>
#include <string_view>

#include "join/call_sites.hpp"
#include "join/channel.hpp"
#include "join/console_writer.hpp"
#include "join/files.hpp"

namespace seamvol {

// The command text as the run uses it: leading blanks skipped, cut at the
// first carriage return or NUL, a-z upper-cased.
std::string command_text_rule(std::string_view raw);

// The command text (which the command-text rule has left without leading
// blanks) without trailing blanks.
std::string trimmed_command_text(std::string_view command_text);

// The base name of every file of the run: the trimmed command text, cut
// before the first "." of its last component.
std::string base_name_of(std::string_view command_text);

// The texts that ask for the usage text: "/?", "-?", "-H" and "--HELP"; the
// text "--VERSION" asks for the banner and credit lines.
bool is_help_request(std::string_view text);

// The last part number whose name fits in three characters of extension.
inline constexpr int last_part_number = 9;

struct RunContext {
  platform::Platform& host;
  Files& files;
  Channels& channels;
  ConsoleWriter& console;
};

// The whole main sequence: joins base.KR1, base.KR2, ... into base.KRZ.
// Returns the call site of its normal end; a failure raises and never returns.
Site join_run(RunContext run);

}  // namespace seamvol
