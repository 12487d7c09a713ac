#include "platform/windows/console_keys.hpp"

namespace seamvol::platform::windows {

namespace {

bool is_modifier(WORD key) {
  switch (key) {
    // Some consoles name the left and the right key of each kind.
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ends_the_pause(const INPUT_RECORD& record) {
  return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != FALSE &&
         !is_modifier(record.Event.KeyEvent.wVirtualKeyCode);
}

}  // namespace seamvol::platform::windows
