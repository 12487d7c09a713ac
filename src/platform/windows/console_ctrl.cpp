/*
 * Counts holds under one lock and keeps an event's handler waiting until the count is zero; the
 * first event also shuts out later holds for good.
 */
#include "platform/windows/console_ctrl.hpp"

namespace seamvol::platform::windows {

namespace {

class Locked {
 public:
  explicit Locked(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK& lock_;
};

}  // namespace

void ConsoleEventGate::hold() {
  const Locked locked(lock_);
  // Nothing wakes this: the handler's thread ends the process meanwhile.
  while (event_came_) SleepConditionVariableSRW(&never_, &lock_, INFINITE, 0);
  ++holds_;
}

void ConsoleEventGate::let_go() {
  const Locked locked(lock_);
  if (--holds_ == 0) WakeAllConditionVariable(&let_go_);
}

void ConsoleEventGate::wait_while_held() {
  const Locked locked(lock_);
  // Set before the wait, so that no new hold can raise the count again; the sleep gives up the
  // lock, which let_go() needs.
  event_came_ = true;
  while (holds_ > 0) SleepConditionVariableSRW(&let_go_, &lock_, INFINITE, 0);
}

bool ConsoleEventGate::event_came() {
  const Locked locked(lock_);
  return event_came_;
}

}  // namespace seamvol::platform::windows
