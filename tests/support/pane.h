// A program run inside a tmux pane of the test's own: a real terminal whose
// screen, colours and cursor can be read back and compared with the
// text-screen model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/screen.h"

namespace pelnoro::test {

std::string quoted(const std::string& text);
std::string command_output(const std::string& command);
bool tmux_available();

// One tmux server with one pane running program; the pane's shell records
// the terminal settings before and after (files "before", "after"), the
// program's standard output and error ("out", "err") and its exit code.
// environment is put before the program on its command line (VAR=value ...);
// PELNORO_AUDIO is "none" unless it sets it.
class Pane {
 public:
  Pane(const std::string& program, int columns, int rows, const std::vector<std::string>& args,
       const std::string& environment = "");
  ~Pane();
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  std::string tmux(const std::string& args) const;
  std::string capture() const;
  std::string pane_tty() const;
  std::pair<int, int> cursor() const;  // row, column
  bool wait_for_screen(const std::string& text) const;
  std::optional<int> wait_for_exit() const;
  std::string file(const char* name) const;
  const std::filesystem::path& dir() const { return dir_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  std::filesystem::path dir_;
  int columns_;
  int rows_;
};

// A pane's cells as captured with their colours, as PC attributes.
struct PaneCells {
  std::vector<std::string> text;
  std::vector<std::vector<std::uint8_t>> attr;
};

PaneCells parse_capture(const std::string& capture, int columns, int rows);

// What clearing, setting colour and writing lines leave on a 07h screen.
TextScreen model_of(int columns, int rows, std::uint8_t colour,
                    const std::vector<std::string>& lines);

// Compares text, attributes (blank cells: background only) and cursor.
void expect_pane_shows(const Pane& pane, const TextScreen& model, bool colours);

}  // namespace pelnoro::test
