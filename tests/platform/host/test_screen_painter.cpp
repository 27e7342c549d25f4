/*
 * Checks that the bytes the painter produces leave a terminal showing the same text, colours and
 * cursor as the screen. Each batch has a fixed order: the painter begins, the screen carries out a
 * write or clear with the painter attached, and the painter ends with the screen's final cursor.
 * The resulting bytes go to a small terminal emulator whose cells are then compared with the
 * screen's. Both sides keep their state between batches, so a mistake can also surface in a later
 * one. Several tests have no assertions of their own, because each write or clear does the
 * checking.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/screen.h"
#include "platform/host/screen_painter.h"
#include "support/sgr.h"

namespace pelnoro::platform {
namespace {

// A small terminal: the control sequences the painter may use, deferred wrap
// at the last column (as common terminals do), erasing in the current
// background. Cells keep their colours as a PC attribute, decoded from SGR.
class MiniTerminal {
 public:
  MiniTerminal(int columns, int rows)
      : columns_(columns),
        rows_(rows),
        cells_(static_cast<std::size_t>(columns) * rows, Cell{' ', 0x07}) {}

  // Nothing of a partial sequence is kept between calls, so each batch must end on a complete one.
  // A failed ASSERT leaves this function and drops the rest of the batch, and the comparison that
  // follows will probably fail too.
  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char ch = bytes[i];
      if (ch != '\x1b') {
        ASSERT_GE(ch, ' ') << "unexpected control byte " << int(ch);
        print(ch);
        continue;
      }
      ASSERT_LT(i + 1, bytes.size());
      // ESC D has no bracket and no parameters, so it is handled before the check for '['.
      if (bytes[i + 1] == 'D') {
        index();
        ++i;
        continue;
      }
      ASSERT_EQ(bytes[i + 1], '[');
      std::size_t end = i + 2;
      while (end < bytes.size() &&
             (bytes[end] == ';' || (bytes[end] >= '0' && bytes[end] <= '9'))) {
        ++end;
      }
      ASSERT_LT(end, bytes.size());
      control(bytes[end], numbers(bytes.substr(i + 2, end - i - 2)));
      i = end;
    }
  }

  const Cell& cell(int row, int column) const { return cells_[row * columns_ + column]; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool wrap_pending() const { return wrap_pending_; }

 private:
  static std::vector<int> numbers(std::string_view text) {
    // Starting with one zero makes an empty parameter text read as {0}, so ESC[m acts as ESC[0m. A
    // semicolon opens the next number: "0;94;49" gives 0, 94 and 49.
    std::vector<int> values{0};
    for (char ch : text) {
      if (ch == ';') {
        values.push_back(0);
      } else {
        values.back() = values.back() * 10 + (ch - '0');
      }
    }
    return values;
  }

  void print(char ch) {
    // The wrap owed by a character in the last column happens only now. On 4 columns, "wxyz"
    // leaves the cursor on z, and the next character goes to column 0 of the row below, scrolling
    // if that was the bottom row.
    if (wrap_pending_) {
      column_ = 0;
      index();
    }
    cells_[row_ * columns_ + column_] = Cell{ch, attr_};
    if (column_ == columns_ - 1) {
      wrap_pending_ = true;
    } else {
      ++column_;
    }
  }

  void index() {
    // Moving down settles a pending wrap but leaves the column alone, so print() has to reset the
    // column itself.
    wrap_pending_ = false;
    if (row_ < rows_ - 1) {
      ++row_;
      return;
    }
    // At the bottom the top row is dropped and a blank one appended, so the cell count and the
    // cursor row stay the same.
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    cells_.resize(cells_.size() + columns_, blank());
  }

  // Keeps the background bits and drops text colour and blinking: erasing under 0x1C leaves spaces
  // with 0x17.
  Cell blank() const { return Cell{' ', static_cast<std::uint8_t>(0x07 | (attr_ & 0x70))}; }

  void control(char final, const std::vector<int>& args) {
    // Any control sequence cancels the pending wrap, colour changes included. The column stays on
    // the last cell, so a character printed right after one would overwrite that cell instead of
    // wrapping.
    wrap_pending_ = false;
    switch (final) {
      case 'H':
        ASSERT_EQ(args.size(), 2u);
        // Terminal positions count from 1, the cells from 0.
        row_ = args[0] - 1;
        column_ = args[1] - 1;
        ASSERT_TRUE(row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_);
        break;
      case 'J':
        ASSERT_EQ(args, std::vector<int>{2});
        for (Cell& c : cells_) c = blank();
        break;
      case 'K':
        ASSERT_EQ(args, std::vector<int>{2});
        for (int column = 0; column < columns_; ++column)
          cells_[row_ * columns_ + column] = blank();
        break;
      case 'm':
        for (int value : args) sgr(value);
        break;
      default:
        FAIL() << "unexpected control sequence ending in " << final;
    }
  }

  void sgr(int value) {
    // An empty result marks a code the helper does not accept; the attribute is then left as it
    // was and the test fails.
    const std::optional<std::uint8_t> next = test::apply_sgr(attr_, value);
    if (next) {
      attr_ = *next;
    } else {
      ADD_FAILURE() << "unexpected SGR " << value;
    }
  }

  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  std::uint8_t attr_ = 0x07;
};

// Drives a screen and a terminal side by side; after every batch the terminal
// must show the screen's cells and cursor (blank cells: their background).
class PaintedScreen {
 public:
  // start_attr reaches the screen alone. The terminal always starts at 0x07, so the painter has to
  // send any other attribute itself.
  PaintedScreen(int columns, int rows, std::uint8_t start_attr = 0x07,
                TerminalStyle style = TerminalStyle::colour)
      : screen_(columns, rows, start_attr),
        painter_(style, rows),
        terminal_(columns, rows),
        colours_shown_(style == TerminalStyle::colour) {}

  void write(std::string_view chars) {
    painter_.begin();
    screen_.write(chars, &painter_);
    show();
  }
  void clear() {
    painter_.begin();
    screen_.clear(&painter_);
    show();
  }
  void set_text_color(std::uint8_t colour) { screen_.set_text_color(colour); }
  const MiniTerminal& terminal() const { return terminal_; }
  std::size_t bytes_written() const { return bytes_written_; }

  void expect_terminal_matches() const {
    for (int row = 0; row < screen_.rows(); ++row) {
      for (int column = 0; column < screen_.columns(); ++column) {
        const Cell& want = screen_.cell(row, column);
        const Cell& got = terminal_.cell(row, column);
        ASSERT_EQ(got.ch, want.ch) << "row " << row << " column " << column;
        // Blank cells show only their background; without colours only
        // blinking shows.
        std::uint8_t mask = want.ch == ' ' ? 0x70 : 0xFF;
        // In monochrome a blank cell ends with mask 0x70 & 0x80 = 0, so only its character is
        // compared.
        if (!colours_shown_) mask &= 0x80;
        ASSERT_EQ(got.attr & mask, want.attr & mask) << "row " << row << " column " << column;
      }
    }
    EXPECT_EQ(terminal_.row(), screen_.cursor_row());
    EXPECT_EQ(terminal_.column(), screen_.cursor_column());
    // A wrap left pending would move the next character to another row although the cursor
    // position looks right, so each batch has to end without one.
    EXPECT_FALSE(terminal_.wrap_pending());
  }

 private:
  void show() {
    std::string_view bytes = painter_.end(screen_.cursor_row(), screen_.cursor_column());
    bytes_written_ += bytes.size();
    terminal_.feed(bytes);
    expect_terminal_matches();
  }

  TextScreen screen_;
  TerminalPainter painter_;
  MiniTerminal terminal_;
  bool colours_shown_;
  std::size_t bytes_written_ = 0;
};

TEST(TerminalPainter, TerminalFollowsWrapAndScrollAtEveryWidth) {
  for (int columns : {1, 2, 5, 8}) {
    SCOPED_TRACE("columns " + std::to_string(columns));
    PaintedScreen painted(columns, 3);
    painted.clear();
    painted.set_text_color(9);
    // The lengths run from an empty line through an exact fit to one character more than two full
    // rows, which for 5 columns is 0 to 11.
    for (int length = 0; length <= 2 * columns + 1; ++length) {
      painted.write(std::string(length, static_cast<char>('a' + length % 26)) + "\r\n");
    }
  }
}

TEST(TerminalPainter, ExactWidthLineOnTheBottomRowScrollsOnceNotTwice) {
  PaintedScreen painted(4, 3);
  painted.write("\r\n\r\n");
  painted.write("wxyz");  // cursor now wraps on the bottom row: one scroll
  painted.write("\r\n");  // and the line end another
}

TEST(TerminalPainter, ColoursBlinkAndBackgroundsReachTheTerminal) {
  PaintedScreen painted(6, 3);
  for (std::uint8_t colour : {0x1F, 0x04, 0x0E, 0x08, 0x07, 0x09, 0x8F}) {
    painted.set_text_color(colour);
    painted.write("ab");
  }
  painted.write("\r\n\r\n\r\n");
}

TEST(TerminalPainter, ClearAndScrollBlankInTheCurrentBackground) {
  // Only a start-up attribute can bring a background: colours keep it.
  PaintedScreen painted(3, 2, 0x17);
  // The cleared cells must show background 0x10 while the terminal still stands at 0x07, so the
  // attribute has to be sent before the erase sequence.
  painted.set_text_color(0x0C);
  painted.clear();
  painted.write("x\r\nyz\r\n\r\n");
  painted.set_text_color(0x02);
  painted.write("abcd\r\n");
}

TEST(TerminalPainter, MonochromeDrawsTheSameTextWithoutColours) {
  PaintedScreen painted(8, 3, 0x07, TerminalStyle::monochrome);
  painted.set_text_color(9);
  painted.write("abcdefg\r\n");
  painted.set_text_color(0x1A);
  painted.write("h\r\n");
  EXPECT_EQ(painted.terminal().cell(0, 0).attr, 0x07);
  // The screen cell asks for colour and blinking; monochrome drops the colour and keeps bit 0x80
  // on top of the plain 0x07.
  EXPECT_EQ(painted.terminal().cell(1, 0).attr, 0x87);
}

TEST(TerminalPainter, OneLineCostsOneCursorPlacementAndOneAttribute) {
  PaintedScreen painted(80, 25);
  painted.clear();
  painted.set_text_color(9);
  // Taken after the clear, so that only the cost of the line itself is counted.
  const std::size_t before = painted.bytes_written();
  // The carriage return and line feed cost no bytes of their own: the closing cursor placement at
  // row 2 stands in for them.
  painted.write("Welcome\r\n");
  // ESC[1;1H + ESC[0;94;49m + the text + ESC[2;1H
  EXPECT_EQ(painted.bytes_written() - before, 6u + 10u + 7u + 6u);
}

TEST(PlainLines, DropsCarriageReturnsAndKeepsLineFeeds) {
  EXPECT_EQ(plain_lines("ab\r\n\r\ncd"), "ab\n\ncd");
  EXPECT_EQ(plain_lines(""), "");
}

}  // namespace
}  // namespace pelnoro::platform
