// An arithmetic policy for the sequence's steps (app/sequence.h) that throws
// at the first failing operation: for tools and tests that want the error
// number without ending the process. The program itself never throws.
#pragma once

#include <cstdint>

#include "numeric/real48.h"

namespace pelnoro {

// A failure of the arithmetic, for policies that report instead of stopping.
struct ArithFailure {
  std::uint16_t error;
};

struct ThrowOnError {
  template <class T>
  static T value(const Checked<T>& r) {
    if (!r.ok()) throw ArithFailure{r.error};
    return r.value;
  }
  static Real48 real_add(Real48 x, Real48 y) { return value(pelnoro::real_add(x, y)); }
  static Real48 real_mul(Real48 x, Real48 y) { return value(pelnoro::real_mul(x, y)); }
  static Real48 real_div(Real48 x, Real48 y) { return value(pelnoro::real_div(x, y)); }
  static std::int32_t trunc_real(Real48 x) { return value(pelnoro::trunc_real(x)); }
  static DivMod int32_divmod(std::int32_t n, std::int32_t d) {
    return value(pelnoro::int32_divmod(n, d));
  }
};

}  // namespace pelnoro
