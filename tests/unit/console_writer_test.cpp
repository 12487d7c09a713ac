/*
 * Checks where ConsoleWriter breaks lines and when it hands text to the host, with a fake platform
 * that collects the console output in a string. Two parameterized suites share one row type: the
 * pieces of a row go in one after another, a line end and a flush follow, and the collected text
 * must equal the expected output plus one CR LF. The first suite counts a byte as a column, the
 * second turns on a UTF-8 screen and counts character widths. The plain tests cover a screen
 * without UTF-8, whole lines and the buffering up to a flush.
 */
#include "join/console_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

// One row: the pieces go in separately because the writer decides before each piece whether it
// still fits the line. On a screen a character past column 80 also moves to the next line, while
// redirected output never breaks inside a piece.
struct WriterCase {
  // Becomes the test's name through RowName, and gtest requires names to be unique within an
  // instantiation.
  const char* what;
  bool on_screen;
  std::vector<std::string> pieces;
  // Leaves out the final CR LF, which the test body appends; a row that spelled it out would
  // expect it twice.
  std::string output;
};

class ConsoleWriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ConsoleWriterTest, PlacesPiecesOnEightyColumns) {
  testing::FakePlatform host;
  ConsoleWriter writer(host, GetParam().on_screen);
  for (const std::string& piece : GetParam().pieces) writer.piece(piece);
  writer.line_end();
  // The writer holds its text until a flush, so host.console must not be compared earlier.
  writer.flush();
  EXPECT_EQ(host.console, GetParam().output + "\r\n");
}

// The progress text "Now processing " takes 15 columns, so 65 more reach exactly 80 and 66 would
// reach 81. These two names stand on either side of that limit.
const std::string name65(65, 'N');
const std::string name66(66, 'N');
const std::string run100(100, 'R');
// Longer than the writer's buffer of a line, as a name of a deep folder is.
const std::string run300(300, 'L');

// The rows meet the limit from both sides: 70 + 10 columns fill the line without a break, and only
// the next piece, "C", brings the CR LF. The break is thus put off until something needs the room,
// which is why an empty piece at column 80 adds none. The run of 300 gives three lines of 80 and
// one of 60.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleWriterTest,
    ::testing::Values(WriterCase{"a name of 65 fits after the progress text",
                                 false,
                                 {"Now processing ", name65},
                                 "Now processing " + name65},
                      WriterCase{"a name of 66 gets a line of its own",
                                 false,
                                 {"Now processing ", name66},
                                 "Now processing \r\n" + name66},
                      WriterCase{"redirected output is never wrapped", false, {run100}, run100},
                      WriterCase{"after a long redirected piece the next starts a line",
                                 false,
                                 {run100, "X"},
                                 run100 + "\r\nX"},
                      WriterCase{"a long piece at column 1 is not preceded by a line end",
                                 true,
                                 {run100},
                                 std::string(80, 'R') + "\r\n" + std::string(20, 'R')},
                      WriterCase{"the screen wraps only a character past column 80",
                                 true,
                                 {std::string(80, 'S')},
                                 std::string(80, 'S')},
                      WriterCase{"a piece that fills the line exactly stays on it",
                                 true,
                                 {std::string(70, 'A'), std::string(10, 'B')},
                                 std::string(70, 'A') + std::string(10, 'B')},
                      WriterCase{"after a piece that ends at column 80 the next starts a line",
                                 true,
                                 {std::string(70, 'A'), std::string(10, 'B'), "C"},
                                 std::string(70, 'A') + std::string(10, 'B') + "\r\nC"},
                      WriterCase{"a redirected piece longer than the writer's buffer is whole",
                                 false,
                                 {"Now processing ", run300, "!"},
                                 "Now processing \r\n" + run300 + "\r\n!"},
                      WriterCase{"a piece longer than the writer's buffer wraps whole on screen",
                                 true,
                                 {run300},
                                 std::string(80, 'L') + "\r\n" + std::string(80, 'L') + "\r\n" +
                                     std::string(80, 'L') + "\r\n" + std::string(60, 'L')},
                      WriterCase{"an empty piece never starts a line",
                                 false,
                                 {std::string(80, 'A'), ""},
                                 std::string(80, 'A')}),
    testing::RowName{});

// A screen that shows UTF-8 counts the columns of characters, never their
// bytes, and moves a character whole.
class Utf8ScreenTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Utf8ScreenTest, PlacesWholeCharactersByTheirColumns) {
  testing::FakePlatform host;
  // Set before the writer is built, so the whole run happens on a UTF-8 screen.
  host.console_utf8 = true;
  ConsoleWriter writer(host, GetParam().on_screen);
  for (const std::string& piece : GetParam().pieces) writer.piece(piece);
  writer.line_end();
  writer.flush();
  EXPECT_EQ(host.console, GetParam().output + "\r\n");
}

// Two bytes but one column; the next constant is three bytes and two columns, and the combining
// mark is two bytes and no column. A writer that counted bytes would misplace all three.
const std::string e_acute = "\xC3\xA9";
const std::string wide_de = "\xE3\x83\x87";
const std::string combining_acute = "\xCC\x81";
const std::string a79(79, 'A');
const std::string a78(78, 'A');
// 130 bytes in 65 columns: after the 15 columns of the progress text it ends at column 80, while a
// count of bytes would give 145 and force a line end.
const std::string e_acutes65 = [] {
  std::string name;
  for (int i = 0; i < 65; ++i) name += e_acute;
  return name;
}();

