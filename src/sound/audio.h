// The emulated PC speaker as the rest of the program sees it: the I/O ports of
// the speaker and timer, the emulated clock, and the output (file, trace,
// system audio, real speaker) chosen by PELNORO_AUDIO. Nothing here prints or
// exits; messages are handed back to the frame.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelnoro::sound {

// Port 61h (bit 0: timer-2 gate, bit 1: speaker data), 42h (channel 2
// counter), 43h (timer control word).
std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);

// The calls the program made, for outputs that log them (trace); called by
// speaker_tone / speaker_off before their port accesses.
void note_speaker_tone(std::uint16_t hz);
void note_speaker_off();

struct AudioStatus {
  bool ok = true;
  std::string message;  // failure reason, or a warning when ok
  // From a close: a stop came before everything played was heard or kept,
  // and the rest was dropped.
  bool stopped = false;
};

// Opens the output named by spec (the value of PELNORO_AUDIO; null or empty
// means "auto"; the grammar is in audio_spec.h) and resets the emulated
// machine: speaker off, time 0. Until an output is open, waits pass at once.
// The option speaker=ideal|small, taken by every output that takes samples,
// is the voice they are heard in (speaker_voice.h). command_tail names the
// run for outputs that keep its name.
AudioStatus audio_open(const char* spec, std::string_view command_tail = {});

enum class WaitEnd { elapsed, stop_requested, failed };

// Lets ms milliseconds of emulated time pass; returns stop_requested as soon
// as stop becomes non-zero, failed when the output cannot go on (reason in
// audio_take_message).
WaitEnd audio_wait_ms(std::uint16_t ms, const volatile std::sig_atomic_t& stop);

// A stop flag that is never set.
inline const volatile std::sig_atomic_t kNeverStop = 0;

// drain: let everything already played be heard (or written) whole, unless
// stop becomes set first (then stopped is set); otherwise silence at once
// and discard unfinished files. Idempotent.
AudioStatus audio_close(bool drain, const volatile std::sig_atomic_t& stop = kNeverStop);

// A pending warning or failure reason for the frame to print; "" when none.
std::string audio_take_message();

}  // namespace pelnoro::sound
