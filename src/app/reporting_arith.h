// The operations of an arithmetic policy that reports a failure instead of
// stopping the run, for the steps written over one (app/sequence.h,
// app/player.h).
#pragma once

#include <cstdint>

#include "app/sequence.h"
#include "numeric/real48.h"

namespace pelnoro {

// Policy::value turns each checked result into its plain value, dealing
// with a failure its own way.
template <class Policy>
struct ReportingArith : Real48Values {
  static Real48 real_add(Real48 x, Real48 y) { return Policy::value(pelnoro::real_add(x, y)); }
  static Real48 real_sub(Real48 x, Real48 y) { return Policy::value(pelnoro::real_sub(x, y)); }
  static Real48 real_mul(Real48 x, Real48 y) { return Policy::value(pelnoro::real_mul(x, y)); }
  static Real48 real_div(Real48 x, Real48 y) { return Policy::value(pelnoro::real_div(x, y)); }
  static std::int32_t trunc_real(Real48 x) { return Policy::value(pelnoro::trunc_real(x)); }
  static DivMod int32_divmod(std::int32_t n, std::int32_t d) {
    return Policy::value(pelnoro::int32_divmod(n, d));
  }
};

}  // namespace pelnoro
