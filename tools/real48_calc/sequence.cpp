#include "app/sequence.h"
#include "app/throw_on_error.h"

#include <string>

#include "calc.h"
#include "numeric/convert.h"

namespace pelnoro::calc {

bool handle_sequence(const Line& line, std::string& out) {
  if (line.command == "bound") {
    expect_words(line, 2);
    try {
      out = hex(bound_with<ThrowOnError>(read_real(line.words[0]), read_real(line.words[1])));
    } catch (const ArithFailure& f) {
      out = "error " + std::to_string(f.error);
    }
    return true;
  }
  if (line.command != "seq") return false;
  expect_words(line, 8);

  // The eight texts are split and converted as the program splits and
  // converts its arguments a b c x0 x1 x2 n m.
  const std::string tail(line.rest);
  const CommandLine command{tail, ""};
  Text text;
  auto real = [&](std::uint16_t k) {
    if (param_str(command, k, text) != ParamStatus::ok) return Real48{};
    return parse_real(text).value;
  };
  const Real48 a = real(1), b = real(2), c = real(3);
  GtTable gt{};
  gt[0] = real(4);
  gt[1] = real(5);
  gt[2] = real(6);
  std::int32_t n32 = 0;
  if (param_str(command, 7, text) == ParamStatus::ok) n32 = parse_int(text).value;
  const auto n = static_cast<std::int16_t>(static_cast<std::uint16_t>(n32));
  const Real48 m = real(8);

  // The program neither computes nor plays anything for an n outside the
  // table: then no entry is printed.
  if (n > kGtLast) return true;
  for (int k = 0; k <= n; ++k) {
    if (k > 0) out += '\n';
    if (k >= 3) {
      try {
        sequence_step<ThrowOnError>(gt, k, a, b, c, m);
      } catch (const ArithFailure& f) {
        out += "error " + std::to_string(f.error) + " at " + std::to_string(k);
        return true;
      }
    }
    out += std::to_string(k) + " " + hex(gt[k]);
  }
  return true;
}

}  // namespace pelnoro::calc
