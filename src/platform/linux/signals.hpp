#pragma once

// What a signal must put right before it ends the process, and the signals
// the run holds back or off.

#include <termios.h>

#include <array>
#include <csignal>
#include <optional>

namespace seamvol::platform::linux_host {

// Cuts the file to its own length, which gives back the blocks set aside
// past its end; gives the error number of the call that failed, 0 when none
// did. Safe in a signal handler.
int give_back_room(int fd);

// The room set aside past the end of the open file, which an ending signal
// gives back from now on; and that nothing is set aside in it any more.
void room_set_aside_in(int fd);
void room_given_back_by(int fd);

// Makes each signal that would end the process give back the room set aside
// first, for the rest of the run.
void put_right_room_on_ending_signals();

// Keeps the terminal's settings, to be put back, and gives them; nothing
// where the standard input is no terminal.
[[nodiscard]] std::optional<struct termios> save_terminal();
// Puts the saved settings back, also when a signal interrupts the first tries.
void restore_terminal();

// What each signal did before it was made to put things right, by number.
using Replaced = std::array<std::optional<struct sigaction>, NSIG>;

// While the terminal is changed, a signal that would end the process first
// puts it back; so does every way out of the wait.
class TerminalGuard {
 public:
  TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  ~TerminalGuard();

 private:
  Replaced replaced_{};
};

// The process's signal mask as the run changes it.
class SignalMask {
 public:
  // Every signal waits, until as many lets-through as holds have come.
  void hold_back();
  void let_through();
  // Held off for the rest of the run from the first call that may meet them:
  // a closed pipe on the standard output is a console write the host
  // refuses, which the run ignores, and a file-size limit makes a write come
  // back short, which is a full disk. Neither must end the process.
  void hold_off_pipe_and_size();

 private:
  // How many holds of the signals are still to be let through, and the
  // signals held back before the first.
  int held_back_ = 0;
  bool pipe_and_size_held_off_ = false;
  sigset_t before_held_back_{};
};

}  // namespace seamvol::platform::linux_host
