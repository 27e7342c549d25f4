// A performance link's text, damaged in any way: reading it never fails
// other than with a message, and what it reads is a sound performance that
// its own text gives back change for change. The input is read twice: as the
// text itself, and as bytes written in the link's alphabet, so that the
// fuzzer reaches past the alphabet into the performance's numbers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/performance.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz_performance: %s\n  text: \"%.*s\"\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

std::string in_alphabet(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t k = 0; k < size; ++k) {
    bits = bits << 8 | data[k];
    for (count += 8; count >= 6;) text += kDigits[(bits >> (count -= 6)) & 0x3F];
  }
  if (count > 0) text += kDigits[(bits << (6 - count)) & 0x3F];
  return text;
}

void check(std::string_view text) {
  const pelnoro::DecodedPerformance d = pelnoro::decode_performance(text);
  if (!d.performance) {
    if (d.error.empty()) fail("refused without a message", text);
    return;
  }
  if (!d.error.empty()) fail("read with a message", text);
  if (!pelnoro::performance_fault(*d.performance).empty()) fail("read a performance with a fault", text);
  const pelnoro::DecodedPerformance again = pelnoro::decode_performance(pelnoro::encode_performance(*d.performance));
  if (!again.performance || !(*again.performance == *d.performance)) fail("its own text does not give it back", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(std::string_view(reinterpret_cast<const char*>(data), size));
  check(in_alphabet(data, size));
  return 0;
}
