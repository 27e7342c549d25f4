// The generalised Tribonacci sequence and its fold onto the 10^-6 grid.
#pragma once

#include <array>
#include <cstdint>

#include "numeric/real48.h"

namespace pelnoro {

inline constexpr int kGtLast = 10000;
using GtTable = std::array<Real48, kGtLast + 1>;

}  // namespace pelnoro
