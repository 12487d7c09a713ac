#pragma once

// The console's events (Ctrl-C, Ctrl-Break, the console's close, logoff,
// shutdown) held back while the run has a file of its own standing that must
// not outlive it.

#include <windows.h>

namespace seamvol::platform::windows {

// The host calls a console's handlers on a thread of their own. One that
// comes while the gate is held waits there until the last hold is let go and
// then passes the event on, so that the host's own handling ends the process
// as it would have at once (STATUS_CONTROL_C_EXIT). Once an event has come,
// no hold begins any more: the process is about to end, and a hold begun now
// would be cut short.
class ConsoleEventGate {
 public:
  ConsoleEventGate() = default;
  ConsoleEventGate(const ConsoleEventGate&) = delete;
  ConsoleEventGate& operator=(const ConsoleEventGate&) = delete;

  // Holds may nest; the events come through once each hold is let go.
  void hold();
  void let_go();

  // The handler's part: returns once no hold stands, and the event is then
  // the host's to handle.
  void wait_while_held();

  // Whether an event has come, held or not.
  bool event_came();

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE let_go_ = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE never_ = CONDITION_VARIABLE_INIT;
  int holds_ = 0;
  bool event_came_ = false;
};

}  // namespace seamvol::platform::windows
