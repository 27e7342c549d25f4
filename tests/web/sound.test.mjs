// The samples the page plays and the WAV it gives, against the native
// program's file render.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  browserFixture, firstDifference, graphSamples, kExample, nativeRender, readFileSync, wavSamples,
} from "./support.mjs";

const kCases = [
  { name: "the banner example", texts: kExample },
  { name: "arctangent lengths", texts: ["1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "1"] },
  { name: "no arguments", texts: [] },
  { name: "the frequency table's extremes", texts: ["0", "0", "0", "-10", "-10.25", "1300", "2", "3", "0"] },
  { name: "high and low tones", texts: ["0.5", "0.25", "-1", "7", "-300", "350", "60", "400", "1"] },
  { name: "error 207 after one tone", texts: ["0", "0", "0", "1", "1e8", "1", "2", "3", "0"] },
];

function nativeSamples(texts) {
  const { code, samples } = nativeRender(texts);
  assert.ok(code === 0 || code >= 200, `native run ended with ${code}`);
  return samples;
}

describe("the page's sound against the native file render", () => {
  const fixture = browserFixture({ page: true });

  for (const { name, texts } of kCases) {
    test(`${name}: the audio graph's samples`, async () => {
      const { page, problems } = fixture;
      const native = nativeSamples(texts);
      // Rendered offline through the page's own graph, as when it plays: the
      // worklet, and the chunks of a page opened from a file.
      for (const chunks of [false, true]) {
        const page16 = await graphSamples(page, texts, { chunks });
        assert.equal(page16.length, native.length);
        assert.equal(firstDifference(page16, native), -1, `first differing sample, chunks: ${chunks}`);
      }
      assert.deepEqual(problems, []);
    });

    test(`${name}: the WAV download`, async () => {
      const { page, problems } = fixture;
      const native = nativeSamples(texts);
      await page.evaluate((values) => {
        const fields = document.querySelectorAll("#arguments input");
        fields.forEach((field, k) => (field.value = values[k] ?? ""));
      }, texts);
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
      const bytes = readFileSync(await download.path());
      assert.equal(bytes.toString("ascii", 0, 4), "RIFF");
      assert.equal(bytes.toString("ascii", 8, 12), "WAVE");
      assert.equal(bytes.readUInt16LE(20), 1, "PCM");
      assert.equal(bytes.readUInt16LE(22), 1, "mono");
      assert.equal(bytes.readUInt32LE(24), 48000, "rate");
      assert.equal(bytes.readUInt16LE(34), 16, "bits");
      const data = wavSamples(bytes);
      const page16 = new Int16Array(data.buffer, data.byteOffset, data.length / 2);
      assert.equal(page16.length, native.length);
      assert.equal(firstDifference(page16, native), -1, "first differing sample");
      assert.deepEqual(problems, []);
    });
  }
});
