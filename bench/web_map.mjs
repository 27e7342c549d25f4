// The map's figures: for the default view with the banner example's other
// arguments (n = 100), the time from the page's load to the first coarse
// picture and to the whole 256 x 256 one, and the longest main-thread task
// while it computes; against the same 65536 runs one after another on the
// main thread (one core).
//   node bench/web_map.mjs [LOADS]   (after scripts/web.sh --build and
//   npm ci --prefix tests/web)
import { launchBrowser, openPage, servePage } from "../tests/web/support.mjs";

const kLoads = Number(process.argv[2] ?? 7);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const longest = (values) => values.reduce((most, value) => Math.max(most, value), 0);
const range = (values) => `${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}`;

// Before the page's own scripts: every main-thread task of 50 ms or more,
// and the gaps between turns of a message loop (from when each began), which
// no task can hide in.
function watchMainThread() {
  window.benchLongTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.benchLongTasks.push(entry.startTime);
  }).observe({ type: "longtask", buffered: true });
  window.benchGaps = [];
  const channel = new MessageChannel();
  let last = performance.now();
  channel.port1.onmessage = () => {
    const now = performance.now();
    window.benchGaps.push([last, now - last]);
    last = now;
    if (now < 60000) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
}

const server = await servePage();
const browser = await launchBrowser();
try {
  const loads = [];
  for (let k = 0; k < kLoads; ++k) {
    const context = await browser.newContext();
    await context.addInitScript(watchMainThread);
    const { page, problems } = await openPage(context, server.url);
    await page.waitForFunction(() => window.pelnoroPage.map.timing?.completeMs != null, null, { timeout: 60000 });
    loads.push(await page.evaluate(() => {
      const { startedMs, firstPictureMs, completeMs } = window.pelnoroPage.map.timing;
      const loadedMs = performance.getEntriesByType("navigation")[0].loadEventEnd;
      const longest = (values) => values.reduce((most, value) => Math.max(most, value), 0);
      const during = window.benchGaps.filter(([at]) => at >= startedMs && at <= completeMs).map(([, gap]) => gap);
      return {
        first: firstPictureMs - loadedMs, complete: completeMs - loadedMs, compute: completeMs - startedMs,
        longestGap: longest(during), longTasks: window.benchLongTasks.length,
        longTasksDuring: window.benchLongTasks.filter((at) => at >= startedMs && at <= completeMs).length,
        workers: window.pelnoroPage.map.pool.workers.length,
      };
    }));
    // A changed field once the page has loaded: a new picture, of which the
    // main thread does only the drawing.
    await page.fill("#arguments input[name=x2]", "6.0");
    await page.waitForFunction(() => window.pelnoroPage.map.timing.completeMs != null, null, { timeout: 60000 });
    Object.assign(loads[k], await page.evaluate(() => {
      const { startedMs, firstPictureMs, completeMs } = window.pelnoroPage.map.timing;
      const longest = (values) => values.reduce((most, value) => Math.max(most, value), 0);
      const during = window.benchGaps.filter(([at]) => at >= startedMs && at <= completeMs).map(([, gap]) => gap);
      return { againFirst: firstPictureMs - startedMs, againCompute: completeMs - startedMs, againGap: longest(during) };
    }));
    if (problems.length) throw new Error(problems.join("\n"));
    await context.close();
  }

  // The same runs on the main thread, one after another.
  const { page } = await openPage(browser, server.url);
  await page.waitForFunction(() => window.pelnoroPage.map.timing?.completeMs != null, null, { timeout: 60000 });
  const serial = await page.evaluate(() => {
    const map = window.pelnoroPage.map;
    const runner = new PelnoroCore.QuietRunner(map.module);
    const started = performance.now();
    let same = 0;
    for (let j = 0; j < 256; ++j) {
      for (let i = 0; i < 256; ++i) same += runner.run(map.pixelTexts({ i, j })) === map.words[j * 256 + i];
    }
    return { ms: performance.now() - started, same };
  });
  if (serial.same !== 65536) throw new Error(`the serial runs differ from the map's in ${65536 - serial.same} pixels`);

  const pick = (key) => loads.map((load) => load[key]);
  console.log("| measure (default view, banner example, n = 100; " +
              `${loads[0].workers} workers, ${kLoads} page loads) | median (range) | target |`);
  console.log("|---|---|---|");
  console.log(`| page loaded to the first coarse picture (16 × 16) | ${median(pick("first")).toFixed(0)} ms (${range(pick("first"))}) | ≤ 100 ms |`);
  console.log(`| page loaded to the complete 256 × 256 picture | ${median(pick("complete")).toFixed(0)} ms (${range(pick("complete"))}) | ≤ 1000 ms |`);
  console.log(`| picture started to complete | ${median(pick("compute")).toFixed(0)} ms (${range(pick("compute"))}) | |`);
  console.log(`| longest main-thread task begun while it computes, during the page's load (a message loop's longest gap) | ${median(pick("longestGap")).toFixed(1)} ms (${range(pick("longestGap"))}) | ≤ 50 ms |`);
  console.log(`| main-thread tasks of 50 ms or more (long-task entries) begun while it computes; from the page's start on | ${Math.max(...pick("longTasksDuring"))}; ${Math.max(...pick("longTasks"))} (the page's scripts, before the map starts) | 0 |`);
  console.log(`| a field changed after the load: picture started to the first coarse one | ${median(pick("againFirst")).toFixed(0)} ms (${range(pick("againFirst"))}) | |`);
  console.log(`| a field changed after the load: picture started to complete | ${median(pick("againCompute")).toFixed(0)} ms (${range(pick("againCompute"))}) | ≤ 1000 ms |`);
  console.log(`| a field changed after the load: longest main-thread task while it computes | ${median(pick("againGap")).toFixed(1)} ms (${range(pick("againGap"))}) | ≤ 50 ms |`);
  console.log(`| the same 65536 runs one after another on the main thread | ${serial.ms.toFixed(0)} ms (${(serial.ms * 1000 / 65536).toFixed(1)} µs a run) | |`);
} finally {
  await browser.close();
  server.close();
}
