// An arithmetic policy over words (app/sequence.h, app/player.h) for runs
// that report instead of stopping: the first failing operation's error is
// kept in its caller's variable, and the run goes on with the operation's
// value (defined, and unused) to the end of its step. Each run owns its
// variable, so runs on different threads, or in different instances of a
// plugin, never share one. Values are held as words, which stay in
// registers from one operation to the next.
#pragma once

#include <cstdint>

#include "numeric/real48.h"
#include "numeric/real48_word.h"

namespace pelnoro {

class KeepFirstError {
 public:
  using Value = word::Word;

  explicit KeepFirstError(std::uint16_t& error) : error_(&error) {}

  void keep(std::uint16_t e) const {
    if (*error_ == 0) *error_ = e;
  }
  static constexpr Value value_of(Real48 x) { return word::word_of(x); }
  Value real_add(Value x, Value y) const { return real(word::add(x, y)); }
  Value real_sub(Value x, Value y) const { return real(word::add(x, word::flip_sign(y))); }
  Value real_mul(Value x, Value y) const { return real(word::mul(x, y)); }
  Value real_div(Value x, Value y) const { return real(word::div(x, y)); }
  std::int32_t trunc_real(Value x) const {
    const Checked<std::int32_t> r = word::trunc(x);
    keep(r.error);
    return r.value;
  }
  DivMod int32_divmod(std::int32_t n, std::int32_t d) const {
    const Checked<DivMod> r = pelnoro::int32_divmod(n, d);
    keep(r.error);
    return r.value;
  }
  static Order real_compare(Value x, Value y) { return word::compare(x, y); }
  static Value real_negate(Value x) { return word::negate(x); }
  static Value real_from_int(std::int32_t n) { return word::from_int(n); }
  static Value arctan(Value x) { return word::word_of(pelnoro::arctan(word::real_of(x))); }

 private:
  Value real(word::Outcome o) const {
    keep(o.error());
    return o.value();
  }

  std::uint16_t* error_;
};

}  // namespace pelnoro
