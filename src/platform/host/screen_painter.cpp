#include "platform/host/screen_painter.h"

#include "platform/host/terminal_io.h"

namespace pelnoro::platform {

std::string plain_lines(std::string_view chars) {
  std::string lines;
  lines.reserve(chars.size());
  for (char ch : chars) {
    if (ch != '\r') lines += ch;
  }
  return lines;
}

void TerminalPainter::begin() {
  bytes_.clear();
  cursor_known_ = false;
  attr_ = kUnknownAttribute;
}

void TerminalPainter::cell_written(int row, int column, char ch, std::uint8_t attr) {
  if (!cursor_known_ || row != row_ || column != column_) cursor_to(row, column);
  attribute(attr);
  bytes_ += ch;
  // After the last column this names no cell, so whatever comes next places
  // the cursor itself: terminals differ on where it is until then.
  column_ = column + 1;
}

void TerminalPainter::scrolled_up(std::uint8_t attr) {
  // Placing the cursor on the bottom row also ends any pending wrap, which
  // would otherwise scroll a second time.
  cursor_to(rows_ - 1, 0);
  bytes_ += platform::kIndex;
  attribute(attr);
  bytes_ += platform::kEraseRow;
}

void TerminalPainter::cleared(std::uint8_t attr) {
  attribute(attr);
  bytes_ += platform::kEraseScreen;
}

std::string_view TerminalPainter::end(int cursor_row, int cursor_column) {
  if (!cursor_known_ || cursor_row != row_ || cursor_column != column_) {
    cursor_to(cursor_row, cursor_column);
  }
  return bytes_;
}

void TerminalPainter::cursor_to(int row, int column) {
  platform::append_cursor_to(bytes_, row, column);
  cursor_known_ = true;
  row_ = row;
  column_ = column;
}

void TerminalPainter::attribute(std::uint8_t attr) {
  if (attr == attr_) return;
  platform::append_attribute(bytes_, attr, colour_);
  attr_ = attr;
}

}  // namespace pelnoro::platform
