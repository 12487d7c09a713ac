#pragma once

// The console on Windows: what the program writes to it, and the key pause.

#include <string_view>

#include "platform/platform.hpp"

namespace seamvol::platform::windows {

bool is_console(Stream stream);
bool write_console(std::string_view text);

void prepare_keyboard();
void wait_for_key();
void put_keyboard_back();
// The input mode the console had before the pause, set again from the
// handler's thread of a console event: the process ends next.
void put_keyboard_mode_back();

}  // namespace seamvol::platform::windows
