// An arithmetic policy for the sequence's steps (app/sequence.h) that throws
// at the first failing operation: for tools and tests that want the error
// number without ending the process. The program itself never throws.
#pragma once

#include <cstdint>

#include "app/reporting_arith.h"

namespace pelnoro {

// A failure of the arithmetic, for policies that report instead of stopping.
struct ArithFailure {
  std::uint16_t error;
};

struct ThrowOnError : ReportingArith<ThrowOnError> {
  template <class T>
  static T value(const Checked<T>& r) {
    if (!r.ok()) throw ArithFailure{r.error};
    return r.value;
  }
};

}  // namespace pelnoro
