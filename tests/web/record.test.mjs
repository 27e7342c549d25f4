// The page at a desk, and Record: every control in view at 1280 x 800 and
// 1920 x 1080; a recorded performance's WAV against the native program's
// renders of each run, stitched at the recorded samples; its link, opened
// anew, giving the same files; damaged links; the link's size; long tasks.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { browserFixture, firstDifference, openPage, pcm16, readFileSync, runNative, scratchDir, wavSamples } from "./support.mjs";
import path from "node:path";

// Two seconds of tones, 150 ms each; six seconds, for the live changes of a
// playing run however slowly the machine takes them; a short one for loops.
const kShort = ["1", "-1.1", "1", "1", "1", "6", "12", "9.42477", "0"];
const kSix = ["1", "-1.1", "1", "1", "1", "6", "40", "9.42477", "0"];
const kLoop = ["1", "-1.1", "1", "1", "1", "6", "4", "9.42477", "0"];
const address = (texts, extra = "") => `?args=${texts.map(encodeURIComponent).join(",")}${extra}`;

const fixture = browserFixture();

// The native file render of texts in a voice, as 16-bit samples.
const nativeCache = new Map();
function native(texts, voice) {
  const key = JSON.stringify([texts, voice]);
  if (!nativeCache.has(key)) {
    const scratch = scratchDir();
    try {
      const file = path.join(scratch.dir, "native.wav");
      runNative(texts, voice === "small" ? `file,speaker=small:${file}` : `file:${file}`);
      const data = wavSamples(readFileSync(file));
      nativeCache.set(key, new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length)));
    } finally {
      scratch.remove();
    }
  }
  return nativeCache.get(key);
}

// The performance's sound from the native renders: each run from its tone's
// first sample (the page's rule: 48 samples a ms) plus its skip, at its
// change's sample, until the next change; again from its first sample while
// Loop holds at a pass's end; silence after a stop or a last pass.
function stitched(performance, toneStarts) {
  const out = new Int16Array(performance.endSamples);
  let run = null;
  let at = 0;
  let loop = false;
  const changes = performance.changes;
  for (let k = 0; k <= changes.length; ++k) {
    const until = k < changes.length ? changes[k].at : performance.endSamples;
    for (let s = k === 0 ? 0 : changes[k - 1].at; s < until; ++s) {
      if (run !== null && at >= run.length) {
        if (loop && run.length > 0) at = 0;
        else run = null;
      }
      if (run !== null) out[s] = run[at++];
    }
    if (k === changes.length) break;
    const c = changes[k];
    if (c.kind === "stop") run = null;
    loop = c.loop;
    if (["stop", "break", "loop"].includes(c.kind)) continue;
    run = native(c.texts, c.voice);
    const ms = c.fromTone === null ? 0 : toneStarts(c.texts)[c.fromTone];
    at = Math.min(ms * 48, run.length) + c.skip;
  }
  return out;
}

async function toneStartsOf(page, performance) {
  const starts = new Map();
  for (const c of performance.changes) {
    if (!c.texts || starts.has(c.texts.join("\0"))) continue;
    const tones = await page.evaluate(async (t) => (await window.pelnoroPage.run(t)).tones.map((x) => x.startMs), c.texts);
    starts.set(c.texts.join("\0"), tones);
  }
  return (texts) => starts.get(texts.join("\0"));
}

// The recording's files as the page makes them: {wav, midi} bytes.
async function files(page) {
  const [wav, midi] = await page.evaluate(async () => {
    const r = window.pelnoroPage.recorder;
    const base64 = async (blob) => {
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = "";
      for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
      return btoa(text);
    };
    return [await base64((await r.wav(() => {})).blob), await base64((await r.midi()).blob)];
  });
  return { wav: Buffer.from(wav, "base64"), midi: Buffer.from(midi, "base64") };
}

function samplesOf(wav) {
  const data = wavSamples(wav);
  return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
}

