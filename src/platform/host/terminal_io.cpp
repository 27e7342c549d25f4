/*
 * Opens and queries the user's terminal, changes its settings, and writes bytes and control
 * sequences to it. No state is kept here between calls, so the caller holds the descriptor and the
 * user's own modes. The append functions only add text to a string; nothing reaches the terminal
 * until those bytes are written, for example with write_all.
 */
#include "platform/host/terminal_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace pelnoro::platform {
namespace {

// The PC's colour order (blue, green, cyan, red, magenta, brown, grey) as the
// terminal's colour numbers (red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kTerminalColourOfPc{0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t kPcDefaultForeground = 7;  // light grey on black: the PC's plain text
constexpr std::uint8_t kPcDefaultBackground = 0;

constexpr int kSgrForeground = 30;
constexpr int kSgrBrightForeground = 90;
constexpr int kSgrBackground = 40;
constexpr int kSgrDefaultForeground = 39;
constexpr int kSgrDefaultBackground = 49;
constexpr int kSgrBlink = 5;

void append_number(std::string& out, int value) {
  out += std::to_string(value);
}

}  // namespace

int terminal_open() {
  return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

TerminalSize terminal_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return {0, 0};
  return {size.ws_col, size.ws_row};
}

// A failed tcgetpgrp gives -1, which is no process group's number, so a descriptor that is not the
// controlling terminal counts as background.
bool terminal_in_foreground(int fd) {
  return tcgetpgrp(fd) == getpgrp();
}

bool terminal_get_modes(int fd, termios* modes) {
  return tcgetattr(fd, modes) == 0;
}

termios run_modes(const termios& user_modes) {
  termios modes = user_modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
  modes.c_lflag |= ISIG | NOFLSH;
  return modes;
}

bool terminal_set_modes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSANOW, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void terminal_discard_input(int fd) {
  tcflush(fd, TCIFLUSH);
}

bool write_all(int fd, std::string_view bytes, const volatile std::sig_atomic_t* give_up) {
  bool waiting_allowed = true;
  while (!bytes.empty()) {
    // A signal that interrupts a blocked write leads back here through EINTR, so a give_up set by
    // its handler is seen before the next write. From then on a full terminal makes write fail
    // with EAGAIN, which returns false with the rest unwritten.
    if (waiting_allowed && give_up != nullptr && *give_up != 0) {
      waiting_allowed = false;
      const int flags = fcntl(fd, F_GETFL);
      if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void append_cursor_to(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, column + 1);
  out += 'H';
}

void append_attribute(std::string& out, std::uint8_t attr, bool colour) {
  // The leading 0 clears whatever an earlier attribute set, blinking included, so each sequence
  // stands alone.
  out += "\x1b[0";
  if (colour) {
    // Attribute 0x1E has foreground 14 and background 1: 90 + 3 and 40 + 4, so the sequence is
    // ESC[0;93;44m.
    const std::uint8_t foreground = attr & 0x0F;
    const std::uint8_t background = (attr >> 4) & 0x07;
    out += ';';
    if (foreground == kPcDefaultForeground) {
      append_number(out, kSgrDefaultForeground);
    } else {
      const int base = (foreground & 0x08) != 0 ? kSgrBrightForeground : kSgrForeground;
      append_number(out, base + kTerminalColourOfPc[foreground & 0x07]);
    }
    out += ';';
    if (background == kPcDefaultBackground) {
      append_number(out, kSgrDefaultBackground);
    } else {
      append_number(out, kSgrBackground + kTerminalColourOfPc[background]);
    }
  }
  if ((attr & 0x80) != 0) {
    out += ';';
    append_number(out, kSgrBlink);
  }
  out += 'm';
}

}  // namespace pelnoro::platform
