/*
 * Binds the shared sequence steps to StopOnError; x ascends because each entry reads the three
 * before it.
 */
#include "app/sequence.h"

#include "app/stop_on_error.h"

namespace pelnoro {

Real48 Bound(Real48 v, Real48 m) {
  return bound_with<StopOnError>(v, m);
}

void generate_sequence(GtTable& gt, Real48 a, Real48 b, Real48 c, Real48 m, std::int16_t n) {
  for (int x = 3; x <= sequence_last(n); ++x) sequence_step<StopOnError>(gt, x, a, b, c, m);
}

}  // namespace pelnoro