async function assertStitched(page, performance, wav, what) {
  const expected = stitched(performance, await toneStartsOf(page, performance));
  const got = samplesOf(wav);
  assert.equal(got.length, performance.endSamples, `${what}: the WAV's length`);
  assert.equal(firstDifference(got, expected), -1, `${what}: every sample as the native runs give it`);
  assert.equal(wav.readUInt32LE(24), 48000, `${what}: 48 kHz`);
}

// What the page's output carries from now on, block by block at the frames
// the page's output node counts (the scope's currentFrame may name several
// blocks alike): a node after the volume's, so made after the output's.
async function startCapture(page) {
  await page.evaluate(async () => {
    const output = window.pelnoroPage.output();
    const source = `registerProcessor("test-capture", class extends AudioWorkletProcessor {
      constructor() {
        super();
        this.blocks = [];
        this.port.onmessage = ({ data: from }) => {
          const end = this.blocks.length === 0 ? from : this.blocks.at(-1)[0] + 128;
          const out = new Float32Array(Math.max(0, end - from));
          for (const [at, block] of this.blocks) if (at >= from && at + 128 <= end) out.set(block, at - from);
          this.port.postMessage(out, [out.buffer]);
        };
      }
      process(inputs) {
        const x = inputs[0][0];
        if (x && globalThis.pelnoroOutputFrame !== undefined) this.blocks.push([globalThis.pelnoroOutputFrame, x.slice()]);
        return true;
      }
    });`;
    await output.context.audioWorklet.addModule(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
    window.testCapture = new AudioWorkletNode(output.context, "test-capture");
    output.connect(window.testCapture);
    window.testCapture.connect(output.context.destination);
  });
}

// The output captured from frame on, as 16-bit samples.
async function captured(page, frame) {
  const base64 = await page.evaluate((from) => new Promise((resolve) => {
    window.testCapture.port.onmessage = ({ data }) => {
      const bytes = new Uint8Array(data.buffer);
      let text = "";
      for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
      resolve(btoa(text));
    };
    window.testCapture.port.postMessage(from);
  }), frame);
  const bytes = Buffer.from(base64, "base64");
  return pcm16(new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4));
}

const onPhase = (page, phase) => page.waitForSelector(`body[data-phase=${phase}]`);
const changeCount = (page) => page.evaluate(() => window.pelnoroPage.recorder.changes.length);
async function changes(page, n) {
  await page.waitForFunction((count) => window.pelnoroPage.recorder.changes.length >= count, n);
}
// Waits until a change of kind is kept, after the first `from` changes.
async function kept(page, kind, from) {
  await page.waitForFunction(([kind, from]) => window.pelnoroPage.recorder.changes.slice(from).some((c) => c.kind === kind),
                             [kind, from]);
}
// Waits until the audio graph's own clock has moved on by ms.
async function audioMs(page, ms) {
  const now = await page.evaluate(() => window.pelnoroPage.output().context.currentTime);
  await page.waitForFunction((end) => window.pelnoroPage.output().context.currentTime >= end, now + ms / 1000);
}

