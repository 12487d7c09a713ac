// How the console's events wait while the run holds them back: on the
// handler's own thread, as the host calls it.

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows/console_ctrl.hpp"

namespace seamvol {
namespace {

using platform::windows::ConsoleEventGate;

// Long enough for a handler that does not wait to have returned; a handler
// that waits as it should passes this test however long the machine takes.
constexpr DWORD a_while_ms = 200;
// A handler or a hold that should return and does not fails here, not at
// the suite's timeout.
constexpr DWORD bound_ms = 20000;

DWORD WINAPI handle_event(void* gate) {
  static_cast<ConsoleEventGate*>(gate)->wait_while_held();
  return 0;
}

DWORD WINAPI begin_hold(void* gate) {
  static_cast<ConsoleEventGate*>(gate)->hold();
  return 0;
}

HANDLE on_own_thread(LPTHREAD_START_ROUTINE routine, ConsoleEventGate& gate) {
  return CreateThread(nullptr, 0, routine, &gate, 0, nullptr);
}

void wait_for_event(ConsoleEventGate& gate) {
  while (!gate.event_came()) Sleep(1);
}

TEST(ConsoleEventGateTest, AnEventOutsideAHoldGoesToTheHostAtOnce) {
  ConsoleEventGate gate;
  const HANDLE handler = on_own_thread(handle_event, gate);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(WaitForSingleObject(handler, bound_ms), WAIT_OBJECT_0);
  CloseHandle(handler);
}

TEST(ConsoleEventGateTest, AnEventInNestedHoldsWaitsUntilTheLastIsLetGo) {
  ConsoleEventGate gate;
  gate.hold();
  gate.hold();
  const HANDLE handler = on_own_thread(handle_event, gate);
  ASSERT_NE(handler, nullptr);
  wait_for_event(gate);
  EXPECT_EQ(WaitForSingleObject(handler, a_while_ms), static_cast<DWORD>(WAIT_TIMEOUT));
  gate.let_go();
  EXPECT_EQ(WaitForSingleObject(handler, a_while_ms), static_cast<DWORD>(WAIT_TIMEOUT));
  gate.let_go();
  EXPECT_EQ(WaitForSingleObject(handler, bound_ms), WAIT_OBJECT_0);
  CloseHandle(handler);
}

TEST(ConsoleEventGateTest, HoldsLetGoBeforeAnEventLeaveItToTheHost) {
  ConsoleEventGate gate;
  gate.hold();
  gate.hold();
  gate.let_go();
  gate.let_go();
  const HANDLE handler = on_own_thread(handle_event, gate);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(WaitForSingleObject(handler, bound_ms), WAIT_OBJECT_0);
  CloseHandle(handler);
}

TEST(ConsoleEventGateTest, NoHoldBeginsOnceAnEventHasCome) {
  // Left standing: the hold it is asked for never begins, as the process
  // it would end is gone by then.
  static ConsoleEventGate gate;
  const HANDLE handler = on_own_thread(handle_event, gate);
  ASSERT_NE(handler, nullptr);
  ASSERT_EQ(WaitForSingleObject(handler, bound_ms), WAIT_OBJECT_0);
  CloseHandle(handler);
  const HANDLE holder = on_own_thread(begin_hold, gate);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(WaitForSingleObject(holder, a_while_ms), static_cast<DWORD>(WAIT_TIMEOUT));
  // It sleeps without the gate's lock, so ending it leaves the gate usable.
  TerminateThread(holder, 0);
  CloseHandle(holder);
}

}  // namespace
}  // namespace seamvol
