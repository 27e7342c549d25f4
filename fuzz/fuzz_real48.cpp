// Real48 arithmetic on arbitrary six-byte operands: the properties every
// result must have, and byte-for-byte agreement with the reference model of
// the tests (tests/numeric/real48_model.h), which is written apart from it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numeric/real48.h"
#include "numeric/real48_model.h"

namespace {

using pelnoro::Checked;
using pelnoro::Order;
using pelnoro::Real48;

constexpr Real48 kOne{{0x81, 0, 0, 0, 0, 0}};

[[noreturn]] void fail(const char* what, Real48 x, Real48 y) {
  std::fprintf(stderr, "fuzz_real48: %s\n  x = %s\n  y = %s\n", what,
               pelnoro::real_to_hex(x).c_str(), pelnoro::real_to_hex(y).c_str());
  std::abort();
}

void expect(bool holds, const char* what, Real48 x, Real48 y) {
  if (!holds) fail(what, x, y);
}

// A zero has six zero bytes, and there is no negative zero.
bool is_valid(Real48 r) {
  return r.exponent() != 0 || r == Real48{};
}

// The operations recognise a zero by its exponent byte alone; the system only
// ever produces the six-zero-byte form.
Real48 canonical(Real48 r) {
  return r.exponent() == 0 ? Real48{} : r;
}

bool same(const Checked<Real48>& a, const Checked<Real48>& b) {
  return a.error == b.error && (a.error != 0 || a.value == b.value);
}

bool matches_model(const Checked<Real48>& r, const model::Result& m) {
  return r.error == m.error && (r.error != 0 || r.value.bytes == m.bytes);
}

int sign_of(Order o) {
  return o == Order::less ? -1 : o == Order::equal ? 0 : 1;
}

// The exact value, independent of the integer procedures: 40 bits fit a long
// double's significand.
long double exact_value(Real48 r) {
  if (r.exponent() == 0) return 0.0L;
  const long double magnitude =
      std::ldexp(static_cast<long double>(r.significand()), int{r.exponent()} - 168);
  return r.negative() ? -magnitude : magnitude;
}

void check_binary(Real48 x, Real48 y) {
  const Checked<Real48> sum = pelnoro::real_add(x, y);
  const Checked<Real48> product = pelnoro::real_mul(x, y);
  const Checked<Real48> quotient = pelnoro::real_div(x, y);
  const Checked<Real48> difference = pelnoro::real_sub(x, y);

  expect(same(sum, pelnoro::real_add(y, x)), "real_add does not commute", x, y);
  expect(same(product, pelnoro::real_mul(y, x)), "real_mul does not commute", x, y);
  expect(same(difference, pelnoro::real_add(x, y.with_sign_flipped())),
         "real_sub(x, y) differs from real_add(x, -y)", x, y);
  for (const Checked<Real48>* r : {&sum, &product, &quotient, &difference}) {
    expect(r->ok() || r->error == 200 || r->error == 205, "unexpected error number", x, y);
    expect(!r->ok() || is_valid(r->value), "invalid result (negative or unclean zero)", x, y);
  }
  expect(quotient.error != 200 || y.is_zero(), "200 from a non-zero divisor", x, y);

  expect(matches_model(sum, model::add(x.bytes, y.bytes)), "real_add differs from the model", x, y);
  expect(matches_model(difference, model::sub(x.bytes, y.bytes)), "real_sub differs from the model",
         x, y);
  expect(matches_model(product, model::mul(x.bytes, y.bytes)), "real_mul differs from the model", x,
         y);
  expect(matches_model(quotient, model::div(x.bytes, y.bytes)), "real_div differs from the model",
         x, y);
}

void check_unary(Real48 x, Real48 y) {
  if (!x.is_zero()) {
    expect(same(pelnoro::real_mul(x, kOne), {x, 0}), "x * 1 is not x", x, y);
    expect(same(pelnoro::real_div(x, x), {kOne, 0}), "x / x is not 1", x, y);
    expect(same(pelnoro::real_sub(x, x), {Real48{}, 0}), "x - x is not zero", x, y);
    expect(pelnoro::real_negate(pelnoro::real_negate(x)) == x, "-(-x) is not x", x, y);
  }
  expect(pelnoro::real_negate(x).bytes == model::negate(x.bytes), "real_negate differs", x, y);
  expect(same(pelnoro::real_add(x, Real48{}), {x, 0}), "x + 0 is not x", x, y);
}

void check_trunc(Real48 x, Real48 y) {
  const Checked<std::int32_t> t = pelnoro::trunc_real(x);
  const long double v = exact_value(x);
  const bool in_range = v > -2147483649.0L && v < 2147483648.0L;
  expect(t.ok() == in_range, "trunc_real accepts the wrong range", x, y);
  if (t.ok()) {
    expect(static_cast<long double>(t.value) == std::trunc(v), "trunc_real is not x cut to zero", x,
           y);
    // Back to a real: exact, and never larger in magnitude than x.
    const Real48 back = pelnoro::real_from_int(t.value);
    expect(exact_value(back) == std::trunc(v), "real_from_int is not exact", x, y);
    expect(back.bytes == model::from_int(t.value), "real_from_int differs from the model", x, y);
  } else {
    expect(t.error == 207, "trunc_real fails with a number other than 207", x, y);
  }
  const model::IntResult m = model::trunc(x.bytes);
  expect(m.error == t.error && (t.error != 0 || m.value == t.value),
         "trunc_real differs from the model", x, y);
}

void check_compare(Real48 x, Real48 y) {
  const int xy = sign_of(pelnoro::real_compare(x, y));
  const int yx = sign_of(pelnoro::real_compare(y, x));
  expect(xy == -yx, "real_compare is not antisymmetric", x, y);
  expect(xy == model::compare(x.bytes, y.bytes), "real_compare differs from the model", x, y);
  expect(sign_of(pelnoro::real_compare(x, x)) == 0, "x does not equal itself", x, y);
  // On the values the system produces, the order is the numeric order.
  const Real48 cx = canonical(x);
  const Real48 cy = canonical(y);
  const long double vx = exact_value(cx);
  const long double vy = exact_value(cy);
  expect(sign_of(pelnoro::real_compare(cx, cy)) == (vx < vy   ? -1
                                                    : vx > vy ? 1
                                                              : 0),
         "real_compare is not the numeric order", cx, cy);
}

void check_arctan(Real48 x, Real48 y) {
  const Real48 a = pelnoro::arctan(x);
  expect(is_valid(a) || x.exponent() == 0, "arctan gives an invalid value", x, y);
  expect(pelnoro::real_compare(a.with_sign_cleared(), pelnoro::kHalfPi) != Order::greater,
         "|arctan(x)| exceeds P", x, y);
  if (x.exponent() == 0) return;
  expect(pelnoro::arctan(x.with_sign_flipped()) == pelnoro::real_negate(a),
         "arctan(-x) is not -arctan(x)", x, y);
  expect(a.negative() == x.negative(), "arctan has the wrong sign", x, y);
  if (x.exponent() <= 64) expect(a == x, "arctan of a tiny x is not x", x, y);
  // Close to the true arctangent: a few units in the last place of the
  // result, far below what long double resolves.
  const long double truth = std::atan(exact_value(x));
  const long double ulp = std::ldexp(1.0L, int{a.exponent()} - 168);
  expect(std::fabs(exact_value(a) - truth) < 8 * ulp, "arctan is far from the arctangent", x, y);
}

void check_divmod(std::int32_t n, std::int32_t d) {
  if (n == INT32_MIN && d == -1) return;  // left open: the quotient does not fit
  const Checked<pelnoro::DivMod> r = pelnoro::int32_divmod(n, d);
  const model::DivModResult m = model::divmod(n, d);
  const Real48 none{};
  expect(r.error == m.error, "int32_divmod fails differently from the model", none, none);
  if (r.ok()) {
    expect(r.value.quotient == m.quotient && r.value.remainder == m.remainder,
           "int32_divmod differs from the model", pelnoro::real_from_int(n),
           pelnoro::real_from_int(d));
  }
}

Real48 take_real(const std::uint8_t* data, std::size_t size, std::size_t at) {
  Real48 r;
  for (std::size_t i = 0; i < 6 && at + i < size; ++i) r.bytes[i] = data[at + i];
  return r;
}

std::int32_t take_int(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && at + i < size; ++i) v |= std::uint32_t{data[at + i]} << (8 * i);
  return static_cast<std::int32_t>(v);
}

}  // namespace

// Input: x (6 bytes), y (6 bytes), then two 32-bit integers for the integer
// operations; missing bytes read as zero.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Real48 x = take_real(data, size, 0);
  const Real48 y = take_real(data, size, 6);
  const std::int32_t n = take_int(data, size, 12);
  const std::int32_t d = take_int(data, size, 16);

  // Bytes exactly as given: every operation must cope without undefined
  // behaviour, and the properties that hold for any bytes are checked.
  expect(same(pelnoro::real_sub(x, y), pelnoro::real_add(x, y.with_sign_flipped())),
         "real_sub(x, y) differs from real_add(x, -y)", x, y);
  (void)pelnoro::real_mul(x, y);
  (void)pelnoro::real_div(x, y);
  check_compare(x, y);
  check_trunc(x, y);
  check_arctan(x, y);

  // The values the system produces: zero is always six zero bytes.
  const Real48 cx = canonical(x);
  const Real48 cy = canonical(y);
  check_binary(cx, cy);
  check_unary(cx, cy);
  const Real48 from_n = pelnoro::real_from_int(n);
  expect(is_valid(from_n) && exact_value(from_n) == static_cast<long double>(n),
         "real_from_int is not exact", from_n, cy);
  check_divmod(n, d);
  return 0;
}
