#pragma once

// Which console input ends the key pause.

#include <windows.h>

namespace seamvol::platform::windows {

// A key pressed down; Shift, Ctrl, Alt, the Windows keys and the lock keys
// alone are no key, as for DOS's key wait and cmd's pause.
bool ends_the_pause(const INPUT_RECORD& record);

// A key press whose character is the first half of one beyond the basic
// plane (an emoji): the console sends the second half as a key press of its
// own, which belongs to the same key.
bool begins_a_pair(const INPUT_RECORD& record);

}  // namespace seamvol::platform::windows
