"use strict";
// The program's WebAssembly core, as the page and its audio worklet use it.
// Written as one function so that the worklet can be given its source text:
// the page cannot load a second file from file://.
function pelnoroCore() {
  // The words and bytes the core hands over, as src/web/layout.h lays them
  // out: written in when the page is put together (build_page.py).
  const kLayout = "@LAYOUT@";
  const {
    kColumns, kRows, kCellBytes, kCursorRowShift, kValueBytes,
    kToneWords, kToneStartMs, kToneLengthMs, kToneHz, kToneDivisor, kChangeWords,
    kPageRateHz, kBlockSamples,
    kBreakBeforeStart, kBreakWhilePlaying, kStopWhilePlaying,
    kQuietPeriodShift, kQuietCountShift, kRunSilent, kRunPeriodic, kRunAperiodic, kRunError,
    kCallWords, kPerformanceWords, kMaxChanges, kMaxRecordingSamples,
  } = kLayout;
  // A performance's kinds of change by name, numbered by the core.
  const ChangeKind = Object.freeze(Object.fromEntries(
    ["Play", "Stop", "Break", "Edit", "Follow", "Random", "Mutate", "Undo", "Redo", "Gallery", "Loop", "Speaker", "Resume"]
      .map((name) => [name.toLowerCase(), kLayout[`kChange${name}`]])));
  const changeName = (number) => Object.keys(ChangeKind).find((name) => ChangeKind[name] === number);
  const startsRun = (kind) => ((kLayout.kChangesWithoutRun >>> ChangeKind[kind]) & 1) === 0;

  // What the user did, and when, relative to the run: flags.
  const Interruption = Object.freeze({
    breakBeforeStart: kBreakBeforeStart,
    breakWhilePlaying: kBreakWhilePlaying,
    stopWhilePlaying: kStopWhilePlaying,
  });

  class ProcessExit {
    constructor(code) {
      this.code = code;
    }
  }

  // What the C library asks of the system: nothing but a stream that takes
  // bytes (only a defect would write there).
  function imports(memory) {
    const wasi = {
      fd_write(fd, iovs, count, written) {
        const view = new DataView(memory().buffer);
        let total = 0;
        for (let i = 0; i < count; ++i) total += view.getUint32(iovs + 8 * i + 4, true);
        view.setUint32(written, total, true);
        return 0;
      },
      fd_close: () => 0,
      fd_seek: () => 70,  // not seekable
    };
    return {
      wasi_snapshot_preview1: wasi,
      pelnoro: {
        exit(code) {
          throw new ProcessExit(code);
        },
      },
    };
  }

  function instantiate(module) {
    let instance = null;
    instance = new WebAssembly.Instance(module, imports(() => instance.exports.memory));
    instance.exports._initialize();
    return instance.exports;
  }

  function bytesOf(exports, pointer, length) {
    return new Uint8Array(exports.memory.buffer, pointer, length).slice();
  }

  function wordsOf(exports, pointer, length) {
    return new Uint32Array(exports.memory.buffer, pointer, length).slice();
  }

  function screenOf(exports, which) {
    const cursor = exports.pelnoro_cursor(which);
    return {
      columns: kColumns,
      rows: kRows,
      cells: bytesOf(exports, exports.pelnoro_screen(which), kColumns * kRows * kCellBytes),
      cursorRow: cursor >>> kCursorRowShift,
      cursorColumn: cursor & ((1 << kCursorRowShift) - 1),
    };
  }

  // A 6-byte real as a double: exact, its 40-bit significand fits.
  function realValue(bytes, at) {
    const exponent = bytes[at];
    if (exponent === 0) return 0;
    let fraction = (bytes[at + 5] & 0x7f) * 2 ** 32;
    fraction += (bytes[at + 4] << 24 >>> 0) + (bytes[at + 3] << 16) + (bytes[at + 2] << 8) + bytes[at + 1];
    const magnitude = (2 ** 39 + fraction) * 2 ** (exponent - 129 - 39);
    return bytes[at + 5] & 0x80 ? -magnitude : magnitude;
  }

  // Runs the program on the argument texts in an instance of its own, which
  // it returns as the run left it.
  function runIn(module, texts, interruptions) {
    const exports = instantiate(module);
    const encoded = texts.map((text) => new TextEncoder().encode(text));
    const size = encoded.reduce((sum, bytes) => sum + bytes.length + 1, 0);
    const at = exports.pelnoro_arguments(size);
    const memory = new Uint8Array(exports.memory.buffer, at, size);
    let offset = 0;
    for (const bytes of encoded) {
      memory.set(bytes, offset);
      offset += bytes.length + 1;
    }
    try {
      exports.pelnoro_run(encoded.length, interruptions);
    } catch (error) {
      if (!(error instanceof ProcessExit)) throw error;
    }
    return exports;
  }

  // Runs the program on the given argument texts in an instance of its own,
  // as a process would run; returns what the run leaves.
  function run(module, texts, interruptions = 0) {
    const exports = runIn(module, texts, interruptions);
    const toneCount = exports.pelnoro_tone_count();
    const toneWords = wordsOf(exports, exports.pelnoro_tones(), toneCount * kToneWords);
    const values = bytesOf(exports, exports.pelnoro_values(), toneCount * kValueBytes);
    const timerInputHz = exports.pelnoro_timer_input_hz();
    const tones = [];
    for (let i = 0; i < toneCount; ++i) {
      const tone = toneWords.subarray(kToneWords * i, kToneWords * (i + 1));
      const divisor = tone[kToneDivisor];
      tones.push({
        index: i,
        startMs: tone[kToneStartMs],
        lengthMs: tone[kToneLengthMs],
        hz: tone[kToneHz],
        // What the speaker sounds at, 0 when the tone is silent.
        soundingHz: divisor === 0 ? 0 : timerInputHz / divisor,
        value: realValue(values, kValueBytes * i),
      });
    }
    const changeCount = exports.pelnoro_change_count();
    const callCount = exports.pelnoro_call_count();
    return {
      calls: wordsOf(exports, exports.pelnoro_calls(), callCount * kCallWords),
      highestSilentHz: exports.pelnoro_highest_silent_hz(),
      texts: texts.slice(),
      exitCode: exports.pelnoro_exit_code(),
      played: exports.pelnoro_played() !== 0,
      whilePlaying: screenOf(exports, 0),
      atExit: screenOf(exports, 1),
      tones,
      endMs: exports.pelnoro_end_ms(),
      changes: wordsOf(exports, exports.pelnoro_changes(), changeCount * kChangeWords),
    };
  }

  // The run's tones as a MIDI file, the bytes the command line writes to
  // file:x.mid.
  function midi(module, texts) {
    const exports = runIn(module, texts, 0);
    const size = exports.pelnoro_midi();
    return bytesOf(exports, exports.pelnoro_midi_bytes(), size);
  }

  // The samples of a run's timeline, block by block, in an instance of its
  // own (the audio worklet's, or the page's for a file); with fromMs, from
  // the first sample at or after it on, as they come when played from the
  // start; in the speaker's voice, "ideal" or "small" (as speaker= names them).
  class Renderer {
    constructor(module, changes, endMs, rateHz, fromMs = 0, speaker = "ideal") {
      this.exports = instantiate(module);
      this.rateHz = rateHz;
      this.speaker = speaker;
      this.load(changes, endMs, fromMs);
    }
    // Another run's timeline in the same instance, as a new renderer of it
    // would start: a run changed while it plays continues at once.
    load(changes, endMs, fromMs = 0) {
      const at = this.exports.pelnoro_load_changes(changes.length / kChangeWords);
      new Uint32Array(this.exports.memory.buffer, at, changes.length).set(changes);
      this.endMs = endMs;
      this.start();
      this.lengthSamples = this.exports.pelnoro_length_samples();
      this.firstSample = fromMs > 0 ? this.exports.pelnoro_render_skip_to(fromMs) : 0;
    }
    // From the timeline's first sample again: a run played in a loop.
    restart() {
      this.start();
      this.firstSample = 0;
    }
    start() {
      this.exports.pelnoro_render_speaker(this.speaker === "small" ? 1 : 0);
      this.exports.pelnoro_render_start(this.rateHz, this.endMs);
    }
    // The next samples (at most maxSamples) as a view that the next call
    // overwrites; empty at the end.
    next(maxSamples = kBlockSamples) {
      const count = this.exports.pelnoro_render(maxSamples);
      return new Float32Array(this.exports.memory.buffer, this.exports.pelnoro_samples(), count);
    }
    // The samples of the last next() as 16-bit PCM, as a sound file holds them.
    pcm16(count) {
      return new Int16Array(this.exports.memory.buffer, this.exports.pelnoro_pcm16(count), count);
    }
    memoryBytes() {
      return this.exports.memory.buffer.byteLength;
    }
  }

  // Nine texts, each followed by a zero byte, into the room room(size)
  // gives; returns their length in bytes. (The room may grow the memory,
  // which detaches any view of it taken before.)
  function putTexts(exports, room, texts) {
    const encoded = texts.map((text) => new TextEncoder().encode(text));
    const size = encoded.reduce((sum, bytes) => sum + bytes.length + 1, 0);
    const at = room(size);
    const memory = new Uint8Array(exports.memory.buffer, at, size).fill(0);
    let offset = 0;
    for (const bytes of encoded) {
      memory.set(bytes, offset);
      offset += bytes.length + 1;
    }
    return size;
  }

  // A performance (src/app/performance.h) in an instance of its own:
  // {changes: [{at, kind, loop, voice, texts, fromTone, skip}], endSamples},
  // at and skip in samples of the page's output, kind a name of ChangeKind,
  // fromTone null for the run's first sample; its link's text, and its
  // samples and MIDI file once each run change's run is given.
  class PerformanceCore {
    constructor(module) {
      this.exports = instantiate(module);
    }
    out(pointer) {
      const bytes = new Uint8Array(this.exports.memory.buffer, pointer, this.exports.pelnoro_perf_out_length());
      return bytes.slice();
    }
    text(pointer) {
      return new TextDecoder().decode(this.out(pointer));
    }
    load({ changes, endSamples }) {
      const e = this.exports;
      e.pelnoro_perf_clear(endSamples);
      for (const c of changes) {
        const length = startsRun(c.kind) ? putTexts(e, e.pelnoro_perf_room, c.texts) : 0;
        e.pelnoro_perf_add(ChangeKind[c.kind], c.at, c.loop ? 1 : 0, c.voice === "small" ? 1 : 0,
                           c.fromTone === null || c.fromTone === undefined ? 0 : c.fromTone + 1, c.skip ?? 0, length);
      }
    }
    // The link's text, or {error} when it is no performance.
    encode(performance) {
      this.load(performance);
      const text = this.text(this.exports.pelnoro_perf_encode());
      return text === "" ? { error: this.text(this.exports.pelnoro_perf_fault()) } : { text };
    }
    // {performance} from a link's text, or {error}: what is wrong with it.
    decode(text) {
      const e = this.exports;
      const bytes = new TextEncoder().encode(text);
      const at = e.pelnoro_perf_room(bytes.length);
      new Uint8Array(e.memory.buffer, at, bytes.length).set(bytes);
      if (!e.pelnoro_perf_decode(bytes.length)) return { error: this.text(e.pelnoro_perf_out()) };
      const changes = [];
      for (let k = 0; k < e.pelnoro_perf_count(); ++k) {
        const [kind, at, loop, small, from, skip] = Array.from({ length: kPerformanceWords }, (_, w) => e.pelnoro_perf_word(k, w));
        const name = changeName(kind);
        const change = { at, kind: name, loop: loop !== 0 };
        if (startsRun(name)) {
          Object.assign(change, { voice: small ? "small" : "ideal", fromTone: from === 0 ? null : from - 1, skip,
                                  texts: this.text(e.pelnoro_perf_texts(k)).split("\0").slice(0, 9) });
        }
        changes.push(change);
      }
      return { performance: { changes, endSamples: e.pelnoro_perf_end() } };
    }
    // runs[k]: change k's run ({changes, calls, endMs} as run() gives
    // them), null for a change that starts none. "" or what is wrong.
    start(performance, runs) {
      const e = this.exports;
      this.load(performance);
      runs.forEach((run, k) => {
        if (!run) return;
        const at = e.pelnoro_perf_run(k, run.changes.length / kChangeWords, run.calls.length / kCallWords, run.endMs);
        const words = new Uint32Array(e.memory.buffer, at, run.changes.length + run.calls.length);
        words.set(run.changes);
        words.set(run.calls, run.changes.length);
        e.pelnoro_perf_run_written(k);
      });
      return e.pelnoro_perf_render_start() ? "" : this.text(e.pelnoro_perf_out());
    }
    // The next samples (at most maxSamples) as a view the next call
    // overwrites; empty at the end.
    next(maxSamples = kBlockSamples) {
      const count = this.exports.pelnoro_perf_render(maxSamples);
      return new Float32Array(this.exports.memory.buffer, this.exports.pelnoro_perf_samples(), count);
    }
    pcm16(count) {
      return new Int16Array(this.exports.memory.buffer, this.exports.pelnoro_perf_pcm16(count), count);
    }
    midi() {
      return this.out(this.exports.pelnoro_perf_midi());
    }
  }

  // Quiet runs of many command lines in one instance: what each run asks the
  // speaker for, named by the core (silent, periodic, aperiodic or its
  // run-time error), without its screen or its time.
  const RunKind = Object.freeze({
    [kRunSilent]: "silent", [kRunPeriodic]: "periodic", [kRunAperiodic]: "aperiodic", [kRunError]: "error",
  });

  class QuietRunner {
    constructor(module) {
      this.exports = instantiate(module);
      this.encoder = new TextEncoder();
      this.room = 0;
    }
    // texts: the arguments, as the page runs them; or their command tail
    // (the texts joined by blanks), already encoded.
    run(texts) {
      const tail = Array.isArray(texts) ? this.encoder.encode(texts.join(" ")) : texts;
      if (tail.length > this.room) this.room = Math.max(tail.length, 2 * this.room, 256);
      const at = this.exports.pelnoro_quiet_tail(this.room);
      new Uint8Array(this.exports.memory.buffer, at, tail.length).set(tail);
      return this.exports.pelnoro_quiet_run(tail.length);
    }
  }

  // Random, Mutate and the fields' checks (src/app/explore.h), in an
  // instance of their own.
  class ExploreRunner {
    constructor(module) {
      this.exports = instantiate(module);
    }
    write(texts) {
      putTexts(this.exports, this.exports.pelnoro_explore_texts, texts);
    }
    // {own, line}: bit k for field k, whose own text the program would
    // report with an ERROR line (own), or that it reports when the nine
    // run together (line).
    errors(texts) {
      this.write(texts);
      const word = this.exports.pelnoro_argument_errors();
      return { own: word & 0x1ff, line: (word >>> 16) & 0x1ff };
    }
    // A press of Random or Mutate: {texts (null when no draw was worth
    // hearing), draws}. locked: bit k for field k; seed: two 32-bit words.
    press(mode, texts, locked, [seedLow, seedHigh]) {
      this.write(texts);
      const length = this.exports.pelnoro_explore(mode === "random" ? 0 : 1, locked, seedLow, seedHigh);
      const draws = this.exports.pelnoro_explore_draws();
      if (length === 0) return { texts: null, draws };
      const bytes = new Uint8Array(this.exports.memory.buffer, this.exports.pelnoro_explore_result(), length - 1);
      return { texts: new TextDecoder().decode(bytes).split("\0"), draws };
    }
  }

  // A quiet run's word as {kind, period, distinct} or {kind: "error", exitCode}.
  function runClass(word) {
    const kind = RunKind[word & ((1 << kQuietPeriodShift) - 1)];
    const count = word >>> kQuietCountShift;
    if (kind === "error") return { kind, exitCode: count };
    const period = (word >>> kQuietPeriodShift) & ((1 << (kQuietCountShift - kQuietPeriodShift)) - 1);
    return { kind, period, distinct: count };
  }

  return {
    Interruption, run, midi, Renderer, QuietRunner, ExploreRunner, PerformanceCore, runClass, kBlockSamples,
    ChangeKind, startsRun, maxChanges: kMaxChanges, maxRecordingSamples: kMaxRecordingSamples,
    rateHz: kPageRateHz, columns: kColumns, rows: kRows, cellBytes: kCellBytes,
  };
}
const PelnoroCore = pelnoroCore();
