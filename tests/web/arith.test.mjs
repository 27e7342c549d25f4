// The page's WebAssembly core computes the 6-byte reals bit for bit as the
// native build does: seeded operand pairs through its arithmetic, and seeded
// runs' sequences, against real48-calc on the same operands and arguments.
// The core runs in node's WebAssembly engine, the browser's.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { pageDir } from "./support.mjs";

const calc = process.env.PELNORO_CALC ?? path.resolve(pageDir, "../release/tools/real48-calc");
const module = new WebAssembly.Module(readFileSync(path.join(pageDir, "pelnoro.wasm")));
const kPairs = 20000;
const kRuns = 300;
const kOps = ["add", "sub", "mul", "div"];

// A small seeded generator (mulberry32): the same operands every time, and
// a failure names its seed's case.
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

function instantiate() {
  let instance = null;
  const memory = () => instance.exports.memory;
  instance = new WebAssembly.Instance(module, {
    wasi_snapshot_preview1: {
      fd_write(fd, iovs, count, written) {
        const view = new DataView(memory().buffer);
        let total = 0;
        for (let i = 0; i < count; ++i) total += view.getUint32(iovs + 8 * i + 4, true);
        view.setUint32(written, total, true);
        return 0;
      },
      fd_close: () => 0,
      fd_seek: () => 70,
    },
    pelnoro: { exit: (code) => { throw { exitCode: code }; } },
  });
  instance.exports._initialize();
  return instance.exports;
}

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("").toUpperCase();

// Operands of every kind the arithmetic treats apart: zeros, exponents near
// both ends (underflow, overflow), near 1, and pairs of nearly equal
// magnitude (cancellation in a difference).
function operand(random, near = null) {
  const bytes = new Uint8Array(6);
  const kind = random();
  if (kind < 0.08) return bytes;  // zero
  for (let i = 1; i < 6; ++i) bytes[i] = Math.floor(random() * 256);
  if (near !== null && kind < 0.4) {
    bytes.set(near);
    bytes[1 + Math.floor(random() * 2)] = Math.floor(random() * 256);
    if (random() < 0.5) bytes[5] ^= 0x80;
  } else if (kind < 0.55) {
    bytes[0] = 129 + Math.floor(random() * 41) - 20;
  } else if (kind < 0.7) {
    bytes[0] = random() < 0.5 ? 1 + Math.floor(random() * 8) : 248 + Math.floor(random() * 8);
  } else {
    bytes[0] = 1 + Math.floor(random() * 255);
  }
  return bytes;
}

function calcLines(input) {
  const run = spawnSync(calc, [], { input, encoding: "utf8", maxBuffer: 64 << 20 });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.split("\n");
}

test("operand pairs: add, sub, mul, div, arctan and trunc equal the native build's", () => {
  const random = generator(24);
  const pairs = [];
  for (let k = 0; k < kPairs; ++k) {
    const x = operand(random);
    pairs.push([x, operand(random, x)]);
  }
  const core = instantiate();
  const at = core.pelnoro_arith_operands(kPairs);
  const room = new Uint8Array(core.memory.buffer, at, kPairs * 12);
  pairs.forEach(([x, y], k) => {
    room.set(x, 12 * k);
    room.set(y, 12 * k + 6);
  });
  const resultsAt = core.pelnoro_arith_run();  // may grow the memory
  const results = new Uint8Array(core.memory.buffer, resultsAt, kPairs * 48).slice();
  const commands = pairs.flatMap(([x, y]) => [...kOps.map((op) => `${op} ${hex(x)} ${hex(y)}`),
                                             `arctan ${hex(x)}`, `trunc ${hex(x)}`]);
  const expected = calcLines(commands.join("\n") + "\n");
  let errors = 0;
  commands.forEach((command, k) => {
    const r = results.subarray(8 * k, 8 * k + 8);
    const error = r[6] | (r[7] << 8);
    let got;
    if (error !== 0) got = `error ${error}`;
    else if (command.startsWith("trunc")) got = String(new DataView(r.buffer, r.byteOffset).getInt32(0, true));
    else got = hex(r.subarray(0, 6));
    if (got !== expected[k]) assert.fail(`${command}: WebAssembly ${got}, native ${expected[k]}`);
    errors += error !== 0;
  });
  // The cases reached the failures too, not only the quiet paths.
  assert.ok(errors > kPairs / 50, `${errors} failing operations`);
});

test("seeded runs: every value of the sequence and the exit code equal the native build's", () => {
  const random = generator(10000);
  const decimal = (low, high, places) => (low + random() * (high - low)).toFixed(places);
  // A fold wider than 2147 lets a value's millionths overflow (207), and
  // large coefficients overflow the reals (205).
  const coefficient = () => (random() < 0.05 ? `${decimal(1, 9, 3)}e${10 + Math.floor(random() * 30)}` : decimal(-3, 3, 4));
  const fold = () => (random() < 0.2 ? decimal(2000, 100000, 2) : decimal(0.5, 30, 5));
  const runs = Array.from({ length: kRuns }, () => [
    coefficient(), coefficient(), coefficient(), decimal(-5, 5, 3), decimal(-5, 5, 3),
    decimal(-5, 5, 3), String(3 + Math.floor(random() * 400)), fold(), "0"]);
  const expected = calcLines(runs.map((texts) => `seq ${texts.slice(0, 8).join(" ")}`).join("\n") + "\n");
  let line = 0;
  let failed = 0;
  for (const texts of runs) {
    const n = Number(texts[6]);
    const native = [];
    let nativeError = 0;
    while (native.length <= n) {
      const words = expected[line++].split(" ");
      if (words[0] === "error") {
        nativeError = Number(words[1]);
        break;
      }
      native.push(words[1]);
    }
    const core = instantiate();
    const encoded = texts.map((text) => new TextEncoder().encode(text));
    const size = encoded.reduce((sum, bytes) => sum + bytes.length + 1, 0);
    const argumentsAt = core.pelnoro_arguments(size);
    const memory = new Uint8Array(core.memory.buffer, argumentsAt, size);
    let offset = 0;
    for (const bytes of encoded) {
      memory.set(bytes, offset);
      offset += bytes.length + 1;
    }
    try {
      core.pelnoro_run(encoded.length, 0);
    } catch (error) {
      if (error.exitCode === undefined) throw error;
    }
    const valuesAt = core.pelnoro_values();
    const values = new Uint8Array(core.memory.buffer, valuesAt, native.length * 6);
    const command = `pelnoro ${texts.join(" ")}`;
    native.forEach((value, k) => assert.equal(hex(values.subarray(6 * k, 6 * k + 6)), value, `${command}: GT[${k}]`));
    assert.equal(core.pelnoro_exit_code(), nativeError, `${command}: exit code`);
    failed += nativeError !== 0;
  }
  assert.ok(failed > 0 && failed < kRuns, `${failed} of ${kRuns} runs end with a run-time error`);
});
