// The page's WebAssembly core against the native build, on the same quiet
// runs: the default map view's pixels with the banner example's other
// arguments, at three n, one after another on one core each (chromium's main
// thread; bench_quiet_runs). Both hash the runs' classes, which must agree.
//   node bench/web_arith.mjs [BENCH_QUIET_RUNS]   (after scripts/web.sh --build,
//   npm ci --prefix tests/web and a build with -DPELNORO_BUILD_BENCH=ON; the
//   native program defaults to build/release/bench/bench_quiet_runs)
import { spawnSync } from "node:child_process";
import path from "node:path";
import { kExample, launchBrowser, openPage, servePage } from "../tests/web/support.mjs";

const native = path.resolve(process.argv[2] ?? "build/release/bench/bench_quiet_runs");
// n and the pixels across the view for it: each round a quarter of a second
// to a second and a half of runs, long enough to time (how many of them end
// early at a repeat depends on which pixels a grid picks).
const kCases = [[100, 256], [1000, 128], [10000, 64]];
const kRepeats = 9;
const kTarget = 0.8;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await servePage();
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, server.url);
  // The page's own map computes in every core but one at load: the rounds
  // start once it is complete, so that they run on a quiet machine.
  await page.waitForFunction(() => window.pelnoroPage.map.timing?.completeMs != null, null, { timeout: 300000 });
  console.log("| n | runs | native, ms a run | WebAssembly, ms a run | WebAssembly's speed / native's | target |");
  console.log("|---|---|---|---|---|---|");
  for (const [n, across] of kCases) {
    const texts = kExample.map((text, k) => (k === 6 ? String(n) : text));
    const tails = await page.evaluate(([texts, across]) => {
      const views = window.pelnoroPage.map.views;
      const { view, text } = views.fromText("");
      const { columns, rows } = views.pixelTexts(text);
      const step = PelnoroMapView.kSize / across;
      const tails = [];
      for (let j = 0; j < across; ++j) {
        for (let i = 0; i < across; ++i) {
          tails.push(PelnoroMapView.pixelTexts(view, texts, columns, rows, i * step, j * step).join(" "));
        }
      }
      return tails;
    }, [texts, across]);
    const input = tails.join("\n") + "\n";
    await page.evaluate((tails) => {
      const encoder = new TextEncoder();
      window.benchRuns = {
        runner: new PelnoroCore.QuietRunner(window.pelnoroPage.map.module),
        encoded: tails.map((tail) => encoder.encode(tail)),
      };
    }, tails);
    // Native and WebAssembly rounds take turns, so that a busy spell of the
    // machine falls on both alike.
    const nativeMs = [];
    const wasm = { times: [], hash: 0 };
    let nativeHash = null;
    for (let k = 0; k < kRepeats; ++k) {
      const run = spawnSync(native, [], { input, encoding: "utf8" });
      if (run.status !== 0) throw new Error(`${native} failed: ${run.stderr}`);
      const [ms, hash] = run.stdout.trim().split(" ");
      nativeMs.push(Number(ms));
      nativeHash = Number(hash);
      const round = await page.evaluate(() => {
        const { runner, encoded } = window.benchRuns;
        let hash = 0;
        const started = performance.now();
        for (const tail of encoded) hash = (Math.imul(hash, 31) + runner.run(tail)) >>> 0;
        return { ms: performance.now() - started, hash };
      });
      wasm.times.push(round.ms);
      wasm.hash = round.hash;
    }
    if (wasm.hash !== nativeHash) throw new Error(`n = ${n}: the runs' classes differ (hash ${wasm.hash}, native ${nativeHash})`);
    const perNative = median(nativeMs) / tails.length;
    const perWasm = median(wasm.times) / tails.length;
    console.log(`| ${n} | ${tails.length} | ${perNative.toFixed(4)} | ${perWasm.toFixed(4)} | ${(perNative / perWasm).toFixed(2)} | ≥ ${kTarget} |`);
  }
  console.log(`\nmedians of ${kRepeats} rounds each; the same runs, classes equal.`);
} finally {
  await browser.close();
  server.close();
}
