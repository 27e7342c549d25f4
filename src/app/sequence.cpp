#include "app/sequence.h"

#include "frame/checked.h"

namespace pelnoro {
namespace {

struct StopOnError {
  using SL = std::source_location;
  static Real48 real_add(Real48 x, Real48 y, SL w = SL::current()) {
    return checked::real_add(x, y, w);
  }
  static Real48 real_mul(Real48 x, Real48 y, SL w = SL::current()) {
    return checked::real_mul(x, y, w);
  }
  static Real48 real_div(Real48 x, Real48 y, SL w = SL::current()) {
    return checked::real_div(x, y, w);
  }
  static std::int32_t trunc_real(Real48 x, SL w = SL::current()) {
    return checked::trunc_real(x, w);
  }
  static DivMod int32_divmod(std::int32_t n, std::int32_t d, SL w = SL::current()) {
    return checked::int32_divmod(n, d, w);
  }
};

}  // namespace

Real48 Bound(Real48 v, Real48 m) {
  return bound_with<StopOnError>(v, m);
}

void generate_sequence(GtTable& gt, Real48 a, Real48 b, Real48 c, Real48 m, std::int16_t n) {
  for (int x = 3; x <= sequence_last(n); ++x) sequence_step<StopOnError>(gt, x, a, b, c, m);
}

}  // namespace pelnoro
