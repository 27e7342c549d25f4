// Seeded random argument sets: the page's screen, exit code, tones and
// samples against the native program's.
//   PELNORO_WEB_SEED=N PELNORO_WEB_RUNS=K node --test random.test.mjs
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  NativePane, browserFixture, comparableScreen, nativeRender, pageScreen,
} from "./support.mjs";

const kSeed = Number(process.env.PELNORO_WEB_SEED ?? 11);
const kRuns = Number(process.env.PELNORO_WEB_RUNS ?? 40);
// Runs up to this long are also compared sample by sample.
const kSampledMs = 20000;

function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (items) => items[Math.floor(next() * items.length)];
  const digits = (count) => Array.from({ length: count }, () => pick("0123456789")).join("");
  const real = () => pick([
    () => pick(["", "-"]) + digits(1 + Math.floor(next() * 2)) + "." + digits(1 + Math.floor(next() * 3)),
    () => pick(["", "-"]) + "." + digits(1 + Math.floor(next() * 2)) + pick(["", "e1", "e-1", "E2"]),
    () => pick(["0", "1", "-1", "2", "0.5", "-1.1", "1e38", "1e-30", "3000", "1e8", "$1F", "1e$2"]),
    () => pick(["abc", "1.2.3", "--1", "1e", "", "."]),
  ])();
  const n = () => pick([String(Math.floor(next() * 40) - 3), String(Math.floor(next() * 12)),
                        pick(["10000", "10001", "65536", "32768", "1.5", "x"])]);
  const m = () => pick(["9.42477", "3", "1", "100", "0.5", "-2", "0.000001", "2147.4836481", "7.5"]);
  const l = () => pick(["0", "0", "1", "-1", "2", "65536", "1.5"]);
  return () => {
    const texts = [real(), real(), real(), real(), real(), real(), n(), m(), l()];
    return next() < 0.1 ? texts.slice(0, Math.floor(next() * 9)) : texts;
  };
}

describe(`random argument sets (seed ${kSeed})`, () => {
  const fixture = browserFixture({ page: true });

  const nextTexts = generator(kSeed);
  for (let k = 0; k < kRuns; ++k) {
    const texts = nextTexts();
    test(`pelnoro ${texts.join(" ")}`, async () => {
      const { page, problems } = fixture;
      const run = await page.evaluate(async ([values, sampledMs]) => {
        const result = await window.pelnoroPage.run(values);
        PelnoroScreen.show(document.getElementById("screen"), result.atExit);
        let pcm = null;
        if (result.endMs <= sampledMs) {
          const module = await window.pelnoroPage.modulePromise;
          const renderer = new PelnoroCore.Renderer(module, result.changes, result.endMs, 48000);
          const parts = [];
          for (let block; (block = renderer.next()).length > 0; ) parts.push(...renderer.pcm16(block.length));
          pcm = parts;
        }
        return { exitCode: result.exitCode, endMs: result.endMs, pcm };
      }, [texts, kSampledMs]);
      const native = new NativePane(texts);
      try {
        assert.equal(run.exitCode, await native.exitCode());
        assert.deepEqual(comparableScreen(await pageScreen(page)), comparableScreen(native.screen()));
      } finally {
        native.close();
      }
      if (run.pcm !== null) {
        assert.deepEqual(run.pcm, Array.from(nativeRender(texts).samples));
      }
      assert.deepEqual(problems, []);
    });
  }
});
