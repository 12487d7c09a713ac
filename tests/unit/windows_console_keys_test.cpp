// Which console input ends the key pause of the Windows build.

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows/console_keys.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

// Builds console input records in memory and puts them to two questions: whether a record ends the
// pause, and whether its character is the first half of a pair. Both tables go through record_of,
// and the second then adds the character's UTF-16 unit, which the first leaves at zero. No console
// is read.
struct KeyCase {
  const char* what;
  WORD event_type;
  bool down;
  WORD key;
  bool ends;
};

// The key's fields are filled in whatever the event type is. They share a union with the other
// events, so the mouse row holds what would read as X pressed, and only the check of EventType can
// turn it down.
INPUT_RECORD record_of(const KeyCase& key) {
  INPUT_RECORD record{};
  record.EventType = key.event_type;
  record.Event.KeyEvent.bKeyDown = key.down ? TRUE : FALSE;
  record.Event.KeyEvent.wVirtualKeyCode = key.key;
  return record;
}

class ConsoleKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConsoleKeyTest, EndsThePauseOnlyForAKeyOfItsOwn) {
  EXPECT_EQ(platform::windows::ends_the_pause(record_of(GetParam())), GetParam().ends);
}

// Modifier and lock keys do not end the pause, whether they come under their general code or that
// of one side. A key let go does not either, so the release of a key pressed before the pause
// leaves it standing.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleKeyTest,
    ::testing::Values(KeyCase{"a letter pressed", KEY_EVENT, true, 'X', true},
                      KeyCase{"Enter pressed", KEY_EVENT, true, VK_RETURN, true},
                      KeyCase{"Escape pressed", KEY_EVENT, true, VK_ESCAPE, true},
                      KeyCase{"a letter let go", KEY_EVENT, false, 'X', false},
                      KeyCase{"Shift pressed", KEY_EVENT, true, VK_SHIFT, false},
                      KeyCase{"Ctrl pressed", KEY_EVENT, true, VK_CONTROL, false},
                      KeyCase{"Alt pressed", KEY_EVENT, true, VK_MENU, false},
                      KeyCase{"the left Shift pressed", KEY_EVENT, true, VK_LSHIFT, false},
                      KeyCase{"the right Shift pressed", KEY_EVENT, true, VK_RSHIFT, false},
                      KeyCase{"the left Ctrl pressed", KEY_EVENT, true, VK_LCONTROL, false},
                      KeyCase{"the right Ctrl pressed", KEY_EVENT, true, VK_RCONTROL, false},
                      KeyCase{"the left Alt pressed", KEY_EVENT, true, VK_LMENU, false},
                      KeyCase{"the right Alt (AltGr) pressed", KEY_EVENT, true, VK_RMENU, false},
                      KeyCase{"the left Windows key pressed", KEY_EVENT, true, VK_LWIN, false},
                      KeyCase{"the right Windows key pressed", KEY_EVENT, true, VK_RWIN, false},
                      KeyCase{"Caps Lock pressed", KEY_EVENT, true, VK_CAPITAL, false},
                      KeyCase{"Num Lock pressed", KEY_EVENT, true, VK_NUMLOCK, false},
                      KeyCase{"Scroll Lock pressed", KEY_EVENT, true, VK_SCROLL, false},
                      KeyCase{"the mouse moved", MOUSE_EVENT, true, 'X', false}),
    testing::RowName{});

struct PairCase {
  const char* what;
  bool down;
  wchar_t unit;
  bool begins;
};

class CharacterPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(CharacterPairTest, TakesTheSecondHalfOfACharacterBeyondTheBasicPlaneWithTheKey) {
  // The last value, true, only fills the row's ends field, which record_of does not read.
  INPUT_RECORD record = record_of({GetParam().what, KEY_EVENT, GetParam().down, 'X', true});
  record.Event.KeyEvent.uChar.UnicodeChar = GetParam().unit;
  EXPECT_EQ(platform::windows::begins_a_pair(record), GetParam().begins);
}

// First halves run from 0xD800 to 0xDBFF, and the rows test the last of them and the unit just
// below the range. U+1F600 comes as 0xD83D and then 0xDE00: the first begins a pair, the second
// does not.
INSTANTIATE_TEST_SUITE_P(
    Table, CharacterPairTest,
    ::testing::Values(PairCase{"a letter", true, L'x', false},
                      PairCase{"the first half of an emoji", true, 0xD83D, true},
                      PairCase{"the last first half", true, 0xDBFF, true},
                      PairCase{"a second half", true, 0xDE00, false},
                      PairCase{"the character before the halves", true, 0xD7FF, false},
                      PairCase{"the first half let go", false, 0xD83D, false}),
    testing::RowName{});

}  // namespace
}  // namespace seamvol
