// What the core and the page agree on about the words and bytes they hand
// each other. This header is the one place they are written: web/build_page.py
// reads it and writes every constant into the page's core.js. So each stays a
// line "inline constexpr std::uint32_t kName = number;" (decimal or 0x), named
// as the page's scripts name it.
#pragma once

#include <cstdint>

namespace pelnoro::web {

// The screen of the PC's 80 x 25 text mode: row by row, a cell its character
// and its attribute; the cursor as row << kCursorRowShift | column.
inline constexpr std::uint32_t kColumns = 80;
inline constexpr std::uint32_t kRows = 25;
inline constexpr std::uint32_t kCellBytes = 2;
inline constexpr std::uint32_t kCursorRowShift = 8;

// GT[i]: a 6-byte real in storage order.
inline constexpr std::uint32_t kValueBytes = 6;

// Words per tone, and each word's place: its start and length, the frequency
// asked for, and the timer divisor it sounds with at the page's rate (0:
// silent).
inline constexpr std::uint32_t kToneWords = 4;
inline constexpr std::uint32_t kToneStartMs = 0;
inline constexpr std::uint32_t kToneLengthMs = 1;
inline constexpr std::uint32_t kToneHz = 2;
inline constexpr std::uint32_t kToneDivisor = 3;

// Words per sound change: time_ms, running, audible, period_ticks, restarts.
inline constexpr std::uint32_t kChangeWords = 5;

// The rate the page plays and renders at, and the samples handed to it at a
// time: one second, a whole number of the audio graph's 128-frame quanta.
inline constexpr std::uint32_t kPageRateHz = 48000;
inline constexpr std::uint32_t kBlockSamples = 48000;

// What the user did, and when, relative to the run, as flags: the break key
// while the page opened the sound, or while the tones played; or stopped, as
// the operating system stops a process.
inline constexpr std::uint32_t kBreakBeforeStart = 1;
inline constexpr std::uint32_t kBreakWhilePlaying = 2;
inline constexpr std::uint32_t kStopWhilePlaying = 4;

// A quiet run's class as one word: bits 0 up to kQuietPeriodShift the kind
// (app/classify.h's RunKind, numbered as below), then the period, and from
// kQuietCountShift on the number of distinct frequencies, or for a run-time
// error its exit code.
inline constexpr std::uint32_t kQuietPeriodShift = 8;
inline constexpr std::uint32_t kQuietCountShift = 16;
inline constexpr std::uint32_t kRunSilent = 0;
inline constexpr std::uint32_t kRunPeriodic = 1;
inline constexpr std::uint32_t kRunAperiodic = 2;
inline constexpr std::uint32_t kRunError = 3;

// Words per speaker call: time_ms, kind (0 a tone, 1 off), hz.
inline constexpr std::uint32_t kCallWords = 3;

// A performance's changes (app/performance.h's ChangeKind), numbered as its
// link numbers them; and the words of a change: kind, its sample, loop, the
// small voice, the tone it starts from plus one (0: the first sample), the
// samples it skips past that.
inline constexpr std::uint32_t kChangePlay = 0;
inline constexpr std::uint32_t kChangeStop = 1;
inline constexpr std::uint32_t kChangeBreak = 2;
inline constexpr std::uint32_t kChangeEdit = 3;
inline constexpr std::uint32_t kChangeFollow = 4;
inline constexpr std::uint32_t kChangeRandom = 5;
inline constexpr std::uint32_t kChangeMutate = 6;
inline constexpr std::uint32_t kChangeUndo = 7;
inline constexpr std::uint32_t kChangeRedo = 8;
inline constexpr std::uint32_t kChangeGallery = 9;
inline constexpr std::uint32_t kChangeLoop = 10;
inline constexpr std::uint32_t kChangeSpeaker = 11;
inline constexpr std::uint32_t kChangeResume = 12;
inline constexpr std::uint32_t kPerformanceWords = 6;
// Bit k set: a change of kind k starts no run (stop, break, loop).
inline constexpr std::uint32_t kChangesWithoutRun = 0x406;
// What a recording keeps at most.
inline constexpr std::uint32_t kMaxChanges = 10000;
inline constexpr std::uint32_t kMaxRecordingSamples = 86400000;

}  // namespace pelnoro::web
