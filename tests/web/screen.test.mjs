// The page's screen, exit code and tones against the native program's, run
// in a real terminal, for a table of argument sets.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  NativePane, browserFixture, comparableScreen, kExample, nativeEnding, openPage, pageScreen, playedState,
} from "./support.mjs";

const withArgument = (k, text) => kExample.map((value, i) => (i === k ? text : value));

const kCases = [
  { name: "the banner example", texts: kExample },
  { name: "no arguments", texts: [] },
  { name: "eight arguments", texts: kExample.slice(0, 8) },
  { name: "eleven arguments", texts: [...kExample, "7", "8"] },
  { name: "a = abc", texts: withArgument(0, "abc") },
  { name: "n = -1", texts: withArgument(6, "-1") },
  { name: "n = 10001", texts: withArgument(6, "10001") },
  { name: "n = 70000 (cut to 4464)", texts: withArgument(6, "70000") },
  { name: "n = 1.5 and l = 1.5", texts: withArgument(8, "1.5").map((t, i) => (i === 6 ? "1.5" : t)) },
  { name: "arctangent lengths", texts: withArgument(8, "1") },
  { name: "arctangent lengths, n = 1", texts: ["0", "0", "0", "2", "-1", "0", "1", "3", "-1"] },
  { name: "hexadecimal and exponents", texts: ["$1", "1e-1", ".5", "5.", "1E0", "$A", "$1F", "1e$1", "$7FFF"] },
  { name: "a field holding two numbers", texts: withArgument(1, "-1.1 1") },
  { name: "a 300-character argument", texts: withArgument(3, "1".repeat(300)) },
  { name: "text outside ASCII", texts: withArgument(2, "\u00e9") },
  { name: "error 200: m too small", texts: ["0", "0", "1", "0", "0", "5", "3", "0.000001", "0"] },
  { name: "error 205: overflow", texts: ["0", "0", "1e38", "0", "0", "10", "3", "5", "0"] },
  { name: "error 207: a value beyond the fold", texts: ["0", "0", "1", "0", "0", "3000", "3", "5", "0"] },
  { name: "error 207: m beyond the fold", texts: withArgument(7, "2147.4836481") },
  { name: "error 207 after one tone", texts: ["0", "0", "0", "1", "1e8", "1", "2", "3", "0"] },
  { name: "the frequency table's extremes", texts: ["0", "0", "0", "-10", "-10.25", "1300", "2", "3", "0"] },
];

// The trace's lines as tones: start, length, frequency.
function tonesOfTrace(trace) {
  const lines = trace.trim() === "" ? [] : trace.trim().split("\n").map((line) => line.split(" "));
  const tones = [];
  for (let i = 0; i < lines.length; ++i) {
    if (lines[i][1] !== "tone") continue;
    const end = i + 1 < lines.length ? Number(lines[i + 1][0]) : Number(lines[i][0]);
    tones.push({ startMs: Number(lines[i][0]), lengthMs: end - Number(lines[i][0]), hz: Number(lines[i][2]) });
  }
  return tones;
}

describe("the page's screen against the native program's", () => {
  const fixture = browserFixture({ page: true });

  for (const { name, texts } of kCases) {
    test(name, async () => {
      const { page, problems } = fixture;
      const native = new NativePane(texts);
      try {
        const code = await native.exitCode();
        // The page's own run, drawn by the page into its screen.
        const run = await page.evaluate(async (values) => {
          const result = await window.pelnoroPage.run(values);
          PelnoroScreen.show(document.getElementById("screen"), result.atExit);
          return { exitCode: result.exitCode, tones: result.tones.map(({ startMs, lengthMs, hz }) => ({ startMs, lengthMs, hz })) };
        }, texts);
        assert.equal(run.exitCode, code);
        assert.deepEqual(comparableScreen(await pageScreen(page)), comparableScreen(native.screen()));
        assert.deepEqual(run.tones, tonesOfTrace(native.file("trace")));
      } finally {
        native.close();
      }
      assert.deepEqual(problems, []);
    });
  }
});

describe("a run played in the page", () => {
  const fixture = browserFixture();

  // Short runs, typed into the fields and played to the end.
  const kPlayed = [
    ["0", "0", "1", "0", "0", "2", "3", "3", "0"],
    [],
    withArgument(6, "-1"),
    ["0", "0", "1", "0", "0", "5", "3", "0.000001", "0"],
    ["0", "0", "0", "1", "1e8", "1", "2", "3", "0"],
    ["0", "0", "0", "2", "-1", "0", "2", "3", "1"],
  ];
  for (const texts of kPlayed) {
    test(`pelnoro ${texts.join(" ")}`, async () => {
      const { page, problems } = await openPage(fixture.browser, fixture.server.url);
      const fields = await page.$$("#arguments input");
      for (let k = 0; k < fields.length; ++k) await fields[k].fill(texts[k] ?? "");
      await page.click("#play");
      await page.waitForSelector("body[data-phase=done]", { timeout: 20000 });
      const native = await nativeEnding(texts);
      assert.equal(await page.getAttribute("#exit-code", "data-code"), String(native.code));
      assert.deepEqual(comparableScreen(await pageScreen(page)), native.screen);
      const state = await playedState(page);
      assert.equal(state.played, state.length, "every sample was played");
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});
