#include "platform/linux/signals.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

#include "platform/linux/system_calls.hpp"

namespace seamvol::platform::linux_host {

namespace {

// What a signal that ends the process must put right first: the room set
// aside past the end of the joined file, and the terminal while a key is
// awaited. Only async-signal-safe calls touch them in the handler.
volatile std::sig_atomic_t reserved_descriptor = -1;
volatile std::sig_atomic_t terminal_changed = 0;
struct termios saved_terminal {};

// Installed with every signal blocked while it runs, so that a second signal
// cannot end the process before the first has put things right: they are
// put right once. The signal is then raised again with its default action;
// it waits, blocked, until the handler returns, and then ends the process.
extern "C" void put_right_and_end(int signal_number) {
  const int fd = reserved_descriptor;
  // Ending the process either way, the handler has no one to tell.
  if (fd >= 0) static_cast<void>(give_back_room(fd));
  if (terminal_changed != 0) restore_terminal();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  std::raise(signal_number);
}

// The signals whose default action ends the process: those another process
// sends, and those that a fault of the process raises and that may as well be
// sent from outside. Once there is something to put right, each of them puts
// it right.
constexpr std::array ending_signals{
    SIGHUP,    SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM,
    SIGPROF,   SIGIO,  SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Makes the signal put things right before it ends the process, in the one
// call that also gives what was there before; a signal the process ignores
// is given its ignoring back.
std::optional<struct sigaction> put_right_on(int signal_number) {
  struct sigaction putting_right {};
  putting_right.sa_handler = put_right_and_end;
  putting_right.sa_flags = 0;
  sigfillset(&putting_right.sa_mask);
  struct sigaction previous {};
  if (::sigaction(signal_number, &putting_right, &previous) != 0) return std::nullopt;
  if (previous.sa_handler != SIG_IGN) return previous;
  ::sigaction(signal_number, &previous, nullptr);
  return std::nullopt;
}

// Every signal waits meanwhile, so that one the process ignores is never
// taken by the handler before its ignoring is given back.
void put_right_on_ending_signals(Replaced& replaced) {
  sigset_t every;
  sigset_t before;
  sigfillset(&every);
  ::sigprocmask(SIG_BLOCK, &every, &before);
  for (const int signal_number : ending_signals)
    replaced[signal_number] = put_right_on(signal_number);
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) {
    replaced[real_time] = put_right_on(real_time);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void add_pipe_and_size(sigset_t& set) {
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGXFSZ);
}

}  // namespace

int give_back_room(int fd) {
  struct stat st {};
  if (const int error = error_of([&] { return ::fstat(fd, &st); }); error != 0) return error;
  return error_of([&] { return ::ftruncate(fd, st.st_size); });
}

void room_set_aside_in(int fd) {
  reserved_descriptor = fd;
}

void room_given_back_by(int fd) {
  if (reserved_descriptor == fd) reserved_descriptor = -1;
}

void put_right_room_on_ending_signals() {
  // Never put back: the room is given back at every end of the run.
  Replaced before_the_room{};
  put_right_on_ending_signals(before_the_room);
}

std::optional<struct termios> save_terminal() {
  if (retry_interrupted([] { return ::tcgetattr(STDIN_FILENO, &saved_terminal); }) != 0) {
    return std::nullopt;
  }
  return saved_terminal;
}

void restore_terminal() {
  retry_interrupted([] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal); });
}

TerminalGuard::TerminalGuard() {
  terminal_changed = 1;
  put_right_on_ending_signals(replaced_);
}

TerminalGuard::~TerminalGuard() {
  restore_terminal();
  terminal_changed = 0;
  for (std::size_t signal_number = 0; signal_number < replaced_.size(); ++signal_number) {
    const std::optional<struct sigaction>& previous = replaced_[signal_number];
    if (previous) ::sigaction(static_cast<int>(signal_number), &*previous, nullptr);
  }
}

void SignalMask::hold_back() {
  if (held_back_++ > 0) return;
  sigset_t every;
  sigfillset(&every);
  ::sigprocmask(SIG_BLOCK, &every, &before_held_back_);
  // Held off from now on in the same call, if no write came first.
  add_pipe_and_size(before_held_back_);
  pipe_and_size_held_off_ = true;
}

void SignalMask::let_through() {
  if (--held_back_ > 0) return;
  ::sigprocmask(SIG_SETMASK, &before_held_back_, nullptr);
}

void SignalMask::hold_off_pipe_and_size() {
  if (std::exchange(pipe_and_size_held_off_, true)) return;
  sigset_t held_off;
  sigemptyset(&held_off);
  add_pipe_and_size(held_off);
  ::sigprocmask(SIG_BLOCK, &held_off, nullptr);
}

}  // namespace seamvol::platform::linux_host
