// The browser page's figures: WebAssembly render speed against the native
// render of the same run, the start from a run's last tone, click on Play to
// the first samples handed to Web Audio, and the page's memory while a
// 25-minute run plays.
//   node bench/web.mjs [NATIVE_BINARY]   (after scripts/web.sh --build and
//   npm ci --prefix tests/web; the native binary defaults to build/release)
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import path from "node:path";
import { kExample, launchBrowser, openPage, servePage } from "../tests/web/support.mjs";

const native = process.argv[2] ?? path.resolve("build/release/pelnoro");
const kLong = ["1", "-1.1", "1", "1", "1", "6", "10000", "9.42477", "0"];
const kRepeats = 5;
const kClicks = 15;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)}`;

function nativeRenderSeconds() {
  const dir = mkdtempSync("/dev/shm/pelnoro-bench-");
  try {
    const times = [];
    for (let k = 0; k < kRepeats; ++k) {
      const start = process.hrtime.bigint();
      const run = spawnSync(native, kLong, { env: { ...process.env, PELNORO_AUDIO: `file:${dir}/long.wav` } });
      if (run.status !== 0) throw new Error(`native render failed: ${run.stderr}`);
      times.push(Number(process.hrtime.bigint() - start) / 1e9);
    }
    return times;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const server = await servePage();
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, server.url);

  // Render speed: the samples alone, and the whole WAV as the download makes it.
  const wasm = await page.evaluate(async ([texts, repeats]) => {
    const module = await window.pelnoroPage.modulePromise;
    const render = [];
    const wav = [];
    let samples = 0;
    for (let k = 0; k < repeats; ++k) {
      const run = PelnoroCore.run(module, texts);
      let start = performance.now();
      const renderer = new PelnoroCore.Renderer(module, run.changes, run.endMs, 48000);
      samples = 0;
      for (let block; (block = renderer.next()).length > 0; ) samples += block.length;
      render.push((performance.now() - start) / 1000);
      start = performance.now();
      const blob = await PelnoroWav.render(module, run);
      wav.push((performance.now() - start) / 1000);
      if (blob.size !== 44 + 2 * samples) throw new Error("short WAV");
    }
    // Playing from the last tone: the samples before it passed over.
    const skip = [];
    const run = PelnoroCore.run(module, texts);
    const lastMs = run.tones[run.tones.length - 1].startMs;
    for (let k = 0; k < repeats; ++k) {
      const start = performance.now();
      const renderer = new PelnoroCore.Renderer(module, run.changes, run.endMs, 48000, lastMs);
      renderer.next(128);
      skip.push((performance.now() - start) / 1000);
    }
    return { render, wav, samples, skip, lastMs };
  }, [kLong, kRepeats]);
  const nativeTimes = nativeRenderSeconds();
  const audioS = wasm.samples / 48000;

  // Click on Play to the first samples handed to the audio graph.
  await page.evaluate(async () => {
    const ready = await window.pelnoroPage.modulePromise;
    return ready && true;
  });
  const latencies = [];
  const fields = await page.$$("#arguments input");
  for (let k = 0; k < kExample.length; ++k) await fields[k].fill(kExample[k]);
  for (let k = 0; k < kClicks; ++k) {
    await page.click("#play");
    await page.waitForFunction(() => window.pelnoroPage.current()?.firstSampleMs != null);
    latencies.push(await page.evaluate(() => window.pelnoroPage.current().firstSampleMs));
    await page.click("#stop");
    await page.waitForSelector("body[data-phase=done]");
  }

  // Memory while the 25-minute run plays.
  for (let k = 0; k < kLong.length; ++k) await fields[k].fill(kLong[k]);
  await page.click("#play");
  await page.waitForSelector("body[data-phase=playing]");
  await page.waitForTimeout(5000);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("Performance.enable");
  const metrics = Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const worklet = await page.evaluate(() => window.pelnoroPage.current().workletMemoryBytes ?? 0);
  await page.click("#stop");

  const mb = (bytes) => (bytes / 1048576).toFixed(1);
  console.log("| measure | result |");
  console.log("|---|---|");
  console.log(`| render, ${kLong.join(" ")} (${audioS.toFixed(0)} s of sound), WebAssembly in chromium | median ${median(wasm.render).toFixed(3)} s (${range(wasm.render)}), ${(audioS / median(wasm.render)).toFixed(0)}× real time |`);
  console.log(`| the same as the page's WAV (render, 16-bit, Blob) | median ${median(wasm.wav).toFixed(3)} s (${range(wasm.wav)}) |`);
  console.log(`| from the last tone (at ${(wasm.lastMs / 60000).toFixed(1)} min): skip to it and render 128 samples | median ${median(wasm.skip).toFixed(3)} s (${range(wasm.skip)}), ${(median(wasm.render) / median(wasm.skip)).toFixed(1)}× faster than rendering up to there |`);
  console.log(`| native render to a WAV in /dev/shm | median ${median(nativeTimes).toFixed(3)} s (${range(nativeTimes)}) |`);
  console.log(`| ratio WebAssembly render / native render | ${(median(wasm.render) / median(nativeTimes)).toFixed(2)} (WAV: ${(median(wasm.wav) / median(nativeTimes)).toFixed(2)}) |`);
  console.log(`| click on Play to the first samples handed to Web Audio (${kClicks} clicks) | median ${median(latencies).toFixed(1)} ms (${range(latencies)}) |`);
  console.log(`| page memory while n = 10000 plays: JS heap used / total | ${mb(metrics.JSHeapUsedSize)} / ${mb(metrics.JSHeapTotalSize)} MB |`);
  console.log(`| WebAssembly memory of the worklet's instance | ${mb(worklet)} MB |`);
  console.log(`| heap total + WebAssembly | ${mb(metrics.JSHeapTotalSize + worklet)} MB |`);
} finally {
  await browser.close();
  server.close();
}
