/*
 * Checks how a console writer lays pieces of text on lines of 80 columns and when it hands its
 * text to the host. The tests build a ConsoleWriter on an in-memory host, feed it pieces or whole
 * lines, and compare what reached the host's console. The writer holds text back, so a test has to
 * flush before it looks at the console, unless the holding itself is what it checks. The flag
 * given to the constructor selects between screen output, which also breaks inside a piece, and
 * redirected output, which breaks only between pieces.
 */
#include "join/console_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.hpp"
#include "test_support.hpp"

namespace seamvol {
namespace {

struct WriterCase {
  const char* what;
  bool on_screen;
  std::vector<std::string> pieces;
  std::string output;
};

class ConsoleWriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ConsoleWriterTest, PlacesPiecesOnEightyColumns) {
  testing::FakePlatform host;
  ConsoleWriter writer(host, GetParam().on_screen);
  for (const std::string& piece : GetParam().pieces) writer.piece(piece);
  writer.line_end();
  writer.flush();
  // The rows leave out the closing line end, which line_end adds once to each of them. A full line
  // that was broken too early would show here as a second one.
  EXPECT_EQ(host.console, GetParam().output + "\r\n");
}

// "Now processing " takes 15 columns, so 65 more end exactly at column 80 while 66 would reach
// column 81. The two names stand on either side of the limit.
const std::string name65(65, 'N');
const std::string name66(66, 'N');
const std::string run100(100, 'R');
// Longer than the writer's buffer of a line, as a name of a deep folder is.
const std::string run300(300, 'L');

// A piece that would end past column 80 starts a new line, unless it already stands at column 1.
// So 15 + 66 = 81 breaks, 70 + 10 = 80 does not, and 100 at column 1 has no line end before it. On
// screen a long piece is also cut: 300 characters come out as 80, 80, 80 and 60.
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

TEST(ConsoleWriterLineTest, EndsLinesWithCarriageReturnAndLineFeed) {
  testing::FakePlatform host;
  ConsoleWriter writer(host, true);
  // These 80 characters fill the line, but the break waits until more text comes. The line_end
  // below is then the one line end after them, and no blank line appears.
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
  // A finished line alone must not cause a write; both lines wait for the flush.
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
  // Each line is 70 characters plus carriage return and line feed, 72 in all. The division rounds
  // down, so this many lines fit and one more does not, whatever the capacity is.
  const std::size_t fitting = ConsoleWriter::capacity / line.size();
  for (std::size_t count = 0; count < fitting; ++count) writer.line({text});
  EXPECT_EQ(host.console_attempts, 0) << "the lines that fit are all held";
  // The extra line makes the writer hand over what it held, in one write, and keep the new line
  // whole. No flush follows, so that line is missing from the console.
  writer.line({text});
  std::string held;
  for (std::size_t count = 0; count < fitting; ++count) held += line;
  EXPECT_EQ(host.console, held) << "the line that does not fit waits for the next write";
  EXPECT_EQ(host.console_attempts, 1);
}

}  // namespace
}  // namespace seamvol
