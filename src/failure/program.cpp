#include "failure/program.hpp"

#include <optional>

#include "failure/fatal_report.hpp"
#include "join/join_run.hpp"

namespace seamvol {

namespace {

struct ConsoleFlags {
  bool output_redirected = false;
  bool input_redirected = false;
};

ConsoleFlags console_test(platform::Platform& platform) {
  ConsoleFlags flags;
  flags.output_redirected = !platform.is_console(platform::Stream::output);
  flags.input_redirected = !platform.is_console(platform::Stream::input);
  return flags;
}

}  // namespace

int run_program(platform::Platform& platform) {
  const ConsoleFlags flags = console_test(platform);
  ConsoleWriter console(platform, !flags.output_redirected);
  Files files(platform);
  Channels channels(platform);

  // The one place a failure is caught. The first pass runs the join; every
  // pass then closes what is still open, naming the place of the failure
  // before it, or of the normal end. A close that fails releases its channel
  // and is reported like any other failure, so each pass leaves fewer
  // channels open and the loop ends.
  std::optional<RunTimeError> pending;
  std::optional<Place> end_place;
  bool joining = true;
  for (;;) {
    try {
      if (joining) {
        joining = false;
        end_place =
            place_of(join_run(platform.command_text(), {files, channels, console}), Step::close);
      }
      channels.close_all(pending ? pending->place() : *end_place);
      break;
    } catch (const RunTimeError& failure) {
      pending = failure;
      console.reset();
      write_fatal_report(platform, failure);
    }
  }

  if (!pending) return 0;
  if (!flags.output_redirected && !flags.input_redirected) key_pause(platform);
  return static_cast<int>(pending->number());
}

}  // namespace seamvol
