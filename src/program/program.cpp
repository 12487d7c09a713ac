#include "program/program.hpp"

#include <new>
#include <optional>

#include "failure/fatal_report.hpp"
#include "join/join_run.hpp"

namespace seamvol {

namespace {

struct ConsoleFlags {
  bool output_redirected = false;
  // Whether the run may end waiting for a key: only with both its output
  // and its input on a console.
  bool key_pause_offered = false;
};

ConsoleFlags console_test(platform::Platform& platform) {
  ConsoleFlags flags;
  flags.output_redirected = !platform.is_console(platform::Stream::output);
  // Only the key pause asks after the input, and only on a console's output.
  flags.key_pause_offered =
      !flags.output_redirected && platform.is_console(platform::Stream::input);
  return flags;
}

// What ends the run: nothing yet, or the failure whose report was written
// last. Running the steps of the run through it is the one place where a
// failure is caught.
class Ending {
 public:
  Ending(platform::Platform& platform, ConsoleWriter& console)
      : platform_(platform), console_(console) {}

  // Runs one step, catching the failure that ends it and reporting it;
  // returns whether the step completed instead. Every allocation
  // of the run raises at its own place; one that slips through still ends
  // the run with a report, at the place that stands for no call.
  template <typename Step>
  bool completes_else_reports(Step step) {
    try {
      step();
      return true;
    } catch (const RunTimeError& failure) {
      report(failure);
    } catch (const std::bad_alloc&) {
      report(RunTimeError(ErrorNumber::out_of_string_space, Place{code_segment, 0}));
    }
    return false;
  }

  const std::optional<RunTimeError>& last_reported() const { return last_reported_; }

 private:
  void report(const RunTimeError& failure) {
    last_reported_ = failure;
    // What the run wrote before comes before the report.
    console_.flush();
    write_fatal_report(platform_, failure);
  }

  platform::Platform& platform_;
  ConsoleWriter& console_;
  std::optional<RunTimeError> last_reported_;
};

}  // namespace

int run_program(platform::Platform& platform) {
  platform.start();
  const ConsoleFlags flags = console_test(platform);
  ConsoleWriter console(platform, !flags.output_redirected);
  Lookup lookup(platform);
  Channels channels(platform);
  Ending ending(platform, console);

  // A normal end leaves no channel open, so only a failure has any to close.
  if (ending.completes_else_reports([&] { join_run({platform, lookup, channels, console}); })) {
    console.flush();
    return 0;
  }
  // Closing names the place of the failure reported last. A close that fails
  // releases its channel before it is reported, so every pass leaves fewer
  // channels open and the loop ends.
  while (!ending.completes_else_reports(
      [&] { channels.close_all(ending.last_reported()->place()); })) {
  }
  // Nothing the run holds may keep its medium busy while the key is awaited;
  // a normal end ends the process at once, which lets go of them there.
  platform.release_folders();

  if (flags.key_pause_offered) key_pause(platform);
  return static_cast<int>(ending.last_reported()->number());
}

}  // namespace seamvol
