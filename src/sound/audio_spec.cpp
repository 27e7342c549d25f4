/*
 * Splits the PELNORO_AUDIO value into kind, options and path, and offers the checks that outputs
 * apply to the result. Parsing looks at form alone: whether a kind exists, takes an option or
 * needs a path is decided later, by the code that opens it. Failures come back as message text,
 * with an empty spec from the parser.
 */
#include "sound/audio_spec.h"

#include <charconv>

namespace pelnoro::sound {
namespace {

// The rates libsndfile and sound devices commonly take.
constexpr std::uint32_t kLowestRateHz = 8000;
constexpr std::uint32_t kHighestRateHz = 192000;

// The ranges are spelled out, so the locale has no say and capitals are refused.
bool valid_word(std::string_view word) {
  if (word.empty()) return false;
  for (char ch : word) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// The view points into options, so it holds only while that entry is left unchanged.
std::optional<std::string_view> AudioSpec::option(std::string_view name) const {
  for (const auto& [key, value] : options) {
    if (key == name) return std::string_view{value};
  }
  return std::nullopt;
}

ParsedAudioSpec parse_audio_spec(const char* text) {
  const std::string_view whole = text == nullptr ? std::string_view{} : std::string_view{text};
  if (whole.empty()) return {AudioSpec{"auto", {}, std::nullopt}, ""};

  AudioSpec spec;
  std::string_view head = whole;
  // Cutting at the first colon comes before any search for commas, which keeps a comma in the path
  // from starting an option. "file,rate=44100:out.flac" gives the head "file,rate=44100" and the
  // path "out.flac".
  if (const auto colon = whole.find(':'); colon != std::string_view::npos) {
    head = whole.substr(0, colon);
    spec.path = std::string{whole.substr(colon + 1)};
  }
  const auto comma = head.find(',');
  spec.kind = std::string{head.substr(0, comma)};
  if (!valid_word(spec.kind)) {
    return {std::nullopt, "PELNORO_AUDIO \"" + std::string{whole} +
                              "\": expected an output name such as none, file:PATH or trace:PATH"};
  }
  // rest keeps its leading comma, which the loop strips on each round. A trailing comma, as in
  // "file,", therefore yields an empty item and is refused below.
  std::string_view rest = comma == std::string_view::npos ? std::string_view{} : head.substr(comma);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ','
    const auto next = rest.find(',');
    const std::string_view item = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);
    const auto equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    // An empty value is refused too. The split is at the first '=', so "a=b=c" gives a the value
    // "b=c".
    if (equals == std::string_view::npos || !valid_word(name) || equals + 1 == item.size()) {
      return {std::nullopt, "PELNORO_AUDIO \"" + std::string{whole} + "\": option \"" +
                                std::string{item} + "\" is not NAME=VALUE"};
    }
    if (spec.option(name)) {
      return {std::nullopt, "PELNORO_AUDIO \"" + std::string{whole} + "\": option \"" +
                                std::string{name} + "\" given twice"};
    }
    spec.options.emplace_back(std::string{name}, std::string{item.substr(equals + 1)});
  }
  return {std::move(spec), ""};
}

std::string check_options(const AudioSpec& spec, std::initializer_list<std::string_view> allowed) {
  for (const auto& [name, value] : spec.options) {
    bool known = false;
    for (std::string_view a : allowed) known = known || a == name;
    if (!known) return "PELNORO_AUDIO: the " + spec.kind + " output has no option \"" + name + "\"";
  }
  return "";
}

// "file:" has a path that is present but empty, which fails when one is wanted; "none:" fails too,
// since the colon alone makes a path.
std::string check_path(const AudioSpec& spec, bool wanted) {
  if (wanted && (!spec.path || spec.path->empty())) {
    return "PELNORO_AUDIO: the " + spec.kind + " output needs a path, as in " + spec.kind + ":PATH";
  }
  if (!wanted && spec.path) return "PELNORO_AUDIO: the " + spec.kind + " output takes no path";
  return "";
}

std::optional<std::uint32_t> parse_rate_hz(std::string_view text) {
  std::uint32_t rate = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  // from_chars stops at the first character that is not a digit, so "44100Hz" is caught by
  // comparing end with the end of the text. Empty text and numbers too large for 32 bits set
  // error.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (rate < kLowestRateHz || rate > kHighestRateHz) return std::nullopt;
  return rate;
}

}  // namespace pelnoro::sound
