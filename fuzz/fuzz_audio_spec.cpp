// PELNORO_AUDIO on arbitrary text: the parser never accepts what it cannot
// give back whole, and a sample rate is read only when it is one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sound/audio_spec.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "fuzz_audio_spec: %s\n  text: \"%s\"\n", what, text.c_str());
  std::abort();
}

bool is_word(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

// A plain reading of a decimal rate.
bool expected_rate(const std::string& text, std::uint32_t* hz) {
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Past the highest rate it stays too high: leading zeros are fine.
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1u << 30);
  }
  *hz = static_cast<std::uint32_t>(value);
  return value >= 8000 && value <= 192000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An environment variable holds no NUL: the text ends at the first one.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string value = text.substr(0, text.find('\0'));
  const pelnoro::sound::ParsedAudioSpec parsed =
      pelnoro::sound::parse_audio_spec(value.c_str());
  if (!parsed.spec) {
    if (parsed.message.empty()) fail("a rejection without a message", value);
  } else {
    const pelnoro::sound::AudioSpec& spec = *parsed.spec;
    if (!is_word(spec.kind)) fail("an output name that is not a word", value);
    std::string again = value.empty() ? "" : spec.kind;
    for (const auto& [name, option_value] : spec.options) {
      if (!is_word(name) || option_value.empty()) fail("an option that is not NAME=VALUE", value);
      if (option_value.find_first_of(",:") != std::string::npos)
        fail("an option value holding ',' or ':'", value);
      again += "," + name + "=" + option_value;
    }
    if (spec.path) again += ":" + *spec.path;
    if (again != value) fail("the parts do not make up the text", value);
    if (value.empty() && spec.kind != "auto") fail("empty text is not auto", value);
  }

  std::uint32_t want = 0;
  const bool valid = expected_rate(value, &want);
  const auto rate = pelnoro::sound::parse_rate_hz(value);
  if (rate.has_value() != valid) fail("parse_rate_hz accepts the wrong texts", value);
  if (rate && *rate != want) fail("parse_rate_hz reads the wrong value", value);
  return 0;
}
