#include "platform/windows/signals.hpp"

#include "platform/windows/console.hpp"
#include "platform/windows/console_ctrl.hpp"
#include "platform/windows/files.hpp"

namespace seamvol::platform::windows {

namespace {

SRWLOCK joined_file_lock = SRWLOCK_INIT;
HANDLE reserved_file = INVALID_HANDLE_VALUE;

BOOL WINAPI put_right_on_console_event(DWORD) {
  // Taken and never given back: the main thread writes nothing more, so the
  // room given back is exactly what lies past the last byte written, and the
  // host's own handling then ends the process.
  AcquireSRWLockExclusive(&joined_file_lock);
  if (reserved_file != INVALID_HANDLE_VALUE) static_cast<void>(give_back_room(reserved_file));
  put_keyboard_mode_back();
  return FALSE;
}

ConsoleEventGate console_events;
bool holding_console_events = false;

BOOL WINAPI hold_console_event(DWORD) {
  console_events.wait_while_held();
  return FALSE;
}

}  // namespace

void put_right_on_console_events() {
  SetConsoleCtrlHandler(put_right_on_console_event, TRUE);
}

JoinedFileLock::JoinedFileLock() {
  AcquireSRWLockExclusive(&joined_file_lock);
}

JoinedFileLock::~JoinedFileLock() {
  ReleaseSRWLockExclusive(&joined_file_lock);
}

void room_set_aside_in(HANDLE file) {
  reserved_file = file;
}

void no_room_set_aside_in(HANDLE file) {
  if (reserved_file == file) reserved_file = INVALID_HANDLE_VALUE;
}

// The handler is set once, at the first hold, after the one that puts right,
// so the host calls it first: the room and the keyboard are put right only
// once the hold is let go.
void hold_back_console_events() {
  if (!holding_console_events) {
    // Without the handler the events end the run as before: nothing else
    // is to be done about it.
    static_cast<void>(SetConsoleCtrlHandler(hold_console_event, TRUE));
    holding_console_events = true;
  }
  console_events.hold();
}

void let_console_events_through() {
  console_events.let_go();
}

}  // namespace seamvol::platform::windows
