// A run of the nine arguments as the instrument plays it: the program's own
// reading of the texts, its sequence and its tones, checked whole before the
// first tone as the program checks it, so that a run the program would end
// with a run-time error plays the tones the program plays before it, and no
// more. No allocation: a run keeps its values in room of its own, and
// computing one is a pure function of its texts.
//
// For most runs it is known from the arguments that no step after the
// first three can fail (the values stay far inside every limit). Such a
// run computes only those steps first, and the values of the tones it is
// asked for as they are asked for, so that a voice moving to a new run at
// tone k pays for k steps rather than for all of them.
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
  // command_tail: the nine argument texts joined by single spaces, as on the
  // command line. The values of tones 0 to ready_tones - 1 are computed now;
  // a run that could fail is computed whole.
  void compute(std::string_view command_tail, std::int32_t ready_tones = kGtLast + 1);

  // The tones the run plays before it ends: all of them, or those before
  // the run-time error that ends it.
  std::int32_t tone_count() const { return tones_; }
  // 0, or the number of the run-time error that ends the run.
  std::uint16_t exit_code() const { return error_; }
  // Computes the values the tone needs if they are not yet computed: as a
  // run plays on, a step a tone.
  // Precondition: 0 <= i < tone_count().
  RunTone tone(std::int32_t i);

 private:
  // GT[x] for every x up to last not yet computed; stops at an error.
  void compute_values_to(int last);
  // How many of the first count tones play before a frequency fails.
  std::int32_t playable_tones(std::int32_t count);

  std::array<word::Word, kGtLast + 1> gt_{};
  word::Word a_{}, b_{}, c_{}, m_{};
  int computed_ = 0;  // GT[0..computed_] hold values
  int last_ = 0;      // the run's last value
  std::int32_t tones_ = 0;
  std::uint16_t error_ = 0;
  std::int16_t l_ = 0;
  Text scratch_;
};

}  // namespace pelnoro