describe("the page at a desk", () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1920, height: 1080 }]) {
    test(`at ${viewport.width} x ${viewport.height} every control, the screen, the plot and the map are in view, apart`, async () => {
      const context = await fixture.browser.newContext({ viewport });
      const page = await context.newPage();
      await page.goto(fixture.server.url);
      await page.waitForFunction(() => document.fonts.status === "loaded");
      const locators = {
        ...Object.fromEntries(["a", "b", "c", "x0", "x1", "x2", "n", "m", "l"].map((name) => [
          `field ${name}`, page.locator(`#arguments input[name="${name}"]`)])),
        Play: page.getByRole("button", { name: "Play", exact: true }),
        Stop: page.getByRole("button", { name: "Stop", exact: true }),
        Volume: page.getByRole("slider", { name: "Volume" }),
        Random: page.getByRole("button", { name: "Random", exact: true }),
        Mutate: page.getByRole("button", { name: "Mutate", exact: true }),
        screen: page.getByRole("region", { name: "screen" }),
        plot: page.getByRole("img", { name: /frequency of each tone/ }),
        map: page.locator("#map"),
      };
      const boxes = {};
      for (const [name, locator] of Object.entries(locators)) boxes[name] = await locator.boundingBox();
      for (const [name, b] of Object.entries(boxes)) {
        assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= viewport.width && b.y + b.height <= viewport.height,
                  `${name} in view: ${JSON.stringify(b)}`);
      }
      const names = Object.keys(boxes);
      for (let i = 0; i < names.length; ++i) {
        for (let j = i + 1; j < names.length; ++j) {
          const [p, q] = [boxes[names[i]], boxes[names[j]]];
          const apart = p.x + p.width <= q.x || q.x + q.width <= p.x || p.y + p.height <= q.y || q.y + q.height <= p.y;
          assert.ok(apart, `${names[i]} and ${names[j]} overlap`);
        }
      }
      assert.equal(await page.evaluate(() => document.scrollingElement.scrollWidth <= innerWidth), true, "no sideways scroll");
      if (viewport.width === 1920) assert.ok(boxes.map.width >= 700 && boxes.map.height >= 700, `the map: ${boxes.map.width} px`);
      // The map computes a run a device pixel, up to 512 each way, and its
      // first picture has no more runs than at 256 pixels.
      const map = await page.evaluate(async () => {
        await window.pelnoroPage.map.ready;
        await new Promise((resolve) => setTimeout(resolve, 400));  // a resize settles
        const canvas = document.getElementById("map");
        return { size: window.pelnoroPage.map.size, width: canvas.width, height: canvas.height,
                 first: PelnoroMapWork.passes(canvas.width)[0].pixels.length };
      });
      assert.equal(map.width, Math.min(512, Math.round(boxes.map.width)), JSON.stringify(map));
      assert.equal(map.height, map.width);
      assert.equal(map.size, map.width);
      assert.ok(map.first <= 256, `the first picture's runs: ${map.first}`);
      await context.close();
    });
  }
});

