// The instrument's controls, in one table: the engine reads its values by
// it, and the plugin's description (its ports, their ranges, defaults and
// units) is written from it when the plugin is built, so the two cannot
// disagree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelnoro {

enum class ControlKind : std::uint8_t {
  real,     // any value in range; read as the shortest text of its 32-bit float
  integer,  // whole numbers in range
  toggle,   // 0 or 1
  choice,   // 0, 1, ... one of its labels
};

struct ControlInfo {
  std::string_view symbol;  // the plugin's port symbol
  std::string_view name;    // as a host shows it
  ControlKind kind;
  float minimum;
  float maximum;
  float default_value;
  std::string_view unit;  // "" (none) or "db"
  std::span<const std::string_view> labels;  // a choice's, for 0, 1, ...
  std::string_view comment;
};

// The controls in port order; the nine arguments first, in the program's order.
enum Control : std::size_t {
  kControlA,
  kControlB,
  kControlC,
  kControlX0,
  kControlX1,
  kControlX2,
  kControlN,
  kControlM,
  kControlL,
  kControlPitch,
  kControlTempo,
  kControlNoteOff,
  kControlSpeaker,
  kControlVolume,
  kControlCount,
};
inline constexpr std::size_t kArgumentControls = 9;

enum class PitchMode : std::uint8_t { by_key, program };
enum class TempoMode : std::uint8_t { program, host };
enum class NoteOffMode : std::uint8_t { gate, one_shot, loop };

extern const std::array<ControlInfo, kControlCount> kControls;

// The value a control takes from what the host set: NaN and infinities give
// the default, values outside the range its nearest end; integers, toggles
// and choices are rounded to the nearest of theirs.
float control_value(Control k, float raw);

// The longest text an argument control gives, and room for it.
inline constexpr std::size_t kArgumentTextRoom = 32;
// The argument text of a control's (already read) value: for a real, the
// shortest decimal text that gives back the same 32-bit float; otherwise the
// whole number. Returns the text's length.
// Precondition: k < kArgumentControls.
std::size_t argument_text(Control k, float value, std::span<char, kArgumentTextRoom> out);

}  // namespace pelnoro
