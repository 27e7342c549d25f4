// The arithmetic as the page's core computes it, on operands written by the
// caller: for comparing the browser build's results, bit for bit, with the
// native build's (tests/web/arith.test.mjs).
#include <cstdint>
#include <cstring>
#include <vector>

#include "numeric/real48.h"

#define PELNORO_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace pelnoro::web {
namespace {

// Each pair's results: add, sub, mul, div, arctan(x), trunc(x), each as
// eight bytes (a value's six and the error number, little-endian).
constexpr std::size_t kResults = 6;
constexpr std::size_t kResultBytes = 8;

struct ArithExports {
  std::vector<Real48> operands;
  std::vector<std::uint8_t> results;
};

ArithExports arith;

void put(std::uint8_t* at, const Real48& value, std::uint16_t error) {
  std::memcpy(at, value.bytes.data(), value.bytes.size());
  at[6] = static_cast<std::uint8_t>(error);
  at[7] = static_cast<std::uint8_t>(error >> 8);
}

}  // namespace
}  // namespace pelnoro::web

using namespace pelnoro;
using namespace pelnoro::web;

// Room for count operand pairs x, y: six bytes each, in storage order.
PELNORO_EXPORT(pelnoro_arith_operands) Real48* pelnoro_arith_operands(std::uint32_t count) {
  arith.operands.assign(std::size_t{count} * 2, Real48{});
  return arith.operands.data();
}

// The results of every pair written, kResults of kResultBytes each a pair.
PELNORO_EXPORT(pelnoro_arith_run) const std::uint8_t* pelnoro_arith_run() {
  const std::size_t pairs = arith.operands.size() / 2;
  arith.results.assign(pairs * kResults * kResultBytes, 0);
  for (std::size_t k = 0; k < pairs; ++k) {
    const Real48 x = arith.operands[2 * k];
    const Real48 y = arith.operands[2 * k + 1];
    std::uint8_t* at = &arith.results[k * kResults * kResultBytes];
    for (const Checked<Real48>& r :
         {real_add(x, y), real_sub(x, y), real_mul(x, y), real_div(x, y)}) {
      put(at, r.value, r.error);
      at += kResultBytes;
    }
    put(at, arctan(x), 0);
    at += kResultBytes;
    const Checked<std::int32_t> t = trunc_real(x);
    const auto bits = static_cast<std::uint32_t>(t.value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    at[6] = static_cast<std::uint8_t>(t.error);
    at[7] = static_cast<std::uint8_t>(t.error >> 8);
  }
  return arith.results.data();
}
