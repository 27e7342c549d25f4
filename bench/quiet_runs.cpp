// Quiet runs of the command tails on standard input, one a line, one after
// another on one core: the native side of bench/web_arith.mjs, which runs the
// same tails in the page's WebAssembly core. Prints the milliseconds the runs
// took and a hash of their classes, as the page's core words them.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/classify.h"
#include "app/program.h"

int main() {
  std::vector<std::string> tails;
  for (std::string line; std::getline(std::cin, line);) tails.push_back(line);
  pelnoro::QuietRun run;
  std::uint32_t hash = 0;
  const auto started = std::chrono::steady_clock::now();
  for (const std::string& tail : tails) {
    pelnoro::quiet_run(tail, run);
    const pelnoro::RunClass c = pelnoro::classify_run(run.hz, run.exit_code);
    const std::uint32_t count = c.kind == pelnoro::RunKind::error ? c.exit_code : c.distinct;
    const std::uint32_t word =
        static_cast<std::uint32_t>(c.kind) | std::uint32_t{c.period} << 8 | count << 16;
    hash = hash * 31 + word;
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  std::printf("%.1f %u\n", took.count(), hash);
}
