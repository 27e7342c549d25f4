// The value of PELNORO_AUDIO, taken apart:
//   KIND [ "," NAME "=" VALUE ]... [ ":" PATH ]
// KIND and the options hold no ':'; everything after the first ':' is the
// path, taken as it stands (so it may hold ',', ':' or '='). Examples:
// "none", "file:tones.wav", "file,rate=44100:out.flac", "trace:run.txt".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelnoro::sound {

struct AudioSpec {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> options;
  std::optional<std::string> path;

  std::optional<std::string_view> option(std::string_view name) const;
};

struct ParsedAudioSpec {
  std::optional<AudioSpec> spec;  // empty on failure
  std::string message;
};

// Null or empty text means "auto".
ParsedAudioSpec parse_audio_spec(const char* text);

// "" when every option of spec is among allowed, else a message naming the
// first one that is not.
std::string check_options(const AudioSpec& spec, std::initializer_list<std::string_view> allowed);

// "" when spec has a path if and only if wanted says so, else a message.
std::string check_path(const AudioSpec& spec, bool wanted);

// A sample rate option: an integer from 8000 to 192000 Hz.
std::optional<std::uint32_t> parse_rate_hz(std::string_view text);

}  // namespace pelnoro::sound
