// Finds the tones in a recording of square (or sine) waves played back to
// back: a tone is a run of periods of one length; a new tone starts where the
// period length changes or the wave restarts out of phase.
#pragma once

#include <string>
#include <vector>

namespace pelnoro::test {

struct HeardTone {
  double start_ms;
  double length_ms;
  double hz;
};

std::vector<HeardTone> find_tones(const std::vector<float>& samples, int rate_hz);

struct ExpectedTone {
  double hz;
  double length_ms;
};

// "" when heard matches expected: the same tones in order, each within
// hz_tolerance (a fraction) and length_tolerance_ms. Two expected tones of one
// frequency may be heard as one tone of their joint length, since a restart
// in phase leaves no trace.
std::string compare_tones(const std::vector<HeardTone>& heard,
                          const std::vector<ExpectedTone>& expected, double hz_tolerance,
                          double length_tolerance_ms);

std::string describe(const std::vector<HeardTone>& heard);

// From the start of the first tone heard to the end of the last; 0 for none.
double heard_span_ms(const std::vector<HeardTone>& heard);

}  // namespace pelnoro::test
