// The program's arithmetic policy for the steps written over one
// (app/sequence.h, app/player.h): a failing operation stops the run with the
// run-time error line, located at its call in those steps.
#pragma once

#include <cstdint>
#include <source_location>

#include "app/sequence.h"
#include "frame/checked.h"

namespace pelnoro {

struct StopOnError : Real48Values {
  using SL = std::source_location;
  static Real48 real_add(Real48 x, Real48 y, SL w = SL::current()) {
    return checked::real_add(x, y, w);
  }
  static Real48 real_sub(Real48 x, Real48 y, SL w = SL::current()) {
    return checked::real_sub(x, y, w);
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

}  // namespace pelnoro
