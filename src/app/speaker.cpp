/*
 * Sounds and silences the speaker: each call first notes the tone or the silence with the sound
 * layer, then makes its port accesses through the stateless MachinePorts.
 */
#include "app/speaker.h"

#include "sound/audio.h"

namespace pelnoro {
namespace {

// The emulated machine's ports.
struct MachinePorts {
  static std::uint8_t in(std::uint16_t port) { return sound::port_in(port); }
  static void out(std::uint16_t port, std::uint8_t value) { sound::port_out(port, value); }
};

}  // namespace

void speaker_tone(std::uint16_t hz) {
  sound::note_speaker_tone(hz);
  MachinePorts ports;
  speaker_tone_on(ports, hz);
}

void speaker_off() {
  sound::note_speaker_off();
  MachinePorts ports;
  speaker_off_on(ports);
}

}  // namespace pelnoro
