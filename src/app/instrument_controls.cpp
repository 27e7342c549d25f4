/*
 * Holds the table of the instrument's controls and the two steps that turn a host's number into an
 * argument text. A raw value first goes through control_value, which brings it into the control's
 * range and, except for reals, to a whole number. For an argument control the result can then go
 * to argument_text, which writes it as decimal digits. Both look the control up in kControls by
 * its enum value and keep no state.
 */
#include "app/instrument_controls.h"

#include <charconv>
#include <cmath>

namespace pelnoro {
namespace {

// A label's place is the value it stands for, so the label arrays follow the order of PitchMode,
// TempoMode and NoteOffMode: value 1 of Pitch is "program".
constexpr std::array<std::string_view, 2> kPitchLabels{"by key", "program"};
constexpr std::array<std::string_view, 2> kTempoLabels{"program", "host"};
constexpr std::array<std::string_view, 3> kNoteOffLabels{"gate", "one-shot", "loop"};
constexpr std::array<std::string_view, 2> kSpeakerLabels{"ideal", "small"};

// The reals reach far enough for every run the page's gallery holds (a start
// value of 1e8 is its run-time error); the bound m stops at the largest whose
// grid still fits a 32-bit integer.
constexpr float kCoefficientLimit = 100;
constexpr float kStartLimit = 1e9f;
constexpr float kBoundLimit = 2147.4836f;

}  // namespace

// Indexed by Control, so an entry moved here without its enumerator gives a control another's
// range and default. The label spans point into the constant arrays above, which last as long as
// the program.
const std::array<ControlInfo, kControlCount> kControls{{
    {"a", "a", ControlKind::real, -kCoefficientLimit, kCoefficientLimit, 1, "", {},
     "Coefficient of GT(x-3)"},
    {"b", "b", ControlKind::real, -kCoefficientLimit, kCoefficientLimit, -1.1f, "", {},
     "Coefficient of GT(x-2)"},
    {"c", "c", ControlKind::real, -kCoefficientLimit, kCoefficientLimit, 1, "", {},
     "Coefficient of GT(x-1)"},
    {"x0", "x0", ControlKind::real, -kStartLimit, kStartLimit, 1, "", {},
     "Start value GT(0), used as given"},
    {"x1", "x1", ControlKind::real, -kStartLimit, kStartLimit, 1, "", {},
     "Start value GT(1), used as given"},
    {"x2", "x2", ControlKind::real, -kStartLimit, kStartLimit, 6, "", {},
     "Start value GT(2), used as given"},
    {"n", "n", ControlKind::integer, 0, 10000, 100, "", {},
     "Index of the last value: n + 1 tones in uniform lengths, n in arctangent lengths"},
    {"m", "m", ControlKind::real, 0, kBoundLimit, 9.42477f, "", {},
     "Bound of the fold: every value from GT(3) on is cut to the 1e-6 grid modulo |m|"},
    {"l", "Arctangent lengths", ControlKind::toggle, 0, 1, 0, "", {},
     "l: off, every tone 150 ms; on, 300 - 250 atan(v + v_next) / (pi / 2) ms"},
    {"pitch", "Pitch", ControlKind::choice, 0, 1, 0, "", kPitchLabels,
     "By key: key 72 (C5) plays the program's pitches, others transpose them by semitones; "
     "program: every key plays them"},
    {"tempo", "Tempo", ControlKind::choice, 0, 1, 0, "", kTempoLabels,
     "Program: the program's milliseconds; host: every length times 100 / the host's "
     "beats per minute"},
    {"note_off", "Note-off", ControlKind::choice, 0, 2, 0, "", kNoteOffLabels,
     "Gate: the run stops at note-off; one-shot: it plays to its end; loop: it starts "
     "again from tone 0 while the key is held"},
    {"speaker", "Speaker", ControlKind::choice, 0, 1, 0, "", kSpeakerLabels,
     "Ideal: the timer's square wave; small: as a small speaker in its case gives it back"},
    {"volume", "Volume", ControlKind::real, -60, 6, 0, "db", {},
     "Level of the whole output; 0 dB is the program's own level"},
}};

float control_value(Control k, float raw) {
  const ControlInfo& info = kControls[k];
  // Tested before the clamp, because fmax and fmin drop a NaN and would give the minimum, and an
  // infinity would give an end of the range.
  if (!std::isfinite(raw)) return info.default_value;
  float v = std::fmin(std::fmax(raw, info.minimum), info.maximum);
  // The limits of these kinds are whole, so rounding after the clamp cannot leave the range: 99.6
  // for n gives 100, and 7 for Pitch is cut to 1.
  if (info.kind != ControlKind::real) v = std::nearbyint(v);
  return v;
}

std::size_t argument_text(Control k, float value, std::span<char, kArgumentTextRoom> out) {
  std::to_chars_result r;
  if (kControls[k].kind == ControlKind::real) {
    // The float overload gives the shortest text that reads back the same, so 1.1f is "1.1", and
    // it may use an exponent, as in "1e+09".
    r = std::to_chars(out.data(), out.data() + out.size(), value);
  } else {
    r = std::to_chars(out.data(), out.data() + out.size(), static_cast<long>(value));
  }
  // No terminating zero is written: the text is the first so many characters of out.
  return static_cast<std::size_t>(r.ptr - out.data());
}

}  // namespace pelnoro
