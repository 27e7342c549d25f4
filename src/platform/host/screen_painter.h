// Turns the text screen's changes into the bytes that make a terminal show
// the same cells, cursor and colours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/screen.h"

namespace pelnoro::platform {

// Cursor control and colours; cursor control only (the user asked for no
// colours); or no control sequences at all (plain lines).
enum class TerminalStyle { colour, monochrome, plain };

// Lines as a plain text stream shows them: CR dropped, LF as the line end.
std::string plain_lines(std::string_view chars);

class TerminalPainter : public ScreenObserver {
 public:
  // Precondition: style is not plain; the terminal has as many rows as the
  // screen painted.
  TerminalPainter(TerminalStyle style, int rows)
      : colour_(style == TerminalStyle::colour), rows_(rows) {}

  // Starts a batch of changes. Anything may have been written to the terminal
  // since the last batch, so neither its cursor nor its attribute is trusted.
  void begin();
  void cell_written(int row, int column, char ch, std::uint8_t attr) override;
  void scrolled_up(std::uint8_t attr) override;
  void cleared(std::uint8_t attr) override;
  // Ends the batch with the terminal's cursor where the screen's is; returns
  // the bytes for one write.
  std::string_view end(int cursor_row, int cursor_column);

 private:
  void cursor_to(int row, int column);
  void attribute(std::uint8_t attr);

  bool colour_;
  int rows_;
  std::string bytes_;
  // Where the terminal's cursor is, when known.
  bool cursor_known_ = false;
  int row_ = 0;
  int column_ = 0;
  int attr_ = kUnknownAttribute;
  static constexpr int kUnknownAttribute = -1;
};

}  // namespace pelnoro::platform
