// Command-tail splitting and text-to-number conversion. Pure functions: a
// failed conversion reports the 1-based position where reading stopped and
// delivers zero; nothing here prints or ends the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "numeric/real48.h"

namespace pelnoro {

// A length byte and up to 255 8-bit characters, no terminator.
struct Text {
  std::uint8_t length = 0;
  std::array<std::uint8_t, 255> chars{};

  std::string_view view() const { return {reinterpret_cast<const char*>(chars.data()), length}; }
};
static_assert(sizeof(Text) == 256);

// Copies at most 255 characters of s.
Text make_text(std::string_view s);
// The same into out, whose characters past its new length are left as they
// were (only its length tells where it ends): taking an argument is then
// one short copy, not two of the whole text.
void assign_text(Text& out, std::string_view s);

// What the process was handed: the command tail (arguments joined by single
// spaces) and the program's own path.
struct CommandLine {
  std::string_view tail;
  std::string_view program_path;
};

// The command tail formed from arguments that arrive already split:
// argv[1..argc-1] joined by single spaces ("" when there are none).
std::string make_command_tail(int argc, const char* const* argv);

enum class ParamStatus { ok, too_long };

// k = 0: the program path cut to 255 characters (always ok); k >= 1: the k-th
// argument of the tail, or the empty text past the last one. too_long when the
// argument did not fit in 255 characters (out then holds its first 255); the
// caller must then treat the argument as unreadable.
ParamStatus param_str(const CommandLine& line, std::uint16_t k, Text& out);

struct IntConversion {
  std::int32_t value;
  std::int16_t code;
};
struct RealConversion {
  Real48 value;
  std::int16_t code;
};
// ok: value and the position of the first character not taken; otherwise the
// failure position.
struct ReadInt {
  bool ok;
  std::int32_t value;
  int position;
};

// Precondition: 1 <= p <= text.length + 1.
ReadInt read_int32(const Text& text, int p);
IntConversion parse_int(const Text& text);
RealConversion parse_real(const Text& text);

extern const std::array<Real48, 10> pow10_table;
// Precondition: 0 <= e <= 38.
Real48 pow10(int e);

}  // namespace pelnoro
