// real48-calc: reads one command per line on standard input and prints one
// result line per input line. A developer's tool for checking the numeric
// core by hand or against an independent model.
#include <charconv>
#include <cstring>
#include <iostream>
#include <string>

#include "calc.h"

namespace pelnoro::calc {

Real48 read_real(std::string_view word) {
  if (word.size() != 12) throw BadInput("expected 12 hex digits: " + std::string(word));
  auto r = real_from_hex(word);
  if (!r) throw BadInput("expected 12 hex digits: " + std::string(word));
  return *r;
}

std::int32_t read_int(std::string_view word) {
  std::int32_t v = 0;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  // from_chars accepts a leading minus but not a plus, so a plus is skipped first: +7 is read as
  // 7.
  if (first != last && *first == '+') ++first;
  auto [p, ec] = std::from_chars(first, last, v);
  // ec reports a word with no digits or a number out of range, such as 2147483648; p short of last
  // means trailing characters, as in 12x.
  if (word.empty() || ec != std::errc() || p != last)
    throw BadInput("expected a signed 32-bit decimal integer: " + std::string(word));
  return v;
}

void expect_words(const Line& line, std::size_t n) {
  if (line.words.size() != n)
    throw BadInput(std::string(line.command) + " takes " + std::to_string(n) + " operand(s)");
}

std::string hex(Real48 x) {
  return real_to_hex(x, false);
}

namespace {

constexpr const char* kHelp = R"(usage: real48-calc < commands

Reads one command per line and prints one result line per command.
A Real48 is 12 hex digits, its six bytes in storage order (exponent first,
sign in the last byte), e.g. 8121A2DA0F49; either case is read, upper case is
printed. Integers are decimal.

  add X Y | sub X Y | mul X Y | div X Y   -> HEX
  cmp X Y                                 -> less | equal | greater
  neg X | arctan X                        -> HEX
  from_int N                              -> HEX
  trunc X                                 -> N
  divmod N D                              -> Q R
  parse_real TEXT                         -> CODE HEX
  parse_int TEXT                          -> CODE VALUE
  pow10 E                                 -> HEX (0 <= E <= 38)
  bound V M                               -> HEX
  seq A B C X0 X1 X2 N M                  -> one line "K HEX" for K = 0..N

TEXT is everything after the single space behind the command word, so it
may hold leading blanks or be empty. seq converts its eight texts as the
program converts its arguments (N cut to 16 bits); for an N below 0 or above 10000
nothing is computed and the result is an empty line.
A failing operation prints "error N" (seq: the entries so far, then
"error N at K"). A line that cannot be read prints "bad input: ...".
)";

// The views in the result point into the caller's text, so that text must stay alive and unchanged
// while the Line is used.
Line split(std::string_view text) {
  Line line;
  auto space = text.find(' ');
  line.command = text.substr(0, space);
  // Just one space is dropped, because further blanks belong to the text of parse_real and
  // parse_int: with two spaces before 5, rest is " 5" while words holds the single word "5".
  if (space != std::string_view::npos) line.rest = text.substr(space + 1);
  std::string_view r = line.rest;
  while (!r.empty()) {
    auto start = r.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    r.remove_prefix(start);
    auto end = r.find(' ');
    line.words.push_back(r.substr(0, end));
    // For the last word end is npos, and removing more than r holds is undefined, so exactly what
    // remains is removed.
    r.remove_prefix(end == std::string_view::npos ? r.size() : end);
  }
  return line;
}

}  // namespace
}  // namespace pelnoro::calc

int main(int argc, char** argv) {
  using namespace pelnoro::calc;
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kHelp;
    return 0;
  }
  if (argc > 1) {
    std::cerr << "real48-calc: no arguments expected (try --help)\n";
    return 2;
  }
  std::ios::sync_with_stdio(false);
  std::string text;
  while (std::getline(std::cin, text)) {
    // getline strips only the newline; the carriage return of a CRLF line would otherwise become
    // part of the last operand.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::string out;
    try {
      Line line = split(text);
      // The handlers are tried in turn until one returns true. An empty line has an empty command,
      // which none of them knows, so it is answered as unknown.
      if (!handle_arith(line, out) && !handle_convert(line, out) && !handle_sequence(line, out))
        throw BadInput("unknown command: " + std::string(line.command));
    } catch (const BadInput& e) {
      // Replaces anything a handler had already written, and the loop goes on, so a bad line still
      // yields one result line and later commands run.
      out = std::string("bad input: ") + e.what();
    }
    std::cout << out << '\n';
  }
  return 0;
}
