/*
 * Fetches each argument as text, parses it, and gathers nine such values into one record, with one
 * text buffer reused by every conversion.
 */
#include "app/arguments.h"

namespace pelnoro {

RealConversion convert_real(const CommandLine& line, std::uint16_t k, Text& text) {
  RealConversion r{Real48{}, kTooLongCode};
  if (param_str(line, k, text) == ParamStatus::ok) r = parse_real(text);
  return r;
}

ShortConversion convert_int(const CommandLine& line, std::uint16_t k, Text& text) {
  IntConversion r{0, kTooLongCode};
  if (param_str(line, k, text) == ParamStatus::ok) r = parse_int(text);
  // The value wraps instead of saturating: a parsed 40000 becomes -25536, and the code passes
  // through unchanged.
  return {static_cast<std::int16_t>(static_cast<std::uint16_t>(r.value)), r.code};
}

// The conversion codes are dropped here, so a caller that must detect an unreadable argument has
// to call the conversions itself.
RunArguments read_run_arguments(std::string_view command_tail, Text& scratch) {
  const CommandLine line{command_tail, ""};
  const auto real_at = [&](std::uint16_t k) {
    return word::word_of(convert_real(line, k, scratch).value);
  };
  RunArguments r;
  r.a = real_at(1);
  r.b = real_at(2);
  r.c = real_at(3);
  r.x0 = real_at(4);
  r.x1 = real_at(5);
  r.x2 = real_at(6);
  r.n = convert_int(line, 7, scratch).value;
  r.m = real_at(8);
  r.l = convert_int(line, 9, scratch).value;
  return r;
}

}  // namespace pelnoro
