/*
 * Runs a program in a private tmux server and compares what the terminal shows with the
 * text-screen model. The constructor starts a shell script that leaves its results as files in a
 * temporary directory; the wait functions poll the screen or those files until a deadline. For a
 * comparison, the captured text with its escape sequences is turned into characters and PC
 * attributes, cell by cell, and set against the model. The directory also holds the tmux socket,
 * so it must last as long as the server.
 */
#include "support/pane.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/sgr.h"

namespace pelnoro::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine; every wait polls and ends early.
constexpr auto kDeadline = 20s;

// An absent file gives nullopt and an empty one an empty string; the wait for the exit code
// depends on that difference.
std::optional<std::string> read_optional(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote
// and reopens them: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char ch : text) {
    if (ch == '\'') {
      result += "'\\''";
    } else {
      result += ch;
    }
  }
  return result + "'";
}

std::string command_output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  std::size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  pclose(pipe);
  return output;
}

bool tmux_available() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

Pane::Pane(const std::string& program, int columns, int rows, const std::vector<std::string>& args,
           const std::string& environment)
    : columns_(columns), rows_(rows) {
  char pattern[] = "/tmp/pelnoro-pane-XXXXXX";
  dir_ = mkdtemp(pattern);
  // Built by appending: some compilers warn falsely on chains of
  // "literal" + std::string temporaries.
  std::string script = "cd ";
  script += quoted(dir_.string());
  // The trap keeps the shell alive on Ctrl-C, while the program gets the default action back,
  // since a trapped signal is reset in a child. The caller's environment comes after
  // PELNORO_AUDIO=none, so a later assignment there wins.
  script += " && trap : INT; stty -g > before; unset NO_COLOR; PELNORO_AUDIO=none ";
  script += environment;
  script += ' ';
  script += quoted(program);
  for (const std::string& arg : args) {
    script += ' ';
    script += quoted(arg);
  }
  // The code is written to rc.part and renamed last, so once rc exists it is complete and "after"
  // is written too. The sleep keeps the pane open for captures after the program has ended.
  script += " > out 2> err; echo $? > rc.part; stty -g > after; mv rc.part rc; exec sleep 600";
  std::string shell = "sh -c ";
  shell += test::quoted(script);
  // Two shells read this text, the one popen starts and the one tmux starts, so the script is
  // quoted once for each.
  tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
       test::quoted(shell));
}

Pane::~Pane() {
  // The server is reached through the socket in dir_, so it is stopped before the directory goes.
  tmux("kill-server");
  std::filesystem::remove_all(dir_);
}

std::string Pane::tmux(const std::string& args) const {
  return command_output("tmux -f /dev/null -S " + quoted((dir_ / "socket").string()) + " " + args +
                        " 2>/dev/null");
}

std::string Pane::capture() const {
  return tmux("capture-pane -p -e -t 0");
}

std::string Pane::pane_tty() const {
  std::string tty = tmux("display-message -p -t 0 '#{pane_tty}'");
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  return tty;
}

std::pair<int, int> Pane::cursor() const {
  const std::string text = tmux("display-message -p -t 0 '#{cursor_y} #{cursor_x}'");
  // If tmux answers nothing, this stays -1, -1, which matches no real cell.
  std::pair<int, int> at{-1, -1};
  std::istringstream(text) >> at.first >> at.second;
  return at;
}

bool Pane::wait_for_screen(const std::string& text) const {
  const auto deadline = Clock::now() + kDeadline;
  while (Clock::now() < deadline) {
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::optional<int> Pane::wait_for_exit() const {
  const auto deadline = Clock::now() + kDeadline;
  while (Clock::now() < deadline) {
    if (std::optional<std::string> rc = read_optional(dir_ / "rc")) return std::atoi(rc->c_str());
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

std::string Pane::file(const char* name) const {
  return read_optional(dir_ / name).value_or("<missing>");
}

PaneCells parse_capture(const std::string& capture, int columns, int rows) {
  PaneCells cells;
  // Set outside the line loop because colours carry over from one captured line to the next until
  // a sequence changes them.
  std::uint8_t attr = 0x07;
  std::istringstream lines(capture);
  std::string line;
  while (static_cast<int>(cells.text.size()) < rows) {
    if (!std::getline(lines, line)) line.clear();
    std::string text;
    std::vector<std::uint8_t> attrs;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\x1b') {
        text += line[i];
        attrs.push_back(attr);
        continue;
      }
      const std::size_t end = line.find('m', i);
      // Skips the escape and the bracket and stops before the m: a sequence with 0;34 between them
      // yields the values 0 and 34.
      std::istringstream params(line.substr(i + 2, end - i - 2));
      std::string param;
      while (std::getline(params, param, ';')) {
        const int value = param.empty() ? 0 : std::stoi(param);
        if (value == 25) {
          attr &= 0x7F;
        } else if (const std::optional<std::uint8_t> next = apply_sgr(attr, value)) {
          attr = *next;
        } else {
          ADD_FAILURE() << "unexpected SGR " << value << " in the capture";
        }
      }
      i = end;
    }
    text.resize(columns, ' ');
    // Cells past the end of the captured line keep only the background: 17h pads with 10h.
    attrs.resize(columns, attr & 0x70);
    cells.text.push_back(text);
    cells.attr.push_back(attrs);
  }
  return cells;
}

TextScreen model_of(int columns, int rows, std::uint8_t colour,
                    const std::vector<std::string>& lines) {
  TextScreen screen(columns, rows, 0x07);
  screen.clear(nullptr);
  screen.set_text_color(colour);
  for (const std::string& line : lines) screen.write(line + "\r\n", nullptr);
  return screen;
}

void expect_pane_shows(const Pane& pane, const TextScreen& model, bool colours) {
  // The screen and the cursor are read by separate tmux calls, so the program must have finished
  // drawing. The model must not be larger than the pane, as its rows and columns index the
  // captured cells.
  const PaneCells cells = parse_capture(pane.capture(), pane.columns(), pane.rows());
  for (int row = 0; row < model.rows(); ++row) {
    std::string want;
    for (int column = 0; column < model.columns(); ++column) want += model.cell(row, column).ch;
    EXPECT_EQ(cells.text[row], want) << "row " << row;
    for (int column = 0; column < model.columns(); ++column) {
      const Cell& cell = model.cell(row, column);
      // Blank cells show only their background; without colours, nothing.
      std::uint8_t want_attr = cell.ch == ' ' ? cell.attr & 0x70 : cell.attr;
      std::uint8_t got_attr = cells.attr[row][column];
      if (cell.ch == ' ') got_attr &= 0x70;
      if (!colours) want_attr = cell.ch == ' ' ? 0x00 : 0x07;
      EXPECT_EQ(got_attr, want_attr) << "row " << row << " column " << column;
    }
  }
  EXPECT_EQ(pane.cursor(), std::make_pair(model.cursor_row(), model.cursor_column()));
}

}  // namespace pelnoro::test
