// Runs a program in this console and, once it asks for a key, writes into the
// console's input what is no key press (keys let go, modifiers alone, left
// and right, focus and mouse events), then one key press:
// feed_keys [--rename FOLDER NEW-NAME] [--key-after] PROGRAM [WORD...].
// With --rename, the folder is renamed once the program asks, before the key
// press; with --key-after, that key press is a character beyond the basic
// plane, sent in two halves as consoles send it, and a second key press
// follows it at once, which must still be in the console's input when the
// program has ended. Ends with
// the program's exit status; with 124 when the program ended before the key
// press, 125 when it never asked, 127 when the folder could not be renamed,
// 121 when the second key press was not left in the input.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "child_process.hpp"

namespace {

constexpr DWORD patience_ms = 60000;
constexpr DWORD step_ms = 50;

// Whether the console's screen shows the text anywhere.
bool screen_shows(HANDLE screen, const std::wstring& text) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(screen, &info) == FALSE) return false;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  std::wstring shown(cells, L' ');
  DWORD read = 0;
  if (ReadConsoleOutputCharacterW(screen, shown.data(), cells, {0, 0}, &read) == FALSE) {
    return false;
  }
  shown.resize(read);
  return shown.find(text) != std::wstring::npos;
}

INPUT_RECORD key(WORD virtual_key, bool down, wchar_t character = 0) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  return record;
}

std::vector<INPUT_RECORD> no_key_presses() {
  std::vector<INPUT_RECORD> records{key('X', false, L'x')};
  for (const WORD modifier : {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL, VK_RCONTROL,
                              VK_MENU, VK_LMENU, VK_RMENU, VK_LWIN, VK_RWIN, VK_CAPITAL}) {
    records.push_back(key(modifier, true));
    records.push_back(key(modifier, false));
  }
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  records.push_back(focus);
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  records.push_back(mouse);
  return records;
}

bool write_input(HANDLE input, const std::vector<INPUT_RECORD>& records) {
  DWORD written = 0;
  return WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written) !=
             FALSE &&
         written == records.size();
}

// Whether the first key press left in the console's input is the key's.
bool next_key_press_is(HANDLE input, WORD virtual_key) {
  DWORD left = 0;
  while (GetNumberOfConsoleInputEvents(input, &left) != FALSE && left > 0) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (ReadConsoleInputW(input, &record, 1, &read) == FALSE || read != 1) return false;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != FALSE) {
      return record.Event.KeyEvent.wVirtualKeyCode == virtual_key;
    }
  }
  return false;
}

// Waits until the program has read every record written, or has ended.
void wait_until_read(HANDLE input, HANDLE program) {
  for (DWORD waited = 0; waited < patience_ms; waited += step_ms) {
    DWORD left = 0;
    if (GetNumberOfConsoleInputEvents(input, &left) == FALSE || left == 0) return;
    if (WaitForSingleObject(program, step_ms) == WAIT_OBJECT_0) return;
  }
}

}  // namespace

int main() {
  using namespace seamvol::helpers;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr || count < 2) return 120;
  int first = 1;
  const wchar_t* rename_from = nullptr;
  const wchar_t* rename_to = nullptr;
  if (count > first + 2 && std::wstring(words[first]) == L"--rename") {
    rename_from = words[first + 1];
    rename_to = words[first + 2];
    first += 3;
  }
  const bool key_after = count > first && std::wstring(words[first]) == L"--key-after";
  if (key_after) ++first;
  if (count <= first) return 120;
  PROCESS_INFORMATION process{};
  if (!start(words[first], command_line(words, first, count), process)) return 122;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE screen = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD waited = 0;
  while (!screen_shows(screen, L"Hit any key") && waited < patience_ms) {
    if (WaitForSingleObject(process.hProcess, step_ms) == WAIT_OBJECT_0) return 125;
    waited += step_ms;
  }
  if (waited >= patience_ms) return 125;
  // The prompt is written before the keys typed so far are discarded.
  Sleep(500);
  if (rename_from != nullptr && MoveFileW(rename_from, rename_to) == FALSE) return 127;
  if (!write_input(input, no_key_presses())) return 126;
  wait_until_read(input, process.hProcess);
  if (WaitForSingleObject(process.hProcess, 500) == WAIT_OBJECT_0) return 124;
  std::vector<INPUT_RECORD> keys{key('X', true, L'x'), key('X', false, L'x')};
  if (key_after) {
    // U+1F600, then the letter l.
    keys = {key(VK_PACKET, true, 0xD83D), key(VK_PACKET, false, 0xD83D),
            key(VK_PACKET, true, 0xDE00), key(VK_PACKET, false, 0xDE00),
            key('L', true, L'l'),         key('L', false, L'l')};
  }
  if (!write_input(input, keys)) return 126;
  const DWORD status = status_at_end(process);
  LocalFree(words);
  if (key_after && !next_key_press_is(input, 'L')) return 121;
  return static_cast<int>(status);
}
