// Whether a PulseAudio-speaking sound server could answer here at all,
// told without loading the client library: a machine without one (ALSA
// only) is spared loading it and its dozens of libraries before its first
// tone. Any sign that the library could find or start a server means yes.
#pragma once

#include <string>

namespace pelnoro::platform {

struct PulseLookup {
  // The process environment, as environ holds it.
  const char* const* environment = nullptr;
  // Prepended to every file looked at ("" for this machine).
  std::string root;
};

// False only when nothing names a server (no PULSE_* variable, no X
// display, no client.conf setting), no server socket is where servers put
// theirs, and no daemon is installed that the library could start.
bool pulse_server_may_answer(const PulseLookup& lookup);

}  // namespace pelnoro::platform
