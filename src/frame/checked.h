// The program's view of the arithmetic: each operation either returns its
// value or stops the run with the run-time error line, located at the call.
#pragma once

#include <cstdint>
#include <source_location>

#include "frame/frame.h"
#include "numeric/real48.h"

namespace pelnoro {

// Segment: a fixed 16-bit number derived from the source file's name (never
// 0); offset: the line of the call.
Location location_of(const std::source_location& where);

namespace checked {

using SL = std::source_location;

Real48 real_add(Real48 x, Real48 y, SL where = SL::current());
Real48 real_sub(Real48 x, Real48 y, SL where = SL::current());
Real48 real_mul(Real48 x, Real48 y, SL where = SL::current());
Real48 real_div(Real48 x, Real48 y, SL where = SL::current());
std::int32_t trunc_real(Real48 x, SL where = SL::current());
DivMod int32_divmod(std::int32_t n, std::int32_t d, SL where = SL::current());

}  // namespace checked
}  // namespace pelnoro
