// A run of the nine arguments as the instrument plays it: the program's own
// reading of the texts, its sequence and its tones, computed whole before
// the first tone as the program computes it, so that a run the program
// would end with a run-time error plays the tones the program plays before
// it, and no more. No allocation: a run keeps its values in room of its own,
// and computing one is a pure function of its texts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/sequence.h"
#include "numeric/convert.h"
#include "numeric/real48_word.h"

namespace pelnoro {

struct RunTone {
  std::uint16_t hz;
  std::uint16_t length_ms;
};

class InstrumentRun {
 public:
  // The nine argument texts joined by single spaces, as on the command line.
  void compute(std::string_view command_tail);

  // The tones the run plays before it ends: all of them, or those before
  // the run-time error that ends it.
  std::int32_t tone_count() const { return tones_; }
  // 0, or the number of the run-time error that ends the run.
  std::uint16_t exit_code() const { return error_; }
  // Precondition: 0 <= i < tone_count().
  RunTone tone(std::int32_t i) const;

 private:
  std::array<word::Word, kGtLast + 1> gt_{};
  std::array<std::uint16_t, kGtLast + 1> hz_{};
  std::int32_t tones_ = 0;
  std::uint16_t error_ = 0;
  std::int16_t l_ = 0;
  Text scratch_;
};

}  // namespace pelnoro
