// The nine arguments as the program reads them from its command tail: each
// converted by the program's own conversions, n and l cut to their low 16
// bits. Shared by the program, its quiet runs and the instrument, so that
// every one of them reads the same text as the same values.
#pragma once

#include <cstdint>
#include <string_view>

#include "numeric/convert.h"
#include "numeric/real48.h"
#include "numeric/real48_word.h"

namespace pelnoro {

// An argument too long for a text cannot be read as a number: converting its
// first 255 characters would give a plainly wrong value.
inline constexpr std::int16_t kTooLongCode = 256;

// Argument k of the line, converted into text (which it overwrites).
RealConversion convert_real(const CommandLine& line, std::uint16_t k, Text& text);

// The low 16 bits of the converted value, read as signed.
struct ShortConversion {
  std::int16_t value;
  std::int16_t code;
};
ShortConversion convert_int(const CommandLine& line, std::uint16_t k, Text& text);

// The values of a run's arguments, as words for the arithmetic on words.
struct RunArguments {
  word::Word a, b, c, x0, x1, x2, m;
  std::int16_t n = 0;
  std::int16_t l = 0;
};
RunArguments read_run_arguments(std::string_view command_tail, Text& scratch);

}  // namespace pelnoro
