#pragma once

// What the console's events (Ctrl-C, Ctrl-Break, its close) find on Windows.
// The host calls their handlers on a thread of their own while the main
// thread goes on.

#include <windows.h>

namespace seamvol::platform::windows {

// Sets the handler that puts right what an event must find right before the
// process ends: the room set aside past the end of the joined file, and the
// console's input mode while a key is awaited.
void put_right_on_console_events();

// Held around everything that changes the joined file's size or handle, so
// that the handler gives back exactly what lies past the last byte written.
class JoinedFileLock {
 public:
  JoinedFileLock();
  JoinedFileLock(const JoinedFileLock&) = delete;
  JoinedFileLock& operator=(const JoinedFileLock&) = delete;
  ~JoinedFileLock();
};

// The file whose room an event gives back from now on, under the lock.
void room_set_aside_in(HANDLE file);
// None of the file's room is given back by an event any more, under the lock.
void no_room_set_aside_in(HANDLE file);

// Events held back while a file of the run's own making stands that must
// not outlive it; holds nest.
void hold_back_console_events();
void let_console_events_through();

}  // namespace seamvol::platform::windows
