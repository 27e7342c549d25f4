// The console's screen on the user's terminal: the controlling terminal when
// there is one (plain lines on standard error when there is none), drawn with
// control sequences, its settings changed while the program runs.
#pragma once

namespace pelnoro::platform {

// Puts the terminal settings back at once; async-signal-safe, for a fault
// handler that cannot run the exit sequence.
void console_restore_terminal_now();

}  // namespace pelnoro::platform
