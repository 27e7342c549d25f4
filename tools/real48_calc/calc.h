// Command handlers of the developer calculator. Each returns false when it
// does not know the command word; otherwise it writes its result (one line,
// or several for seq, without the final newline) into out. Handlers throw
// BadInput for a line they cannot read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/real48.h"

namespace pelnoro::calc {

struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// rest: everything after the single space behind the command word ("" when
// there is none); words: rest split on runs of spaces.
struct Line {
  std::string_view command;
  std::string_view rest;
  std::vector<std::string_view> words;
};

bool handle_arith(const Line& line, std::string& out);
bool handle_convert(const Line& line, std::string& out);
bool handle_sequence(const Line& line, std::string& out);

// 12 hex digits, either case, no spaces.
Real48 read_real(std::string_view word);
// Optional sign and decimal digits, within the signed 32-bit range.
std::int32_t read_int(std::string_view word);
// Throws BadInput unless line has exactly n words.
void expect_words(const Line& line, std::size_t n);
// 12 upper-case hex digits.
std::string hex(Real48 x);

}  // namespace pelnoro::calc
