// The band-limited unit step that the synthesiser adds at every edge of the
// square wave: a windowed-sinc kernel's running integral, tabulated at
// kStepPhases sub-sample phases.
#pragma once

#include <array>

namespace pelnoro::sound {

// Samples either side of a step that it touches.
inline constexpr int kStepHalfWidth = 32;
inline constexpr int kStepTaps = 2 * kStepHalfWidth;
// Sub-sample phases; linear interpolation between them keeps the table
// error near -100 dB.
inline constexpr int kStepPhases = 256;
// Cut-off in cycles per sample: the kernel's transition band, about 0.09 wide
// for this length and window, then ends at the output's Nyquist frequency.
inline constexpr double kStepCutoff = 0.455;

// Row q holds the step centred q / kStepPhases of a sample after sample
// kStepHalfWidth - 1, at the kStepTaps samples of its window.
using StepTable = std::array<std::array<float, kStepTaps>, kStepPhases + 1>;

// The table. It takes some 13 million operations to compute, which would
// all come before a run's first sound, so the program has it computed when
// it is built (tools/make_step_table.cpp). The browser's core computes it at
// its first use instead: there the table's 66 kB would cost more to download.
const StepTable& step_table();

// Computes the table, from IEEE operations alone, so that it comes out the
// same on every machine the program is built on.
StepTable compute_step_table();

// sin(a) for |a| < 2^20, from IEEE additions and products alone: the C
// library's sine may differ between systems in its last bit.
double sine(double a);

}  // namespace pelnoro::sound
