/*
 * Checks the text-screen model and the output buffer in memory, without a terminal. Text goes into
 * a TextScreen, whose cells, attributes and cursor are then compared with what the write should
 * leave, including wrapping, scrolling and clearing. A recording observer checks that changes are
 * announced in the order they happen. The OutputBuffer tests collect the pieces in which a line is
 * handed on, and one of them feeds these pieces to a screen, the way the two are used together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/screen.h"

namespace pelnoro {
namespace {

std::string row_text(const TextScreen& screen, int row) {
  std::string text;
  for (int column = 0; column < screen.columns(); ++column) text += screen.cell(row, column).ch;
  return text;
}

// Checks the attribute as well as the blank, since a blank in the wrong attribute would show as a
// strip of wrong background.
void expect_row_blank(const TextScreen& screen, int row, std::uint8_t attr) {
  for (int column = 0; column < screen.columns(); ++column) {
    EXPECT_EQ(screen.cell(row, column).ch, ' ') << "row " << row << " column " << column;
    EXPECT_EQ(screen.cell(row, column).attr, attr) << "row " << row << " column " << column;
  }
}

struct ColourCase {
  std::uint8_t attr;
  std::uint8_t colour;
  std::uint8_t expected;
};

class SetTextColor : public testing::TestWithParam<ColourCase> {};

TEST_P(SetTextColor, KeepsBackgroundDropsBlinkAndMapsHighColoursToBlinking) {
  const ColourCase& c = GetParam();
  EXPECT_EQ(attribute_with_colour(c.attr, c.colour), c.expected);
  TextScreen screen(4, 2, c.attr);
  screen.set_text_color(c.colour);
  EXPECT_EQ(screen.text_attr(), c.expected);
}

// The low four bits of the colour become the foreground, and a colour above 15 sets the blink bit,
// 80h. So 25, which is 19h, on 07h gives 89h, and 16 on 70h gives F0h. Background bits stay, as in
// 1Fh to 19h, and an old blink bit goes, as in 8Fh to 09h.
INSTANTIATE_TEST_SUITE_P(Attributes, SetTextColor,
                         testing::Values(ColourCase{0x07, 9, 0x09}, ColourCase{0x1F, 9, 0x19},
                                         ColourCase{0x8F, 9, 0x09}, ColourCase{0x07, 25, 0x89},
                                         ColourCase{0x70, 16, 0xF0}, ColourCase{0xFF, 0, 0x70},
                                         ColourCase{0x00, 0xFF, 0x8F}));

TEST(StartupAttribute, ClearsOnlyTheBlinkBit) {
  EXPECT_EQ(startup_attribute(0x87), 0x07);
  EXPECT_EQ(startup_attribute(0x07), 0x07);
  EXPECT_EQ(startup_attribute(0xFF), 0x7F);
}

TEST(TextScreen, StartsBlankInTheStartAttributeWithTheWindowTheWholeScreen) {
  TextScreen screen(6, 3, 0x07);
  EXPECT_EQ(screen.window().left, 0);
  EXPECT_EQ(screen.window().top, 0);
  EXPECT_EQ(screen.window().right, 5);
  EXPECT_EQ(screen.window().bottom, 2);
  for (int row = 0; row < 3; ++row) expect_row_blank(screen, row, 0x07);
  EXPECT_EQ(screen.cursor_row(), 0);
  EXPECT_EQ(screen.cursor_column(), 0);
}

TEST(TextScreen, WritesInTheCurrentAttributeAndHandlesCrAndLf) {
  TextScreen screen(6, 3, 0x07);
  screen.write("ab", nullptr);
  screen.set_text_color(9);
  screen.write("c\r\nd", nullptr);
  EXPECT_EQ(row_text(screen, 0), "abc   ");
  EXPECT_EQ(row_text(screen, 1), "d     ");
  EXPECT_EQ(screen.cell(0, 1).attr, 0x07);
  EXPECT_EQ(screen.cell(0, 2).attr, 0x09);
  EXPECT_EQ(screen.cell(1, 0).attr, 0x09);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

// The fifth character moves the cursor to row 1 at once, not when the next character comes. CR
// then changes nothing and LF goes on to row 2, which leaves row 1 empty.
TEST(TextScreen, LineExactlyAsWideAsTheWindowLeavesAnEmptyRowBelowIt) {
  TextScreen screen(5, 4, 0x07);
  screen.write("abcde\r\n", nullptr);
  EXPECT_EQ(row_text(screen, 0), "abcde");
  expect_row_blank(screen, 1, 0x07);
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 0);
}

TEST(TextScreen, LongLineWrapsToTheLeftColumnOfTheNextRow) {
  TextScreen screen(4, 3, 0x07);
  screen.write("abcdefg", nullptr);
  EXPECT_EQ(row_text(screen, 0), "abcd");
  EXPECT_EQ(row_text(screen, 1), "efg ");
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 3);
}

// Colour 1Eh is above 15, so it turns into Eh with the blink bit: 8Eh. The line c stands on the
// bottom row, its LF scrolls, and the blank row that comes in carries 8Eh while b keeps its 07h.
TEST(TextScreen, LineEndOnTheBottomRowScrollsAndBlanksTheNewRowInTheCurrentAttribute) {
  TextScreen screen(4, 3, 0x07);
  screen.write("a\r\nb\r\n", nullptr);
  screen.set_text_color(0x1E);  // blinking yellow: the new row takes it, not the start's 07h
  screen.write("c\r\n", nullptr);
  EXPECT_EQ(row_text(screen, 0), "b   ");
  EXPECT_EQ(row_text(screen, 1), "c   ");
  EXPECT_EQ(screen.cell(0, 0).attr, 0x07);
  EXPECT_EQ(screen.cell(1, 0).attr, 0x8E);
  expect_row_blank(screen, 2, 0x8E);
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 0);
}

// Filling the bottom row with xyz scrolls right away, so w lands in column 0 of the new bottom
// row.
TEST(TextScreen, WrapOnTheBottomRowScrolls) {
  TextScreen screen(3, 2, 0x07);
  screen.write("\r\nxyzw", nullptr);
  EXPECT_EQ(row_text(screen, 0), "xyz");
  EXPECT_EQ(row_text(screen, 1), "w  ");
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(TextScreen, ClearUsesTheAttributeCurrentAtTheCallAndHomesTheCursor) {
  TextScreen screen(4, 2, 0x07);
  screen.write("abcdef", nullptr);
  screen.set_text_color(0x0C);
  screen.clear(nullptr);
  // Changing the colour after the clear must not touch cells already blanked; they stay 0Ch.
  screen.set_text_color(9);
  expect_row_blank(screen, 0, 0x0C);
  expect_row_blank(screen, 1, 0x0C);
  EXPECT_EQ(screen.cursor_row(), 0);
  EXPECT_EQ(screen.cursor_column(), 0);
}

// What the screen told its observer, as text.
class Recorder : public ScreenObserver {
 public:
  // The attribute is widened to a number by to_string, so 09h is recorded as "9" and not as a
  // control character.
  void cell_written(int row, int column, char ch, std::uint8_t attr) override {
    events.push_back("put " + std::to_string(row) + "," + std::to_string(column) + " " + ch + " " +
                     std::to_string(attr));
  }
  void scrolled_up(std::uint8_t attr) override {
    events.push_back("scroll " + std::to_string(attr));
  }
  void cleared(std::uint8_t attr) override { events.push_back("clear " + std::to_string(attr)); }
  std::vector<std::string> events;
};

// On a screen of one row b fills the row, so a scroll is reported before c is put; the final LF
// causes the second scroll. CR and the change of colour cause no event.
TEST(TextScreen, TellsItsObserverOfEveryChangeInOrder) {
  TextScreen screen(2, 1, 0x07);
  Recorder recorder;
  screen.clear(&recorder);
  screen.set_text_color(9);
  screen.write("abc\r\n", &recorder);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"clear 7", "put 0,0 a 9", "put 0,1 b 9",
                                                       "scroll 9", "put 0,0 c 9", "scroll 9"}));
}

// Each piece is copied into a string, because the buffer it may point into is gone when this
// function returns.
std::vector<std::string> write_outs_of(std::string_view text) {
  OutputBuffer buffer;
  std::vector<std::string> write_outs;
  buffer.put_line(text, [&](std::string_view chars) { write_outs.emplace_back(chars); });
  return write_outs;
}

TEST(OutputBuffer, EmptyTextWritesOnlyTheLineEnd) {
  EXPECT_EQ(write_outs_of(""), std::vector<std::string>{"\r\n"});
  TextScreen screen(5, 3, 0x07);
  screen.write("ab", nullptr);
  for (const std::string& chars : write_outs_of("")) screen.write(chars, nullptr);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 0);
  EXPECT_EQ(row_text(screen, 0), "ab   ");
}

TEST(OutputBuffer, ShortLineIsOneWriteOut) {
  EXPECT_EQ(write_outs_of("hello"), std::vector<std::string>{"hello\r\n"});
}

TEST(OutputBuffer, EveryFullBufferIsWrittenOutAndTheLineEndFlushesTheRest) {
  const std::string long_text(200, 'x');
  const std::vector<std::string> write_outs = write_outs_of(long_text);
  ASSERT_EQ(write_outs.size(), 2u);
  EXPECT_EQ(write_outs[0], std::string(128, 'x'));
  EXPECT_EQ(write_outs[1], std::string(72, 'x') + "\r\n");
}

// Text and line end together make 126 + 2 = 128 characters: the full buffer is written out, and
// the closing flush still comes, with nothing in it. With 127 characters the CR fills the buffer
// and the LF goes out alone.
TEST(OutputBuffer, LineFillingTheBufferExactlyStillEndsWithAFlush) {
  EXPECT_EQ(write_outs_of(std::string(126, 'y')),
            (std::vector<std::string>{std::string(126, 'y') + "\r\n", ""}));
  EXPECT_EQ(write_outs_of(std::string(127, 'y')),
            (std::vector<std::string>{std::string(127, 'y') + "\r", "\n"}));
}

// The first line leaves two letters after its full 128; they must go out with that line and not
// turn up in front of b.
TEST(OutputBuffer, StartsEachLineEmpty) {
  OutputBuffer buffer;
  std::vector<std::string> write_outs;
  auto record = [&](std::string_view chars) { write_outs.emplace_back(chars); };
  buffer.put_line(std::string(130, 'a'), record);
  buffer.put_line("b", record);
  EXPECT_EQ(write_outs.back(), "b\r\n");
}

}  // namespace
}  // namespace pelnoro
