/*
 * Sends each checked result through one helper, which returns the plain value or ends the run with
 * the error number and the caller's location.
 */
#include "frame/checked.h"

#include <string_view>

namespace pelnoro {

Location location_of(const std::source_location& where) {
  // The file's base name keeps the number the same whatever folder the
  // build runs in; 16-bit FNV-1a folded from the 32-bit hash.
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (unsigned char ch : file) hash = (hash ^ ch) * 16777619u;
  // XOR of the two halves: a hash of 0x12345678 gives 0x444C.
  auto segment = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
  // The exit sequence takes 0000:0000 for no error and prints no line, so the segment must not be
  // zero.
  if (segment == 0) segment = 1;
  return Location{segment, static_cast<std::uint16_t>(where.line())};
}

namespace checked {
namespace {

template <class T>
T value_or_stop(const Checked<T>& result, const SL& where) {
  // run_error never returns, so the value is read only from a successful result.
  if (!result.ok()) run_error(result.error, location_of(where));
  return result.value;
}

}  // namespace

// The location is handed on from the caller; taking current() here would report a line of this
// file.
Real48 real_add(Real48 x, Real48 y, SL where) {
  return value_or_stop(pelnoro::real_add(x, y), where);
}
Real48 real_sub(Real48 x, Real48 y, SL where) {
  return value_or_stop(pelnoro::real_sub(x, y), where);
}
Real48 real_mul(Real48 x, Real48 y, SL where) {
  return value_or_stop(pelnoro::real_mul(x, y), where);
}
Real48 real_div(Real48 x, Real48 y, SL where) {
  return value_or_stop(pelnoro::real_div(x, y), where);
}
std::int32_t trunc_real(Real48 x, SL where) {
  return value_or_stop(pelnoro::trunc_real(x), where);
}
DivMod int32_divmod(std::int32_t n, std::int32_t d, SL where) {
  return value_or_stop(pelnoro::int32_divmod(n, d), where);
}

}  // namespace checked
}  // namespace pelnoro
