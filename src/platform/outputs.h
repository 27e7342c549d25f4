// The sound outputs of this system, as the emulated machine opens them by
// name (the list is in outputs.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "sound/output.h"

namespace pelnoro::platform {

using sound::AudioSpec;
using sound::AudioStatus;
using sound::check_options;
using sound::check_path;
using sound::OpenedOutput;
using sound::Output;
using sound::OutputResult;
using sound::parse_rate_hz;
using sound::SpeakerCall;
using sound::SpeakerCallKind;
using sound::SpeakerSound;
using sound::StopFlag;
using sound::WaitEnd;

// "" unless spec's path is "-": standard output is not a place for sound or
// traces, it carries only the run-time error line.
std::string reject_standard_output(const AudioSpec& spec);

// "" when spec suits a system-audio output (rate=HZ at most, which goes to
// *rate_hz; no path, unless names_device: then the path names the device);
// otherwise the problem.
std::string system_audio_options(const AudioSpec& spec, std::uint32_t* rate_hz,
                                 bool names_device = false);

OpenedOutput open_none(const AudioSpec& spec);
OpenedOutput open_file(const AudioSpec& spec);
OpenedOutput open_trace(const AudioSpec& spec);
// A file output whose path names a MIDI file (.mid, .midi).
OpenedOutput open_midi(const AudioSpec& spec);

}  // namespace pelnoro::platform
