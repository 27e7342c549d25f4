// The Speaker control and Download MIDI against the native program: the
// page's sound in the small speaker's voice (played, from a tone on, and as
// a WAV file) and its MIDI file are the command line's, byte for byte.
import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import {
  browserFixture, firstDifference, graphSamples, kExample, openPage, readFileSync, runNative, scratchDir, wavSamples,
} from "./support.mjs";

const kCases = [
  { name: "the banner example", texts: kExample },
  { name: "high and low tones", texts: ["0.5", "0.25", "-1", "7", "-300", "350", "60", "400", "1"] },
  { name: "silent and too high tones", texts: ["0", "0", "0", "-10", "-10.25", "1300", "2", "3", "0"] },
  { name: "error 207 after one tone", texts: ["0", "0", "0", "1", "1e8", "1", "2", "3", "0"] },
];

// The bytes the native program writes to a file, with PELNORO_AUDIO's
// options before the path.
function nativeFile(texts, options, name) {
  const scratch = scratchDir();
  try {
    const file = path.join(scratch.dir, name);
    const { code } = runNative(texts, `file${options}:${file}`);
    assert.ok(code === 0 || code >= 200, `native run ended with ${code}`);
    return readFileSync(file);
  } finally {
    scratch.remove();
  }
}

function samplesOf(wav) {
  const data = wavSamples(wav);
  return new Int16Array(data.buffer, data.byteOffset, data.length / 2);
}

async function setFields(page, texts) {
  await page.evaluate((values) => {
    document.querySelectorAll("#arguments input").forEach((field, k) => (field.value = values[k] ?? ""));
  }, texts);
}

async function download(page, name) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.getByRole("link", { name }).click()]);
  return readFileSync(await file.path());
}

describe("the Speaker control", () => {
  const fixture = browserFixture();

  test("has the two voices, is kept in the browser and carried in the link", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url);
    const control = page.getByRole("combobox", { name: "Speaker" });
    assert.deepEqual(await control.locator("option").allTextContents(), ["ideal", "small"]);
    assert.equal(await control.inputValue(), "ideal");
    assert.ok(!(await page.evaluate(() => location.search)).includes("speaker"));
    await control.selectOption("small");
    assert.ok((await page.evaluate(() => location.search)).endsWith("&speaker=small"));
    await page.reload();
    assert.equal(await page.getByRole("combobox", { name: "Speaker" }).inputValue(), "small");
    await page.getByRole("combobox", { name: "Speaker" }).selectOption("ideal");
    await page.goto(fixture.server.url);
    assert.equal(await page.getByRole("combobox", { name: "Speaker" }).inputValue(), "ideal");
    assert.deepEqual(problems, []);
    await page.close();

    // A link's voice holds for its visit, and is not kept.
    const shared = await openPage(fixture.browser, `${fixture.server.url}?speaker=small`);
    assert.equal(await shared.page.getByRole("combobox", { name: "Speaker" }).inputValue(), "small");
    assert.equal(await shared.page.evaluate(() => localStorage.getItem("pelnoro.speaker")), null);
    assert.deepEqual(shared.problems, []);
    await shared.page.close();
  });
});

describe("the small speaker and the MIDI file against the native program", () => {
  const fixture = browserFixture({ page: true });

  for (const { name, texts } of kCases) {
    test(`${name}: played, from a tone, and downloaded in the small speaker's voice`, async () => {
      const { page, problems } = fixture;
      const native = samplesOf(nativeFile(texts, ",speaker=small", "small.wav"));
      const ideal = samplesOf(nativeFile(texts, "", "ideal.wav"));
      assert.notEqual(firstDifference(native, ideal), -1, "the voices sound the same");
      for (const chunks of [false, true]) {
        const page16 = await graphSamples(page, texts, { chunks, speaker: "small" });
        assert.equal(page16.length, native.length);
        assert.equal(firstDifference(page16, native), -1, `first differing sample, chunks: ${chunks}`);
      }
      const tones = (await page.evaluate((values) => window.pelnoroPage.run(values), texts)).tones;
      const tone = tones[Math.floor(tones.length / 2)];
      const from16 = await graphSamples(page, texts, { speaker: "small", fromMs: tone.startMs });
      const expected = native.subarray(tone.startMs * 48);
      assert.equal(from16.length, expected.length);
      assert.equal(firstDifference(from16, expected), -1, `from tone ${tone.index}`);

      await setFields(page, texts);
      await page.getByRole("combobox", { name: "Speaker" }).selectOption("small");
      const wav = await download(page, /^Download WAV/);
      assert.equal(firstDifference(samplesOf(wav), native), -1, "the WAV download");
      assert.equal(wav.length, nativeFile(texts, ",speaker=small", "small.wav").length);
      await page.getByRole("combobox", { name: "Speaker" }).selectOption("ideal");
      assert.deepEqual(problems, []);
    });

    test(`${name}: Download MIDI`, async () => {
      const { page, problems } = fixture;
      await setFields(page, texts);
      const midi = await download(page, "Download MIDI");
      const native = nativeFile(texts, "", "tones.mid");
      assert.equal(midi.toString("ascii", 0, 4), "MThd");
      assert.ok(midi.equals(native), `${midi.length} bytes from the page, ${native.length} from the program`);
      assert.deepEqual(problems, []);
    });
  }
});