// A wide character needs both of its columns: 78 + 2 fills the line, 79 + 2 moves the whole
// character down. In the redirected row the name is 65 characters but 66 bytes, and 15 + 66 = 81
// starts a line. The stray byte \xA9 is joined to "B" with a plus sign because a hex escape takes
// every hex digit that follows, B included.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ScreenTest,
    ::testing::Values(
        WriterCase{"an e acute at column 80 stays on the line",
                   true,
                   {a79 + e_acute + "B"},
                   a79 + e_acute + "\r\nB"},
        WriterCase{"an e acute past column 80 goes whole to the next line",
                   true,
                   {std::string(80, 'A') + e_acute},
                   std::string(80, 'A') + "\r\n" + e_acute},
        WriterCase{"a wide character at column 79 fills the line",
                   true,
                   {a78 + wide_de + "B"},
                   a78 + wide_de + "\r\nB"},
        WriterCase{"a wide character at column 80 goes whole to the next line",
                   true,
                   {a79 + wide_de},
                   a79 + "\r\n" + wide_de},
        WriterCase{"a combining mark past column 80 stays on its letter",
                   true,
                   {a79 + "e" + combining_acute + "B"},
                   a79 + "e" + combining_acute + "\r\nB"},
        WriterCase{"a piece of 65 characters of two bytes fits after the progress text",
                   true,
                   {"Now processing ", e_acutes65},
                   "Now processing " + e_acutes65},
        WriterCase{
            "a piece one column longer than the room starts a line",
            true,
            {std::string(70, 'A'), std::string(5, 'B') + wide_de + wide_de + wide_de},
            std::string(70, 'A') + "\r\n" + std::string(5, 'B') + wide_de + wide_de + wide_de},
        WriterCase{"a piece of wide characters that just fits the room stays",
                   true,
                   {std::string(70, 'A'), std::string(4, 'B') + wide_de + wide_de + wide_de},
                   std::string(70, 'A') + std::string(4, 'B') + wide_de + wide_de + wide_de},
        WriterCase{"a byte that begins no character is one column",
                   true,
                   {a79 + "\xA9" + "B"},
                   a79 + "\xA9" + "\r\nB"},
        WriterCase{"redirected output counts bytes and never wraps",
                   false,
                   {"Now processing ", std::string(33, 'N') + e_acute + std::string(31, 'N')},
                   "Now processing \r\n" + std::string(33, 'N') + e_acute + std::string(31, 'N')}),
    testing::RowName{});

// Here console_utf8 keeps the fake's own setting. The first byte of the e acute takes column 80
// and the second is one past it, so the line end falls between the two bytes.
TEST(Utf8ScreenTest, ANonUtf8ScreenCountsBytesAsItAlwaysDid) {
  testing::FakePlatform host;
  ConsoleWriter writer(host, true);
  writer.piece(a79 + e_acute);
  writer.line_end();
  writer.flush();
  EXPECT_EQ(host.console, a79 + "\xC3\r\n\xA9\r\n");
}

TEST(ConsoleWriterLineTest, EndsLinesWithCarriageReturnAndLineFeed) {
  testing::FakePlatform host;
  ConsoleWriter writer(host, true);
  // Fills the line exactly, so line_end must give one CR LF and not a second one for the wrap.
  writer.piece(std::string(80, 'S'));
  writer.line_end();
  writer.line({"All finished with ", "DEMO", ".KRZ !"});
  writer.flush();
  EXPECT_EQ(host.console, std::string(80, 'S') + "\r\nAll finished with DEMO.KRZ !\r\n");
}

TEST(ConsoleWriterLineTest, GivesTheHostTheLinesItHoldsInOneWriteWhenFlushed) {
  testing::FakePlatform host;
  ConsoleWriter writer(host, false);
  writer.line({"Now processing ", "DEMO", ".KR1"});
  writer.line({"All finished with ", "DEMO", ".KRZ !"});
  // Both lines are complete by now, which shows that a line end alone does not cause a write.
  EXPECT_EQ(host.console_attempts, 0);
  writer.flush();
  EXPECT_EQ(host.console_attempts, 1);
  EXPECT_EQ(host.console, "Now processing DEMO.KR1\r\nAll finished with DEMO.KRZ !\r\n");
  writer.flush();
  EXPECT_EQ(host.console_attempts, 1) << "nothing held, nothing written";
}

TEST(ConsoleWriterLineTest, GivesTheHostWhatItHoldsBeforeItCanHoldNoMore) {
  testing::FakePlatform host;
  ConsoleWriter writer(host, false);
  const std::string text(70, 'L');
  const std::string line = text + "\r\n";
  // Each line is 72 bytes with its CR LF. The division rounds down, so fewer than 72 bytes stay
  // free after the loop and one more line cannot fit.
  const std::size_t fitting = ConsoleWriter::capacity / line.size();
  for (std::size_t count = 0; count < fitting; ++count) writer.line({text});
  EXPECT_EQ(host.console_attempts, 0) << "the lines that fit are all held";
  // This line forces the held ones out. The console then shows exactly those, so a line is not
  // split between two writes.
  writer.line({text});
  std::string held;
  for (std::size_t count = 0; count < fitting; ++count) held += line;
  EXPECT_EQ(host.console, held) << "the line that does not fit waits for the next write";
  EXPECT_EQ(host.console_attempts, 1);
}

}  // namespace
}  // namespace seamvol
