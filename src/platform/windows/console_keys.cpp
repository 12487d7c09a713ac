/*
 * Sorts console input records for the key pause: the press of a key other than a modifier or lock
 * key ends it, and one carrying a high surrogate has a second half to follow.
 */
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

bool begins_a_pair(const INPUT_RECORD& record) {
  const auto unit = static_cast<unsigned>(record.Event.KeyEvent.uChar.UnicodeChar);
  // U+1F600 comes as 0xD83D, inside this range, then 0xDE00, outside it.
  return ends_the_pause(record) && unit >= 0xD800U && unit <= 0xDBFFU;
}

}  // namespace seamvol::platform::windows
