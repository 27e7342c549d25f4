// Random, Mutate and the fields' checks, as the page calls them. The page
// writes the nine texts, each followed by a zero byte, into the room that
// pelnoro_explore_texts gives.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/explore.h"
#include "app/program.h"
#include "numeric/convert.h"

#define PELNORO_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace pelnoro::web {
namespace {

struct ExploreExports {
  std::vector<char> texts;
  std::string result;
  int draws = 0;
};

ExploreExports explorer;

ArgumentTexts written_texts() {
  ArgumentTexts texts;
  std::size_t at = 0;
  for (std::string& text : texts) {
    while (at < explorer.texts.size() && explorer.texts[at] != '\0') text += explorer.texts[at++];
    ++at;
  }
  return texts;
}

// Whether text is read as one argument: not none, not two.
bool one_argument(const std::string& text) {
  const CommandLine line{text, ""};
  Text first;
  Text second;
  return param_str(line, 1, first) == ParamStatus::too_long ||
         (first.length > 0 && param_str(line, 2, second) == ParamStatus::ok && second.length == 0);
}

}  // namespace
}  // namespace pelnoro::web

using namespace pelnoro;
using namespace pelnoro::web;

PELNORO_EXPORT(pelnoro_explore_texts) char* pelnoro_explore_texts(std::uint32_t size_bytes) {
  explorer.texts.assign(size_bytes, '\0');
  return explorer.texts.data();
}

// A press of Random (mode 0) or Mutate (mode 1) on the texts written, with
// the locked fields' bits (a: bit 0 ... l: bit 8) and a seed; the new texts,
// each followed by a zero byte, at pelnoro_explore_result, or 0 when no
// draw was worth hearing.
PELNORO_EXPORT(pelnoro_explore)
std::uint32_t pelnoro_explore(std::uint32_t mode, std::uint32_t locked, std::uint32_t seed_low,
                              std::uint32_t seed_high) {
  const ExploreResult r =
      explore(mode == 0 ? ExploreMode::random : ExploreMode::mutate, written_texts(),
              static_cast<std::uint16_t>(locked), std::uint64_t{seed_high} << 32 | seed_low);
  explorer.draws = r.draws;
  explorer.result.clear();
  if (!r.texts) return 0;
  for (const std::string& text : *r.texts) explorer.result.append(text).push_back('\0');
  return static_cast<std::uint32_t>(explorer.result.size());
}
PELNORO_EXPORT(pelnoro_explore_result) const char* pelnoro_explore_result() {
  return explorer.result.data();
}
PELNORO_EXPORT(pelnoro_explore_draws) std::uint32_t pelnoro_explore_draws() {
  return static_cast<std::uint32_t>(explorer.draws);
}

// The texts written, checked as the program reads them: bits 0-8, the
// fields whose own text it would report with an ERROR line (or read as no
// argument or as two); bits 16-24, the arguments it reports when the nine
// are run together.
PELNORO_EXPORT(pelnoro_argument_errors) std::uint32_t pelnoro_argument_errors() {
  const ArgumentTexts texts = written_texts();
  std::uint32_t own = 0;
  std::string line;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    ArgumentTexts alone;
    alone.fill("0");
    alone[k] = texts[k];
    std::string tail;
    for (const std::string& text : alone) tail += (tail.empty() ? "" : " ") + text;
    if (!one_argument(texts[k]) || ((argument_errors(tail) >> k) & 1u) != 0) own |= 1u << k;
    line += (k == 0 ? "" : " ") + texts[k];
  }
  return own | std::uint32_t{argument_errors(line)} << 16;
}
