// The samples the page plays and the WAV it gives, against the native
// program's file render.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { browserFixture, kExample, nativeRender, readFileSync, wavSamples } from "./support.mjs";

const kCases = [
  { name: "the banner example", texts: kExample },
  { name: "arctangent lengths", texts: ["1", "-1.1", "1", "1", "1", "6", "100", "9.42477", "1"] },
  { name: "no arguments", texts: [] },
  { name: "the frequency table's extremes", texts: ["0", "0", "0", "-10", "-10.25", "1300", "2", "3", "0"] },
  { name: "high and low tones", texts: ["0.5", "0.25", "-1", "7", "-300", "350", "60", "400", "1"] },
  { name: "error 207 after one tone", texts: ["0", "0", "0", "1", "1e8", "1", "2", "3", "0"] },
];

// The float samples as a 16-bit file holds them: to nearest, clipped, with
// the same single-precision steps.
function pcm16(samples) {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; ++i) {
    const rounded = Math.trunc(Math.fround(Math.fround(samples[i] * 32767) + 32768.5)) - 32768;
    out[i] = Math.min(Math.max(rounded, -32767), 32767);
  }
  return out;
}

function nativeSamples(texts) {
  const { code, samples } = nativeRender(texts);
  assert.ok(code === 0 || code >= 200, `native run ended with ${code}`);
  return samples;
}

function firstDifference(a, b) {
  for (let i = 0; i < Math.min(a.length, b.length); ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : Math.min(a.length, b.length);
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
        const played = await page.evaluate(async ([values, options]) => {
          const samples = await window.pelnoroPage.renderOffline(values, options);
          const run = await window.pelnoroPage.run(values);
          const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
          let text = "";
          for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
          return { base64: btoa(text), lengthSamples: Math.ceil((run.endMs * 48000) / 1000) };
        }, [texts, { chunks }]);
        const bytes = Buffer.from(played.base64, "base64");
        const samples = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4).slice(0, played.lengthSamples);
        const page16 = pcm16(samples);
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
