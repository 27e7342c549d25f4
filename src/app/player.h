// The tone player: one speaker tone per value of the sequence.
//
// The frequency is written once, over an arithmetic policy (as the steps of
// app/sequence.h are): the program's stops the run at the failing call.
#pragma once

#include <algorithm>
#include <cstdint>

#include "app/sequence.h"

namespace pelnoro {

inline constexpr std::int32_t kFrequencyScale = 50;
inline constexpr std::int32_t kFrequencyBaseHz = 520;
inline constexpr std::int32_t kLengthScale = 250;
inline constexpr std::int32_t kLengthCentreMs = 300;
inline constexpr std::uint16_t kUniformLengthMs = 150;

// The low 16 bits of trunc(50 v) + 520: negative and large values wrap.
template <class Arith, class V = typename Arith::Value>
std::uint16_t tone_frequency_with(V v, Arith arith = {}) {
  const V p = arith.real_mul(v, Arith::real_from_int(kFrequencyScale));
  const std::int32_t t = arith.trunc_real(p);
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(t) +
                                    static_cast<std::uint32_t>(kFrequencyBaseHz));
}

// 300 - 250 arctan(v_next + v) / P ms, from 50 to 550. It cannot fail for a
// value whose frequency has been taken: the sum stays far inside the range,
// and the arctangent takes every value.
template <class Arith, class V = typename Arith::Value>
std::uint16_t tone_length_with(V v_next, V v, Arith arith = {}) {
  const V s = arith.real_add(v_next, v);
  const V w = Arith::arctan(s);
  const V q = arith.real_div(arith.real_mul(w, Arith::real_from_int(kLengthScale)),
                             Arith::value_of(kHalfPi));
  const V d = arith.real_sub(Arith::real_from_int(kLengthCentreMs), q);
  return static_cast<std::uint16_t>(arith.trunc_real(d));
}

// How many tones play_sequence plays, from GT[0] on: l = 0, n + 1 tones;
// otherwise n, the last value setting only the last tone's length. None for
// a negative n, and never beyond the table.
constexpr std::int32_t tone_count(std::int16_t n, std::int16_t l) {
  const std::int32_t last = sequence_last(n);
  return std::max<std::int32_t>(0, l == 0 ? last + 1 : last);
}

std::uint16_t tone_frequency(Real48 v);
std::uint16_t tone_length(Real48 v_next, Real48 v);
// l = 0: tones of 150 ms; otherwise arctangent lengths.
void play_sequence(const GtTable& gt, std::int16_t n, std::int16_t l);

}  // namespace pelnoro
