// A recording's figures at its limits: a performance of 10,000 changes over
// 30 minutes (runs of 50 argument sets, live edits, loops and stops): its
// link's length, the page's time to write and to read the link, and the
// worker's time to make its WAV and MIDI files, with the longest main-thread
// task meanwhile.
//   node bench/web_record.mjs   (after scripts/web.sh --build and
//   npm ci --prefix tests/web)
import { launchBrowser, openPage, servePage } from "../tests/web/support.mjs";

const kChanges = 10000;
const kSamples = 30 * 60 * 48000;

const server = await servePage();
const browser = await launchBrowser();
try {
  const { page, problems } = await openPage(browser, server.url);
  await page.evaluate(() => window.pelnoroPage.modulePromise);
  const figures = await page.evaluate(async ({ count, samples }) => {
    let state = 7;
    const next = (n) => (state = (state * 1103515245 + 12345) % 2147483648) % n;
    const sets = Array.from({ length: 50 }, () => [`-1.${next(1000)}`, `1.${next(1000)}`, `0.${next(1000)}`, "1", "2",
                                                  `${next(9) + 1}`, String(30 + next(270)), `${next(15) + 3}.${next(100)}`, String(next(2))]);
    const kinds = ["play", "edit", "follow", "random", "mutate", "loop", "gallery", "stop"];
    const changes = [];
    for (let k = 0; k < count; ++k) {
      const kind = kinds[next(kinds.length)];
      const change = { kind, at: Math.floor((k * samples) / count), loop: next(3) === 0 };
      if (!["stop", "loop"].includes(kind)) {
        Object.assign(change, { texts: sets[next(sets.length)], fromTone: next(2) === 0 ? null : next(30), skip: 0, voice: "ideal" });
      }
      changes.push(change);
    }
    const performance = { changes, endSamples: samples };
    const gaps = [];
    const channel = new MessageChannel();
    let last = window.performance.now();
    let watching = true;
    channel.port1.onmessage = () => {
      const now = window.performance.now();
      gaps.push(now - last);
      last = now;
      if (watching) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
    const r = window.pelnoroPage.recorder;
    r.kept = performance;
    const timed = async (action) => {
      const start = window.performance.now();
      const result = await action();
      return [window.performance.now() - start, result];
    };
    const [linkMs, link] = await timed(() => r.link());
    const text = link.split("#perf=")[1];
    const module = await window.pelnoroPage.modulePromise;
    const [decodeMs, decoded] = await timed(() => new PelnoroCore.PerformanceCore(module).decode(text));
    gaps.length = 0;
    const [wavMs, wav] = await timed(() => r.wav(() => {}));
    const [midiMs, midi] = await timed(() => r.midi());
    watching = false;
    return { linkChars: link.length, linkMs, decodeMs, same: decoded.performance.changes.length === count,
             wavMs, wavBytes: wav.blob.size, midiMs, midiBytes: midi.blob.size, longestGapMs: gaps.reduce((most, gap) => Math.max(most, gap), 0) };
  }, { count: kChanges, samples: kSamples });
  console.log(`| ${kChanges} changes, 30 min | link | write | read | WAV | MIDI | longest main-thread task while the files are made |`);
  console.log("| --- | --- | --- | --- | --- | --- | --- |");
  console.log(`| | ${figures.linkChars} characters | ${figures.linkMs.toFixed(0)} ms | ${figures.decodeMs.toFixed(0)} ms | ` +
              `${(figures.wavMs / 1000).toFixed(1)} s (${(figures.wavBytes / 1e6).toFixed(0)} MB) | ${figures.midiMs.toFixed(0)} ms ` +
              `(${(figures.midiBytes / 1e3).toFixed(0)} kB) | ${figures.longestGapMs.toFixed(0)} ms |`);
  if (!figures.same) throw new Error("the link did not give the performance back");
  if (problems.length) throw new Error(problems.join("\n"));
} finally {
  await browser.close();
  server.close();
}
