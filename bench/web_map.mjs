// The map's figures: for the default view with the banner example's other
// arguments, at n = 100, 1000 and 10000, the time from a picture's start to
// its first coarse picture and to the whole 256 x 256 one, and the longest
// main-thread task while it computes; beside the figures measured on the
// page as it was before the map used every core (kBefore).
//   node bench/web_map.mjs [LOADS] [PAGE_DIR]   (after scripts/web.sh --build
//   and npm ci --prefix tests/web; PAGE_DIR defaults to build/web)
import { launchBrowser, openPage, servePage } from "../tests/web/support.mjs";
import path from "node:path";

const kLoads = Number(process.argv[2] ?? 3);
const kPageDir = process.argv[3] ? path.resolve(process.argv[3]) : undefined;
const kCounts = [100, 1000, 10000];
const argsOf = (n) => ["1", "-1.1", "1", "1", "1", "6", String(n), "9.42477", "0"];
// This benchmark on the page before (4 workers, the core as it was), on the
// 15-core machine the targets are set for, medians of 3 loads: first coarse
// picture, whole map, in ms; at the page's load and after a field changed.
const kBefore = {
  100: { atLoad: [37, 444], again: [9, 388] },
  1000: { atLoad: [77, 3267], again: [69, 2975] },
  10000: { atLoad: [450, 29763], again: [434, 33413] },
};
const kTargets = { 100: ["", "≤ 150"], 1000: ["≤ 100", "≤ 500"], 10000: ["≤ 500", "≤ 4000"] };
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}`;

// Before the page's own scripts: the gaps between turns of a message loop
// (from when each began), which no task can hide in.
function watchMainThread() {
  window.benchGaps = [];
  const channel = new MessageChannel();
  let last = performance.now();
  channel.port1.onmessage = () => {
    const now = performance.now();
    window.benchGaps.push([last, now - last]);
    last = now;
    if (now < 600000) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
}

// The last picture's figures, once it is complete.
async function picture(page) {
  await page.waitForFunction(() => window.pelnoroPage.map.timing?.completeMs != null, null, { timeout: 300000 });
  return page.evaluate(() => {
    const { startedMs, firstPictureMs, completeMs } = window.pelnoroPage.map.timing;
    const during = window.benchGaps.filter(([at]) => at >= startedMs && at <= completeMs).map(([, gap]) => gap);
    return {
      first: firstPictureMs - startedMs,
      whole: completeMs - startedMs,
      gap: during.reduce((most, gap) => Math.max(most, gap), 0),
      workers: window.pelnoroPage.map.pool.workers.length,
    };
  });
}

const server = await servePage(kPageDir);
const browser = await launchBrowser();
try {
  const rows = [];
  let workers = 0;
  for (const n of kCounts) {
    const loads = [];
    for (let k = 0; k < kLoads; ++k) {
      // At this width the desk layout shows the map at 256 px: a run a pixel.
      const context = await browser.newContext({ viewport: { width: 1152, height: 800 } });
      await context.addInitScript(watchMainThread);
      const { page, problems } = await openPage(context, `${server.url}?args=${argsOf(n).join(",")}`);
      const atLoad = await picture(page);
      // A changed field once the page has loaded: its workers are running.
      await page.fill("#arguments input[name=x2]", "6.0");
      const again = await picture(page);
      if (problems.length) throw new Error(problems.join("\n"));
      workers = again.workers;
      loads.push({ atLoad, again });
      await context.close();
    }
    rows.push({ n, loads });
  }
  const pick = (loads, when, key) => loads.map((load) => load[when][key]);
  console.log(`| n | when | first coarse picture, ms | whole map, ms | longest main-thread task while it computes, ms | before: first, whole | target: first, whole |`);
  console.log("|---|---|---|---|---|---|---|");
  for (const { n, loads } of rows) {
    for (const when of ["atLoad", "again"]) {
      const first = pick(loads, when, "first");
      const whole = pick(loads, when, "whole");
      const gap = pick(loads, when, "gap");
      const before = kBefore[n][when].join(", ");
      const target = when === "again" ? kTargets[n].join(", ") : "";
      console.log(`| ${n} | ${when === "atLoad" ? "page's load" : "field changed"} | ${median(first).toFixed(0)} (${range(first)}) | ` +
                  `${median(whole).toFixed(0)} (${range(whole)}) | ${median(gap).toFixed(1)} (${range(gap)}) | ${before} | ${target} |`);
    }
  }
  console.log(`\n256 × 256 runs, default view, banner example's other arguments; ${workers} workers; median (range) of ${kLoads} loads.`);
} finally {
  await browser.close();
  server.close();
}
