// The page as an instrument, against the native program: the volume on the
// audio graph, live edits and the map followed from the tone now heard,
// loops, Random and Mutate with locks, Undo and Redo, and the gallery.
import assert from "node:assert/strict";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { describe, test } from "node:test";
import { nativeDescription } from "./map_native.mjs";
import {
  browserFixture, firstDifference, kExample, nativeRender, openPage, pageDir, pcm16, readFileSync, runNative, scratchDir,
  wavSamples,
} from "./support.mjs";

const kNames = ["a", "b", "c", "x0", "x1", "x2", "n", "m", "l"];
const address = (texts, extra = "") => `?args=${texts.map(encodeURIComponent).join(",")}${extra}`;
// Two seconds of tones, 150 ms each.
const kShort = ["1", "-1.1", "1", "1", "1", "6", "12", "9.42477", "0"];
// Undo and Redo over the last of the sets Random and Mutate gave.
const kUndoSteps = 60;

const fieldTexts = (page) => page.$$eval("#arguments input", (inputs) => inputs.map((input) => input.value));

async function setVolume(page, percent) {
  const slider = page.getByRole("slider", { name: "Volume" });
  await slider.focus();
  await page.keyboard.press(percent === 0 ? "Home" : "End");
  if (percent !== 0 && percent !== 100) {
    await slider.fill(String(percent));
  }
}

// The page's samples through its volume control, rendered offline.
function volumeSamples(page, texts, volume) {
  return page.evaluate(async ([values, volume]) => {
    const samples = await window.pelnoroPage.renderOffline(values, { volume });
    return Array.from(samples);
  }, [texts, volume]);
}