describe("Record", () => {
  test("a performance of every kind of change is the native runs stitched at its samples, and its link gives the same files", async () => {
    const { page, problems } = await openPage(fixture.browser, `${fixture.server.url}${address(kSix)}`);
    await page.keyboard.press("Shift");
    await onPhase(page, "playing");
    await page.getByRole("slider", { name: "Volume" }).focus();
    await page.keyboard.press("End");
    await startCapture(page);
    await audioMs(page, 200);  // the volume's glide to full is over
    await page.getByRole("button", { name: "Record" }).click();
    await changes(page, 1);  // what played as it began
    await audioMs(page, 300);
    const field = (name) => page.locator(`#arguments input[name="${name}"]`);
    await field("x2").fill("7");
    await changes(page, 2);
    await audioMs(page, 200);
    await field("b").fill("-1.05");
    await changes(page, 3);
    await audioMs(page, 200);
    // The small speaker from the tone now heard.
    await page.getByRole("combobox", { name: "Speaker" }).selectOption("small");
    await kept(page, "speaker", 3);
    await audioMs(page, 200);
    // Follow the map over three pixels.
    await page.getByRole("button", { name: "Follow the map" }).click();
    const map = await page.locator("#map").boundingBox();
    for (let k = 0; k < 3; ++k) {
      const before = await changeCount(page);
      await page.mouse.move(map.x + map.width * (0.3 + 0.1 * k), map.y + map.height * 0.4);
      await changes(page, before + 1);
      await audioMs(page, 150);
    }
    await page.getByRole("button", { name: "Follow the map" }).click();
    await page.getByRole("combobox", { name: "Speaker" }).selectOption("ideal");
    for (const name of ["Random", "Mutate", "Undo", "Redo"]) {
      const before = await changeCount(page);
      await page.getByRole("button", { name, exact: true }).click();
      await kept(page, name.toLowerCase(), before);
      await audioMs(page, 250);
    }
    let before = await changeCount(page);
    await page.locator("#gallery-list button").first().click();
    await kept(page, "gallery", before);
    await audioMs(page, 200);
    // Loop across a seam, on a run of five tones: Loop on while the gallery's
    // run plays (a change), then a Play that loops.
    before = await changeCount(page);
    await page.getByRole("button", { name: "Loop" }).click();
    await kept(page, "loop", before);
    await page.evaluate((t) => t.forEach((text, k) => (document.querySelectorAll("#arguments input")[k].value = text)), kLoop);
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await kept(page, "play", before);
    await page.waitForFunction(() => (window.pelnoroPage.current()?.seams.length ?? 0) >= 1);
    await audioMs(page, 100);
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    await onPhase(page, "done");
    await kept(page, "stop", before);
    await audioMs(page, 300);  // silence before the next Play
    await page.getByRole("button", { name: "Loop" }).click();
    before = await changeCount(page);
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await onPhase(page, "playing");
    await kept(page, "play", before);
    await audioMs(page, 300);
    await page.getByRole("button", { name: "Break (Ctrl-C)" }).click();
    await kept(page, "break", before);
    await audioMs(page, 100);
    await page.getByRole("button", { name: "Record" }).click();

    const performance = await page.evaluate(() => window.pelnoroPage.recorder.performance());
    const kinds = new Set(performance.changes.map((c) => c.kind));
    for (const kind of ["resume", "edit", "speaker", "follow", "random", "mutate", "undo", "redo", "gallery", "play", "loop",
                        "stop", "break"]) {
      assert.ok(kinds.has(kind), `a change of kind ${kind} in ${[...kinds]}`);
    }
    const own = await files(page);
    await assertStitched(page, performance, own.wav, "the recording");
    // And the recording is what the page's output carried, sample for sample.
    const heard = await captured(page, await page.evaluate(() => window.pelnoroPage.recorder.origin));
    const recorded = samplesOf(own.wav);
    assert.ok(heard.length >= recorded.length, `${heard.length} samples heard, ${recorded.length} recorded`);
    assert.equal(firstDifference(recorded, heard.subarray(0, recorded.length)), -1, "the recording is what was heard");

    // The link, in a browser of its own.
    await page.getByRole("button", { name: "Copy performance link" }).click();
    await page.waitForFunction(() => /^The performance link/.test(document.getElementById("record-status").textContent));
    const link = await page.evaluate(() => window.pelnoroPage.recorder.lastLink);
    assert.ok(link.includes("#perf="), link);
    const context = await fixture.browser.newContext();
    const other = await context.newPage();
    await other.goto(link);
    assert.ok(await other.evaluate(async () => (await window.pelnoroPage.linkPerformance) !== null),
              await other.locator("#record-status").textContent());
    const linked = await files(other);
    assert.ok(linked.wav.equals(own.wav), "the link's WAV is the recording's");
    assert.ok(linked.midi.equals(own.midi), "the link's MIDI file is the recording's");
    assert.equal(linked.midi.toString("latin1", 0, 4), "MThd");
    // At the first key it plays, its first run in the fields.
    const first = performance.changes.find((c) => c.texts);
    assert.deepEqual(await other.$$eval("#arguments input", (inputs) => inputs.map((input) => input.value)), first.texts);
    await other.keyboard.press("Shift");
    await other.waitForSelector("body[data-phase=playing]");
    assert.match(await other.textContent("#phase"), /^Playing the link's performance/);
    await context.close();
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a performance of two minutes renders as the native runs stitched, and 100 changes fit a link of 8 kB", async () => {
    const { page } = await openPage(fixture.browser, fixture.server.url);
    await page.waitForFunction(() => window.pelnoroPage.recorder !== undefined);
    await page.evaluate(() => window.pelnoroPage.modulePromise);
    // 100 changes over two minutes, every kind, the samples anywhere.
    const kinds = ["play", "edit", "follow", "loop", "random", "mutate", "break", "undo", "redo", "gallery", "speaker", "stop"];
    const performance = { changes: [], endSamples: 120 * 48000 };
    let state = 12345;
    const next = (n) => (state = (state * 1103515245 + 12345) % 2147483648) % n;
    for (let k = 0; k < 100; ++k) {
      const kind = kinds[k % kinds.length];
      const texts = kShort.slice();
      texts[1] = `-1.${10 + next(80)}`;
      texts[5] = String(next(9) + 1);
      texts[7] = `${next(12) + 4}.${next(100)}`;
      const change = { kind, at: Math.round((k * 120 * 48000) / 100) + next(4000), loop: next(2) === 1 };
      if (!["stop", "break", "loop"].includes(kind)) Object.assign(change, { texts, fromTone: next(3) === 0 ? null : next(10), skip: 0, voice: next(4) === 0 ? "small" : "ideal" });
      performance.changes.push(change);
    }
    await page.evaluate((p) => {
      const r = window.pelnoroPage.recorder;
      r.kept = p;
      r.showControls();
    }, performance);
    const own = await files(page);
    await assertStitched(page, performance, own.wav, "two minutes");
    const link = await page.evaluate(async () => window.pelnoroPage.recorder.link());
    assert.ok(link.length <= 8000, `the link of 100 changes: ${link.length} characters`);

    // A hundred Random presses over five minutes: every text new each time.
    const random = { changes: [], endSamples: 300 * 48000 };
    for (let k = 0; k < 100; ++k) {
      random.changes.push({ kind: "random", at: k * 3 * 48000, loop: false, fromTone: null, skip: 0, voice: "ideal",
                            texts: [`-1.${next(1000)}`, `1.${next(1000)}`, `-0.${next(1000)}`, `-${next(10)}.${next(100)}`,
                                    `${next(10)}.${next(100)}`, `-${next(10)}.${next(100)}`, String(30 + next(270)),
                                    `${next(20)}.${next(100)}`, String(next(2))] });
    }
    const length = await page.evaluate(async (p) => {
      const r = window.pelnoroPage.recorder;
      r.kept = p;
      return (await r.link()).length;
    }, random);
    assert.ok(length <= 8000, `a link of 100 Random presses: ${length} characters`);
    await page.close();
  });

  test("a performance of one whole run gives the native program's WAV and MIDI files of it, byte for byte", async () => {
    const { page } = await openPage(fixture.browser, fixture.server.url);
    await page.evaluate(() => window.pelnoroPage.modulePromise);
    for (const texts of [kShort, ["1", "-1.1", "1", "1", "1", "6", "30", "9.42477", "1"]]) {
      await page.evaluate(async (t) => {
        const run = await window.pelnoroPage.run(t);
        const r = window.pelnoroPage.recorder;
        r.kept = { changes: [{ kind: "play", at: 0, loop: false, texts: t, fromTone: null, skip: 0, voice: "ideal" }],
                   endSamples: run.endMs * 48 };
      }, texts);
      const own = await files(page);
      const scratch = scratchDir();
      try {
        const wav = path.join(scratch.dir, "x.wav");
        const mid = path.join(scratch.dir, "x.mid");
        runNative(texts, `file:${wav}`);
        runNative(texts, `file:${mid}`);
        assert.ok(own.wav.equals(readFileSync(wav)), `${texts}: the WAV file`);
        assert.ok(own.midi.equals(readFileSync(mid)), `${texts}: the MIDI file`);
      } finally {
        scratch.remove();
      }
    }
    await page.close();
  });

  test("a damaged link says what is wrong with it, and the page works as without it", async () => {
    const { page } = await openPage(fixture.browser, fixture.server.url);
    await page.evaluate(() => window.pelnoroPage.modulePromise);
    const good = await page.evaluate(async (t) => {
      const r = window.pelnoroPage.recorder;
      r.kept = { changes: [{ kind: "play", at: 0, loop: false, texts: t, fromTone: null, skip: 0, voice: "ideal" },
                           { kind: "stop", at: 48000, loop: false }], endSamples: 96000 };
      return (await r.link()).split("#perf=")[1];
    }, kShort);
    await page.close();
    const bytes = Buffer.from(good, "base64url");
    const damaged = (change) => {
      const copy = Buffer.from(bytes);
      change(copy);
      return copy.toString("base64url");
    };
    const cases = [
      ["truncated", good.slice(0, good.length - 4), /cut short/],
      ["a bad number", damaged((b) => (b[5] = 0x1f)), /bad number/],
      ["a wrong count", damaged((b) => (b[1] = 3)), /wrong count/],
      ["foreign bytes", `${good.slice(0, 3)}*${good.slice(4)}`, /foreign bytes/],
      ["an unknown version", damaged((b) => (b[0] = 9)), /version 9/],
    ];
    for (const [what, text, line] of cases) {
      const { page: opened, problems } = await openPage(fixture.browser, `${fixture.server.url}${address(kShort)}#perf=${text}`);
      await opened.keyboard.press("Shift");
      const status = opened.locator("#record-status");
      await opened.waitForFunction(() => document.getElementById("record-status").textContent !== "");
      assert.match(await status.textContent(), /^The performance in the link cannot be played: /, what);
      assert.match(await status.textContent(), line, what);
      await onPhase(opened, "playing");  // the link's run, as without the performance
      assert.deepEqual(problems, [], what);
      await opened.close();
    }
  });

  test("past 10,000 changes or 30 minutes the recording stops with a line, and what was kept is saved", async () => {
    const { page } = await openPage(fixture.browser, fixture.server.url);
    await page.evaluate(() => window.pelnoroPage.modulePromise);
    for (const [what, steps] of [["changes", { count: 10001, every: 4800 }], ["minutes", { count: 3, every: 43200001 }]]) {
      await page.getByRole("button", { name: "Record" }).click();
      const got = await page.evaluate(async ({ count, every }) => {
        const r = window.pelnoroPage.recorder;
        const texts = ["1", "-1.1", "1", "1", "1", "6", "12", "9.42477", "0"];
        r.note(1000, { kind: "play", texts, fromTone: null, skip: 0, voice: "ideal", loop: true });
        for (let k = 1; k < count; ++k) r.note(1000 + k * every, { kind: "loop", loop: k % 2 === 0 });
        const performance = r.performance();
        return { on: r.on, pressed: document.getElementById("record").getAttribute("aria-pressed"),
                 line: document.getElementById("record-status").textContent, count: performance.changes.length,
                 end: performance.endSamples, link: (await r.link()).length };
      }, steps);
      assert.equal(got.on, false, what);
      assert.equal(got.pressed, "false", what);
      assert.match(got.line, /^The recording stopped at its limit \(10000 changes or 30 minutes\); what was kept can be saved\.$/, what);
      if (what === "changes") assert.equal(got.count, 10000);
      else assert.deepEqual([got.count, got.end], [2, 30 * 60 * 48000]);
      assert.ok(got.link > 0, what);
    }
    await page.close();
  });

  test("recording adds no task over 50 ms while a run plays", async () => {
    const { page } = await openPage(fixture.browser, `${fixture.server.url}${address(kShort)}`);
    await page.keyboard.press("Shift");
    await onPhase(page, "playing");
    await page.evaluate(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration)))
        .observe({ type: "longtask" });
    });
    await page.getByRole("button", { name: "Record" }).click();
    for (const text of ["7", "8", "9"]) {
      await page.locator('#arguments input[name="x2"]').fill(text);
      await audioMs(page, 400);
    }
    await page.getByRole("button", { name: "Loop" }).click();
    await audioMs(page, 300);
    await page.getByRole("button", { name: "Record" }).click();
    assert.ok(await changeCount(page) >= 4);
    assert.deepEqual(await page.evaluate(() => window.longTasks.filter((ms) => ms > 50)), []);
    await page.close();
  });
});
