// The PC text screen as data: cells of a character and an attribute, a cursor,
// a window and the current attribute, with the rules by which written text
// wraps and scrolls. No I/O: whoever draws the screen listens to its changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pelnoro {

struct Cell {
  char ch;
  std::uint8_t attr;  // bits 0-3 foreground, 4-6 background, 7 blink
};

// Told of every change to the screen's cells, in the order they happen.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void cell_written(int row, int column, char ch, std::uint8_t attr) = 0;
  // The window (the whole screen) moved up one row; the new bottom row is
  // blank in attr.
  virtual void scrolled_up(std::uint8_t attr) = 0;
  virtual void cleared(std::uint8_t attr) = 0;
};

struct Window {
  int left;
  int top;
  int right;
  int bottom;
};

// The attribute the screen starts with, from the one found under the cursor:
// blinking is never inherited.
constexpr std::uint8_t startup_attribute(std::uint8_t under_cursor) {
  return under_cursor & 0x7F;
}

// The attribute after set_text_color(colour) on one of attr.
constexpr std::uint8_t attribute_with_colour(std::uint8_t attr, std::uint8_t colour) {
  // Bits 4-7 of the colour ask for a blinking foreground.
  if ((colour & 0xF0) != 0) colour = static_cast<std::uint8_t>((colour & 0x0F) | 0x80);
  return static_cast<std::uint8_t>((attr & 0x70) | colour);
}

class TextScreen {
 public:
  // Precondition: columns >= 1 and rows >= 1. Every cell starts as a space in
  // attr, the cursor at the top-left, the window the whole screen.
  TextScreen(int columns, int rows, std::uint8_t attr);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  const Window& window() const { return window_; }
  // Precondition: 0 <= row < rows(), 0 <= column < columns().
  const Cell& cell(int row, int column) const {
    return cells_[static_cast<std::size_t>(row) * columns_ + column];
  }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  std::uint8_t text_attr() const { return text_attr_; }

  void set_text_color(std::uint8_t colour) {
    text_attr_ = attribute_with_colour(text_attr_, colour);
  }
  // Blanks the window in the current attribute; cursor to its top-left.
  void clear(ScreenObserver* observer);
  // Writes chars at the cursor: CR, LF, and every other byte as a character
  // in the current attribute, wrapping after the window's right column.
  void write(std::string_view chars, ScreenObserver* observer);

 private:
  Cell& at(int row, int column) {
    return cells_[static_cast<std::size_t>(row) * columns_ + column];
  }
  void line_feed(ScreenObserver* observer);

  int columns_;
  int rows_;
  Window window_;
  std::vector<Cell> cells_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  std::uint8_t text_attr_;
};

// The 128-byte buffer of the standard-output text file. Each time it is full,
// and once more at the end of every line, its contents are written out.
class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = 128;

  // Puts text and CR LF into the buffer; write_out(std::string_view) gets each
  // write-out, the last one (the line end's flush) possibly empty.
  template <typename WriteOut>
  void put_line(std::string_view text, WriteOut&& write_out) {
    for (char ch : text) put(ch, write_out);
    put('\r', write_out);
    put('\n', write_out);
    std::string_view rest(bytes_, fill_);
    fill_ = 0;
    write_out(rest);
  }

 private:
  template <typename WriteOut>
  void put(char ch, WriteOut& write_out) {
    bytes_[fill_++] = ch;
    if (fill_ == kCapacity) {
      fill_ = 0;
      write_out(std::string_view(bytes_, kCapacity));
    }
  }

  char bytes_[kCapacity] = {};
  std::size_t fill_ = 0;
};

}  // namespace pelnoro