// What the page's audio output carries, recorded after its volume node, each
// block at the frame the page's output node counts (the scope's
// currentFrame may name several blocks alike): startRecording(page)
// starts, and recordedFloats(page, frame, count) gives the samples.
async function startRecording(page) {
  await page.evaluate(async () => {
    const output = window.pelnoroPage.output();
    const source = `registerProcessor("test-recorder", class extends AudioWorkletProcessor {
      constructor() { super(); this.blocks = []; this.port.onmessage = () => this.port.postMessage(this.blocks); }
      process(inputs) {
        const x = inputs[0][0];
        if (x && globalThis.pelnoroOutputFrame !== undefined) this.blocks.push([globalThis.pelnoroOutputFrame, x.slice()]);
        return true;
      }
    });`;
    window.testRecorderModule ??=
      output.context.audioWorklet.addModule(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
    await window.testRecorderModule;
    const recorder = new AudioWorkletNode(output.context, "test-recorder");
    output.connect(recorder);
    recorder.connect(output.context.destination);
    window.testRecorder = recorder;
  });
}

async function recordedFrom(page, frame, count) {
  return pcm16(await recordedFloats(page, frame, count));
}

// Waits until the audio graph's clock reaches frame: its own time, not the
// machine's, which runs ahead of it under load.
async function audioFrame(page, frame) {
  await page.waitForFunction((end) => {
    const { context } = window.pelnoroPage.output();
    return context.currentTime * context.sampleRate >= end;
  }, frame);
}

// Waits until the audio graph's clock is 50 ms past now: a change made
// before is heard by then, however late the graph runs behind the machine.
async function fiftyMsOfAudio(page) {
  const now = await page.evaluate(() => window.pelnoroPage.output()?.context.currentTime);
  if (now === undefined) return;  // no graph yet: the next one starts at the slider's gain
  await page.waitForFunction((end) => window.pelnoroPage.output().context.currentTime >= end, now + 0.05);
}

async function recordedFloats(page, frame, count) {
  const samples = await page.evaluate(([from, count]) => new Promise((resolve) => {
    window.testRecorder.port.onmessage = ({ data }) => {
      const out = new Float32Array(count);
      let filled = 0;
      for (const [at, block] of data) {
        for (let i = 0; i < block.length; ++i) {
          const k = at + i - from;
          if (k >= 0 && k < count) {
            out[k] = block[i];
            filled = Math.max(filled, k + 1);
          }
        }
      }
      resolve(Array.from(out.subarray(0, filled)));
    };
    window.testRecorder.port.postMessage("send");
  }), [frame, count]);
  return Float32Array.from(samples);
}

// The native program's run through its own trace: the tones' requests and
// its exit code, and what that makes it, by the map's rules.
function nativeClass(texts) {
  const scratch = scratchDir();
  try {
    const file = path.join(scratch.dir, "trace");
    const { code } = runNative(texts, `trace:${file}`);
    const hz = readFileSync(file, "latin1").split("\n").map((line) => line.split(" "))
      .filter((words) => words[1] === "tone").map((words) => Number(words[2]));
    if (code !== 0) return { kind: "error", exitCode: code };
    const distinct = new Set(hz).size;
    // 18 Hz and below are silent.
    if (!hz.some((f) => f > 18)) return { kind: "silent", distinct };
    if (hz.length === 1) return { kind: "periodic", period: 1, distinct };
    const half = hz.length >> 1;
    for (let p = 1; p <= Math.min(64, half); ++p) {
      if (hz.slice(half).every((f, j) => f === hz[half + j - p])) return { kind: "periodic", period: p, distinct };
    }
    return { kind: "aperiodic", distinct };
  } finally {
    scratch.remove();
  }
}

async function playing(page) {
  await page.waitForSelector("body[data-phase=playing]");
  await page.waitForFunction(() => window.pelnoroPage.current()?.player !== null);
}

async function waitForSeam(page, count) {
  await page.waitForFunction((n) => (window.pelnoroPage.current()?.seams.length ?? 0) >= n, count);
  return page.evaluate((n) => window.pelnoroPage.current().seams[n - 1], count);
}

// The recorded output from a seam on against the native render of texts
// from the seam's first sample on.
async function assertContinues(page, seam, texts, what) {
  await audioFrame(page, seam.frame + 24000);
  const native = nativeRender(texts).samples;
  const heard = await recordedFrom(page, seam.frame, 24000);
  assert.ok(heard.length >= 12000, `${what}: ${heard.length} samples recorded after the seam`);
  const want = native.subarray(seam.firstSample, seam.firstSample + heard.length);
  assert.equal(firstDifference(heard.subarray(0, want.length), want), -1, `${what}: first differing sample`);
}

describe("the page as an instrument", () => {
  const fixture = browserFixture();

  test("Volume scales the graph's samples, is kept for the next visit, never in a link, and leaves the WAV alone", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kShort));
    const slider = page.getByRole("slider", { name: "Volume" });
    assert.equal(await slider.inputValue(), "50");
    const plain = await volumeSamples(page, kShort, null);
    assert.equal(firstDifference(pcm16(Float32Array.from(plain)), nativeRender(kShort).samples), -1);
    for (const volume of [0.25, 0.5, 0]) {
      const scaled = await volumeSamples(page, kShort, volume);
      assert.equal(scaled.length, plain.length);
      const wrong = scaled.findIndex((x, i) => x !== Math.fround(plain[i] * volume));
      assert.equal(wrong, -1, `volume ${volume}: first sample not times the gain`);
    }
    // Played: the page's real-time output, recorded from its first sample.
    await slider.focus();
    for (const percent of [25, 50, 0]) {
      await slider.fill(String(percent));
      await fiftyMsOfAudio(page);
      await startRecording(page);
      await page.getByRole("button", { name: "Play", exact: true }).click();
      await playing(page);
      await page.waitForFunction(() => window.pelnoroPage.current().startFrame !== undefined);
      const { startFrame, firstSample } = await page.evaluate(() => window.pelnoroPage.current());
      await audioFrame(page, startFrame + 24000);
      const heard = await recordedFloats(page, startFrame, 24000);
      assert.ok(heard.length >= 12000, `${heard.length} samples recorded at ${percent} %`);
      const volume = percent / 100;
      const wrong = heard.findIndex((x, i) => x !== Math.fround(plain[firstSample + i] * volume));
      assert.equal(wrong, -1, `${percent} %: first played sample not the run's times the gain`);
      await page.evaluate(() => window.testRecorder.disconnect());
    }
    // The live output's gain follows the slider within 50 ms; arrows move it.
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await playing(page);
    await slider.focus();
    await slider.fill("50");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("PageDown");
    const percent = Number(await slider.inputValue());
    assert.ok(percent < 49, `${percent} % after ArrowLeft and PageDown`);
    await fiftyMsOfAudio(page);
    const gain = await page.evaluate(() => window.pelnoroPage.output().gain.value);
    assert.ok(Math.abs(gain - percent / 100) < 1e-6, `gain ${gain} at ${percent} %`);
    await page.keyboard.press("Home");
    await fiftyMsOfAudio(page);
    assert.equal(await page.evaluate(() => window.pelnoroPage.output().gain.value), 0);
    // The link's own part: the server's port may hold "50" too.
    const { search, hash } = new URL(page.url());
    assert.ok(!`${search}${hash}`.includes("volume") && !`${search}${hash}`.includes("50"), page.url());
    // The WAV at 0 % and at 100 %.
    const wavs = [];
    for (const key of ["Home", "End"]) {
      await slider.focus();
      await page.keyboard.press(key);
      const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("link", { name: /Download WAV/ }).click()]);
      wavs.push(readFileSync(await download.path()));
    }
    assert.ok(wavs[0].equals(wavs[1]), "the WAV's bytes at 0 % and 100 %");
    const data = wavSamples(wavs[0]);
    assert.equal(firstDifference(new Int16Array(data.buffer, data.byteOffset, data.length / 2), nativeRender(kShort).samples), -1);
    await page.reload();
    assert.equal(await page.getByRole("slider", { name: "Volume" }).inputValue(), "100");
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("an edit while a run plays continues with the new run's samples from the tone now heard", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url);
    await setVolume(page, 100);
    const edited = kExample.map((text, k) => (k === 2 ? "0.9" : text));
    await page.getByRole("button", { name: "Play" }).click();
    await playing(page);
    await startRecording(page);
    // Heard from tone 3 on (150 ms a tone).
    await page.waitForFunction(() => window.pelnoroPage.current().heardMs() >= 450);
    await page.getByRole("textbox", { name: "c" }).fill("0.9");
    const seam = await waitForSeam(page, 1);
    const state = await page.evaluate(() => {
      const current = window.pelnoroPage.current();
      return { continuedAt: current.continuedAt, phase: current.phase, tones: current.run.tones, search: location.search };
    });
    assert.deepEqual(state.continuedAt.texts, edited);
    assert.equal(state.phase, "playing");
    assert.ok(state.continuedAt.tone >= 2, `tone ${state.continuedAt.tone}`);
    assert.equal(seam.firstSample, state.tones[state.continuedAt.tone].startMs * 48);
    assert.ok(state.search.startsWith(address(edited)), state.search);
    await assertContinues(page, seam, edited, "the edit");
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("opened from a file, where chunks play, an edit continues from the tone now heard", async () => {
    const { page, problems } = await openPage(fixture.browser, pathToFileURL(path.join(pageDir, "index.html")).href);
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await playing(page);
    await page.waitForFunction(() => window.pelnoroPage.current().heardMs() >= 450);
    await page.getByRole("textbox", { name: "c" }).fill("0.9");
    const seam = await waitForSeam(page, 1);
    const state = await page.evaluate(() => {
      const current = window.pelnoroPage.current();
      return { continuedAt: current.continuedAt, phase: current.phase, tones: current.run.tones };
    });
    assert.equal(seam.type, "switched");
    assert.equal(state.phase, "playing");
    assert.ok(state.continuedAt.tone >= 3, `tone ${state.continuedAt.tone}`);
    assert.equal(seam.firstSample, state.tones[state.continuedAt.tone].startMs * 48);
    // The samples from there on: the chunks of the new run from that tone.
    const native = nativeRender(kExample.map((text, k) => (k === 2 ? "0.9" : text))).samples;
    const chunked = pcm16(Float32Array.from(await page.evaluate(async ([values, fromMs]) =>
      Array.from(await window.pelnoroPage.renderOffline(values, { chunks: true, fromMs })),
    [kExample.map((text, k) => (k === 2 ? "0.9" : text)), state.tones[state.continuedAt.tone].startMs])));
    assert.equal(firstDifference(chunked, native.subarray(seam.firstSample)), -1);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a partial text keeps the old run playing and marks its field until it reads", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url);
    await page.getByRole("button", { name: "Play" }).click();
    await playing(page);
    for (const [name, text] of [["b", "-"], ["m", "1e"], ["n", ""]]) {
      const field = page.getByRole("textbox", { name, exact: true });
      const before = await field.inputValue();
      await field.fill(text);
      await page.waitForFunction((n) => document.querySelector(`input[name="${n}"]`).getAttribute("aria-invalid") === "true", name);
      // Until the page has decided on the texts the fields now hold.
      await page.waitForFunction(() => window.pelnoroPage.previewed()?.join("\0") ===
        Array.from(document.querySelectorAll("#arguments input"), (input) => input.value).join("\0"));
      const state = await page.evaluate((n) => ({
        texts: window.pelnoroPage.current().run.texts,
        phase: window.pelnoroPage.current().phase,
        seams: window.pelnoroPage.current().seams.length,
        mark: getComputedStyle(document.querySelector(`input[name="${n}"]`).closest("label").querySelector("span"), "::after").content,
      }), name);
      assert.deepEqual(state.texts, kExample, `${name} = ${JSON.stringify(text)}`);
      assert.equal(state.phase, "playing");
      assert.equal(state.seams, 0);
      assert.ok(state.mark.includes("!"), `visible mark: ${state.mark}`);
      await field.fill(before);
      await page.waitForFunction((n) => !document.querySelector(`input[name="${n}"]`).hasAttribute("aria-invalid"), name);
    }
    // Play runs what the fields hold, as the command line does.
    await page.getByRole("textbox", { name: "b", exact: true }).fill("-");
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await page.waitForFunction(() => window.pelnoroPage.current().run?.texts[1] === "-");
    assert.ok((await page.textContent("#screen")).includes("ERROR: b should be a real number"));
    assert.deepEqual(problems, []);
    await page.close();
  });

  for (const pointer of ["mouse", "finger"]) {
    test(`with Follow the map, a ${pointer} over the map continues with its pixel's run, and a drag does not pan`, async () => {
      const options = pointer === "mouse" ? {} : { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };
      const context = await fixture.browser.newContext(options);
      const page = await context.newPage();
      const problems = [];
      page.on("pageerror", (error) => problems.push(error.message));
      await page.goto(fixture.server.url);
      await setVolume(page, 100);
      await page.evaluate(() => window.pelnoroPage.map.ready);
      const follow = page.getByRole("button", { name: "Follow the map" });
      await follow.click();
      assert.equal(await follow.getAttribute("aria-pressed"), "true");
      await page.getByRole("button", { name: "Play", exact: true }).click();
      await playing(page);
      await startRecording(page);
      await page.locator("#map").scrollIntoViewIfNeeded();
      // Laid out where it was scrolled to: two frames later.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const view = await page.evaluate(() => JSON.stringify(window.pelnoroPage.map.view));
      const box = await page.locator("#map").boundingBox();
      const at = (u, v) => [box.x + box.width * u, box.y + box.height * v];
      const path = [[0.3, 0.4], [0.38, 0.48], [0.45, 0.55], [0.52, 0.62], [0.6, 0.7]].map(([u, v]) => at(u, v));
      if (pointer === "mouse") {
        await page.mouse.move(...path[0]);
        await page.mouse.down();
        for (const point of path.slice(1)) await page.mouse.move(...point);
        await page.mouse.up();
      } else {
        const cdp = await context.newCDPSession(page);
        const touch = (type, points) => cdp.send("Input.dispatchTouchEvent", {
          type, touchPoints: points.map(([x, y]) => ({ x, y, id: 0 })),
        });
        await touch("touchStart", [path[0]]);
        for (const point of path.slice(1)) await touch("touchMove", [point]);
        await touch("touchEnd", []);
      }
      // Until the last pixel followed plays: none waits, the run is the
      // fields' texts, and the worklet has answered every switch (its seam
      // is the last).
      await page.waitForFunction(() => !window.pelnoroPage.following() &&
        window.pelnoroPage.current().switches.size === 0 &&
        window.pelnoroPage.current().run.texts.join("\0") ===
          Array.from(document.querySelectorAll("#arguments input"), (input) => input.value).join("\0"));
      const state = await page.evaluate(() => ({ view: JSON.stringify(window.pelnoroPage.map.view),
                                                   seams: window.pelnoroPage.current().seams }));
      assert.equal(state.view, view, "the view did not move");
      assert.ok(state.seams.length >= 1 && state.seams.length <= path.length, `${state.seams.length} changes of run`);
      const texts = await fieldTexts(page);
      assert.notDeepEqual(texts, kExample);
      await assertContinues(page, state.seams[state.seams.length - 1], texts, "the map's pixel");
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  test("Loop plays the run again with no silence at the seam, the second pass as the native render", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kShort, "&loop=1"));
    assert.equal(await page.getByRole("button", { name: "Loop", exact: true }).getAttribute("aria-pressed"), "true");
    const native = nativeRender(kShort).samples;
    for (const chunks of [false, true]) {
      const samples = await page.evaluate(async ([values, chunks]) =>
        Array.from(await window.pelnoroPage.renderOffline(values, { chunks, passes: 2 })), [kShort, chunks]);
      const both = pcm16(Float32Array.from(samples));
      assert.equal(both.length, 2 * native.length);
      assert.equal(firstDifference(both.subarray(0, native.length), native), -1, `first pass, chunks: ${chunks}`);
      assert.equal(firstDifference(both.subarray(native.length), native), -1, `second pass, chunks: ${chunks}`);
    }
    // Played: a second pass begins where the first ends, the screen as it
    // was; Stop ends it.
    await playing(page);
    const seam = await waitForSeam(page, 1);
    const state = await page.evaluate(() => {
      const current = window.pelnoroPage.current();
      return { phase: current.phase, screen: document.getElementById("screen").textContent, played: current.playedSamples };
    });
    assert.equal(seam.type, "pass");
    assert.equal(state.phase, "playing");
    assert.equal(state.played, undefined, "no end");
    await page.getByRole("button", { name: "Stop" }).click();
    await page.waitForSelector("body[data-phase=done]");
    assert.equal(await page.getAttribute("#exit-code", "data-code"), "255");
    // A break lets the pass playing end, then ends as it would without Loop.
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await playing(page);
    await page.getByRole("button", { name: "Break (Ctrl-C)" }).click();
    await page.waitForSelector("body[data-phase=done]", { timeout: 10000 });
    assert.equal(await page.getAttribute("#exit-code", "data-code"), "255");
    assert.ok((await page.textContent("#screen")).includes("^C"));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("Random and Mutate keep locks and ranges and give runs the native program hears, and Undo and Redo step back", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url);
    await page.evaluate(() => window.pelnoroPage.modulePromise);
    const sets = [await fieldTexts(page)];
    const ranges = [[-2, 2], [-2, 2], [-2, 2], [-10, 10], [-10, 10], [-10, 10], [30, 300], [0.5, 20], [0, 1]];
    let seed = 12345;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    let locked = new Set();
    for (let press = 0; press < 400; ++press) {
      const mode = press < 200 ? "Random" : "Mutate";
      if (press % 20 === 0) {
        const next = new Set(kNames.filter(() => random() < 0.3));
        for (const name of kNames) {
          if (next.has(name) !== locked.has(name)) await page.getByRole("button", { name: `Lock ${name}`, exact: true }).click();
        }
        locked = next;
      }
      const before = await page.evaluate(() => window.pelnoroPage.explore.lastPress);
      await page.getByRole("button", { name: mode, exact: true }).click();
      await page.waitForFunction((old) => window.pelnoroPage.explore.lastPress !== null &&
        window.pelnoroPage.explore.lastPress.seq !== old, before?.seq ?? null);
      const last = await page.evaluate(() => window.pelnoroPage.explore.lastPress);
      const texts = await fieldTexts(page);
      const previous = sets[sets.length - 1];
      if (!last.found) {
        assert.deepEqual(texts, previous, "a press that found nothing leaves the fields");
        assert.match(await page.textContent("#explore-status"), /no run worth hearing/);
        continue;
      }
      for (const [k, name] of kNames.entries()) {
        if (locked.has(name) || (mode === "Mutate" && k >= 6)) assert.equal(texts[k], previous[k], `${mode} changed ${name}`);
        if (mode === "Random" || k < 6) {
          const value = Number(texts[k]);
          assert.ok(value >= ranges[k][0] && value <= ranges[k][1], `${name} = ${texts[k]}`);
          if (k < 3 && mode === "Random") assert.match(texts[k], /^-?\d+(\.\d{1,3})?$/);
          if (k >= 6 && k !== 7) assert.match(texts[k], /^\d+$/);
        }
      }
      const c = nativeClass(texts);
      assert.ok(c.kind !== "silent" && c.kind !== "error" && !(c.kind === "periodic" && c.period === 1),
        `pelnoro ${texts.join(" ")}: ${JSON.stringify(c)}`);
      assert.ok(page.url().includes(address(texts)), "the address holds the new texts");
      sets.push(texts);
    }
    assert.ok(sets.length > 300, `${sets.length} sets`);
    // The last sets back, by the button and by the keys, and forward again.
    await page.locator("body").click({ position: { x: 2, y: 2 } });
    const first = sets.length - kUndoSteps - 1;
    for (let k = sets.length - 2; k >= first; --k) {
      if (k % 2) await page.keyboard.press("Control+z");
      else await page.getByRole("button", { name: "Undo" }).click();
      assert.deepEqual(await fieldTexts(page), sets[k], `undo to set ${k}`);
    }
    for (let k = first + 1; k < sets.length; ++k) {
      if (k % 2) await page.keyboard.press("Control+Shift+z");
      else await page.getByRole("button", { name: "Redo" }).click();
      assert.deepEqual(await fieldTexts(page), sets[k], `redo to set ${k}`);
    }
    // In a text field, Ctrl+Z is the field's own.
    await page.getByRole("textbox", { name: "a", exact: true }).focus();
    await page.keyboard.press("Control+z");
    assert.deepEqual(await fieldTexts(page), sets[sets.length - 1]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("every field locked: Mutate says so in one line and leaves the fields", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url);
    await page.evaluate(() => window.pelnoroPage.modulePromise);
    for (const name of kNames.slice(0, 6)) await page.getByRole("button", { name: `Lock ${name}`, exact: true }).click();
    await page.getByRole("button", { name: "Mutate" }).click();
    await page.waitForFunction(() => window.pelnoroPage.explore.lastPress !== null);
    assert.match(await page.textContent("#explore-status"), /^Mutate found no run worth hearing in 200 draws/);
    assert.deepEqual(await fieldTexts(page), kExample);
    // The locks are kept for the next visit.
    await page.reload();
    for (const [k, name] of kNames.entries()) {
      assert.equal(await page.getByRole("button", { name: `Lock ${name}`, exact: true }).getAttribute("aria-pressed"), String(k < 6));
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("the gallery: each entry's class is the native program's, and a click or Shuffle plays one", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url);
    await page.evaluate(() => window.pelnoroPage.gallery.ready);
    const entries = await page.evaluate(() => PelnoroGallery.entries);
    assert.ok(entries.length >= 12);
    const kinds = new Set();
    for (const entry of entries) {
      const c = nativeClass(entry.texts);
      kinds.add(c.kind === "periodic" ? `period ${c.period}` : c.kind);
      const want = nativeDescription(entry.texts).split("; ")[0];
      const button = page.getByRole("button", { name: `${entry.name} pelnoro`, exact: false }).first();
      const text = await button.innerText();
      assert.ok(text.includes(`pelnoro ${entry.texts.join(" ")}`), text);
      assert.ok(text.endsWith(want), `${entry.name}: ${text} against ${want}`);
    }
    assert.ok(kinds.has("aperiodic") && kinds.has("error") && kinds.size >= 6, [...kinds].join(", "));
    assert.ok(entries.some((e) => e.texts[8] === "0") && entries.some((e) => e.texts[8] === "1"));
    const entry = entries[6];
    await page.getByRole("button", { name: `${entry.name} pelnoro` }).first().click();
    await playing(page);
    assert.deepEqual(await fieldTexts(page), entry.texts);
    // Shuffle from a run that is no entry: the press plays an entry, the one
    // its draw names (the page's Math.random, fixed for the press).
    await page.getByRole("textbox", { name: "n", exact: true }).fill("13");
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await page.waitForFunction(() => window.pelnoroPage.current()?.run?.texts[6] === "13");
    const before = await fieldTexts(page);
    assert.ok(!entries.some((e) => e.texts.join(" ") === before.join(" ")), before.join(" "));
    const drawn = 2;
    await page.evaluate((share) => {
      const random = Math.random;
      Math.random = () => share;
      document.getElementById("shuffle").addEventListener("click", () => (Math.random = random), { once: true });
    }, (drawn + 0.5) / entries.length);
    await page.getByRole("button", { name: "Shuffle" }).click();
    const want = entries[drawn].texts.join(" ");
    await page.waitForFunction((texts) => window.pelnoroPage.current()?.run?.texts.join(" ") === texts, want);
    assert.equal((await fieldTexts(page)).join(" "), want);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
