// The console's screen model fed arbitrary text, colours and clears on
// screens of any size, against a plain model of the same rules; a copy kept
// only from the observer's notifications must match it too (the terminal
// painter relies on them). Also the 128-byte output buffer's write-outs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frame/screen.h"

namespace {

using pelnoro::Cell;
using pelnoro::TextScreen;

// std::abort is what libFuzzer reports as a crash, keeping the input that led there. Row and
// column are passed as 0 where no single cell is to blame.
[[noreturn]] void fail(const char* what, int row, int column) {
  std::fprintf(stderr, "fuzz_screen: %s (row %d, column %d)\n", what, row, column);
  std::abort();
}

// The rules once more, as simply as they can be written.
struct PlainScreen {
  int columns, rows;
  std::vector<Cell> cells;
  int row = 0, column = 0;
  std::uint8_t attr;

  PlainScreen(int c, int r, std::uint8_t a)
      : columns(c), rows(r), cells(static_cast<std::size_t>(c * r), Cell{' ', a}), attr(a) {}
  Cell& at(int r, int c) { return cells[static_cast<std::size_t>(r * columns + c)]; }
  // Only the row moves; the column is kept. On the last row the cursor stays put and the text
  // shifts instead: erasing the first `columns` cells turns row r + 1 into row r, and the blank
  // row added at the end takes the current attr.
  void line_feed() {
    if (row + 1 < rows) {
      ++row;
      return;
    }
    cells.erase(cells.begin(), cells.begin() + columns);
    cells.insert(cells.end(), static_cast<std::size_t>(columns), Cell{' ', attr});
  }
  // The wrap happens as soon as the last column is filled, not at the next character, so `column`
  // is below `columns` whenever at() is called. On a screen one column wide each stored character
  // therefore brings a line feed. Characters other than CR and LF are stored as they come.
  void put(char ch) {
    if (ch == '\r') {
      column = 0;
    } else if (ch == '\n') {
      line_feed();
    } else {
      at(row, column) = Cell{ch, attr};
      if (++column == columns) {
        column = 0;
        line_feed();
      }
    }
  }
  void clear() {
    for (Cell& cell : cells) cell = Cell{' ', attr};
    row = column = 0;
  }
};

// A screen rebuilt from notifications alone.
class Mirror : public pelnoro::ScreenObserver {
 public:
  Mirror(int columns, int rows, std::uint8_t attr) : plain_(columns, rows, attr) {}
  void cell_written(int row, int column, char ch, std::uint8_t attr) override {
    if (row < 0 || row >= plain_.rows || column < 0 || column >= plain_.columns)
      fail("notification outside the screen", row, column);
    plain_.at(row, column) = Cell{ch, attr};
  }
  // Putting the row on the last line first makes line_feed() take its scrolling branch, with the
  // blank row in the notified attribute. The mirror's cursor means nothing otherwise, as cells
  // arrive with their own coordinates.
  void scrolled_up(std::uint8_t attr) override {
    plain_.attr = attr;
    plain_.row = plain_.rows - 1;
    plain_.line_feed();
  }
  void cleared(std::uint8_t attr) override {
    plain_.attr = attr;
    plain_.clear();
  }
  const PlainScreen& screen() const { return plain_; }

 private:
  PlainScreen plain_;
};

bool same_cell(const Cell& a, const Cell& b) {
  return a.ch == b.ch && a.attr == b.attr;
}

void compare(const TextScreen& screen, const PlainScreen& plain, const char* what) {
  for (int r = 0; r < plain.rows; ++r) {
    for (int c = 0; c < plain.columns; ++c) {
      if (!same_cell(screen.cell(r, c),
                     plain.cells[static_cast<std::size_t>(r * plain.columns + c)]))
        fail(what, r, c);
    }
  }
}

void check_output_buffer(std::string_view text) {
  pelnoro::OutputBuffer buffer;
  std::string seen;
  std::vector<std::size_t> sizes;
  buffer.put_line(text, [&](std::string_view piece) {
    seen += piece;
    sizes.push_back(piece.size());
  });
  if (seen != std::string(text) + "\r\n") fail("the write-outs are not the line and CR LF", 0, 0);
  // Every piece but the last must be full. A text of 126 bytes makes exactly 128 with CR LF, so
  // the full piece must be followed by an empty one.
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    if (sizes[i] != pelnoro::OutputBuffer::kCapacity)
      fail("a write-out before the last one is not full", 0, 0);
  }
  // back() needs at least one piece; the comparison above has ensured that, since `seen` holds at
  // least CR LF.
  if (sizes.back() >= pelnoro::OutputBuffer::kCapacity) fail("the last write-out is full", 0, 0);
}

}  // namespace

// Input: columns, rows, start attribute, then commands: a byte whose top two
// bits select write (the low six bits and following bytes are the length and
// the text), set_text_color (next byte), or clear.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int columns = 1 + data[0] % 132;
  const int rows = 1 + data[1] % 60;
  const std::uint8_t start_attr = pelnoro::startup_attribute(data[2]);
  TextScreen screen(columns, rows, start_attr);
  PlainScreen plain(columns, rows, start_attr);
  Mirror mirror(columns, rows, start_attr);

  std::size_t i = 3;
  while (i < size) {
    const std::uint8_t command = data[i++];
    switch (command >> 6) {
      case 0:
      case 1: {
        // Bytes 0x00 to 0x7F arrive here, so the mask keeps the whole byte: 0x45 asks for 69
        // characters. The min cuts that to what is left of the input, possibly nothing.
        const std::size_t length = std::min<std::size_t>(command & 0x7F, size - i);
        const std::string_view text(reinterpret_cast<const char*>(data + i), length);
        i += length;
        screen.write(text, &mirror);
        for (char ch : text) plain.put(ch);
        check_output_buffer(text);
        break;
      }
      case 2: {
        // A colour command that ends the input has no byte to read and takes colour 0.
        const std::uint8_t colour = i < size ? data[i++] : 0;
        screen.set_text_color(colour);
        plain.attr = pelnoro::attribute_with_colour(plain.attr, colour);
        break;
      }
      case 3:
        screen.clear(&mirror);
        plain.clear();
        break;
    }
    // Window, cursor and attribute are checked after each command, so a difference stops the run
    // at the command that caused it; the cells are compared once, after the last.
    const pelnoro::Window& w = screen.window();
    if (w.left != 0 || w.top != 0 || w.right != columns - 1 || w.bottom != rows - 1)
      fail("the window is not the whole screen", w.top, w.left);
    if (screen.cursor_row() < w.top || screen.cursor_row() > w.bottom ||
        screen.cursor_column() < w.left || screen.cursor_column() > w.right)
      fail("cursor outside the window", screen.cursor_row(), screen.cursor_column());
    if (screen.cursor_row() != plain.row || screen.cursor_column() != plain.column)
      fail("cursor differs from the plain model", screen.cursor_row(), screen.cursor_column());
    if (screen.text_attr() != plain.attr) fail("text_attr differs from the plain model", 0, 0);
  }
  compare(screen, plain, "cell differs from the plain model");
  compare(screen, mirror.screen(), "cell differs from the notifications");
  return 0;
}
