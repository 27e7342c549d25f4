// Runs the built developer calculator on lines of input.
#pragma once

#include <string>
#include <vector>

namespace pelnoro::test {

// Feeds lines to the calculator and returns its output lines; a non-zero
// exit is a test failure.
std::vector<std::string> run_calc(const std::vector<std::string>& lines);

}  // namespace pelnoro::test
