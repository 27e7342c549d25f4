/*
 * Holds a grid of cells and a cursor kept inside a window, telling an optional observer of each
 * change once the cells show it.
 */
#include "frame/screen.h"

#include <algorithm>

namespace pelnoro {

// Window edges are inclusive, so 80 x 25 gives columns 0 to 79 and rows 0 to 24.
TextScreen::TextScreen(int columns, int rows, std::uint8_t attr)
    : columns_(columns),
      rows_(rows),
      window_{0, 0, columns - 1, rows - 1},
      cells_(static_cast<std::size_t>(columns) * rows, Cell{' ', attr}),
      text_attr_(attr) {}

void TextScreen::clear(ScreenObserver* observer) {
  for (int row = window_.top; row <= window_.bottom; ++row) {
    for (int column = window_.left; column <= window_.right; ++column) {
      at(row, column) = Cell{' ', text_attr_};
    }
  }
  cursor_row_ = window_.top;
  cursor_column_ = window_.left;
  if (observer != nullptr) observer->cleared(text_attr_);
}

void TextScreen::write(std::string_view chars, ScreenObserver* observer) {
  for (char ch : chars) {
    if (ch == '\r') {
      cursor_column_ = window_.left;
    } else if (ch == '\n') {
      // A line feed keeps the column, so a new line needs CR as well.
      line_feed(observer);
    } else {
      at(cursor_row_, cursor_column_) = Cell{ch, text_attr_};
      if (observer != nullptr) observer->cell_written(cursor_row_, cursor_column_, ch, text_attr_);
      // The wrap comes at once: 80 characters across an 80-column window, then CR LF, leave an
      // empty row.
      if (++cursor_column_ > window_.right) {
        cursor_column_ = window_.left;
        line_feed(observer);
      }
    }
  }
}

void TextScreen::line_feed(ScreenObserver* observer) {
  if (cursor_row_ < window_.bottom) {
    ++cursor_row_;
    return;
  }
  // Top row first, so each row is copied upwards before it is overwritten.
  for (int row = window_.top; row < window_.bottom; ++row) {
    std::copy_n(&at(row + 1, window_.left), window_.right - window_.left + 1,
                &at(row, window_.left));
  }
  for (int column = window_.left; column <= window_.right; ++column) {
    at(window_.bottom, column) = Cell{' ', text_attr_};
  }
  if (observer != nullptr) observer->scrolled_up(text_attr_);
}

}  // namespace pelnoro
