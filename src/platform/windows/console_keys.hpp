#pragma once

// Which console input ends the key pause.

#include <windows.h>

namespace seamvol::platform::windows {

// A key pressed down; Shift, Ctrl, Alt, the Windows keys and the lock keys
// alone are no key, as for DOS's key wait and cmd's pause.
bool ends_the_pause(const INPUT_RECORD& record);

}  // namespace seamvol::platform::windows
