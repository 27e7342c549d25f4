// The instrument's figures: for presses of Random and Mutate (each plays its
// run and starts a new map), the longest main-thread task a press leads to
// and the core's own time; and how soon a live edit is heard: from the end
// of the fields' pause to the worklet's switch to the new run.
//   node bench/web_explore.mjs [PRESSES]   (after scripts/web.sh --build and
//   npm ci --prefix tests/web)
import { launchBrowser, openPage, servePage } from "../tests/web/support.mjs";

const kPresses = Number(process.argv[2] ?? 100);
const kPreviewDelayMs = 250;  // web/app.js: the fields' pause

const server = await servePage();
const browser = await launchBrowser();
try {
  const { page, problems } = await openPage(browser, server.url);
  await page.evaluate(() => window.pelnoroPage.map.ready);
  await page.waitForFunction(() => window.pelnoroPage.map.timing?.completeMs != null, null, { timeout: 60000 });
  const presses = await page.evaluate(async (count) => {
    // The gaps between turns of a message loop: no task can hide in them.
    const gaps = [];
    const channel = new MessageChannel();
    let last = performance.now();
    let watching = true;
    channel.port1.onmessage = () => {
      const now = performance.now();
      gaps.push([last, now - last]);
      last = now;
      if (watching) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
    const out = {};
    for (const id of ["random", "mutate"]) {
      const rows = [];
      for (let k = 0; k < count; ++k) {
        const clickedMs = performance.now();
        document.getElementById(id).click();
        await new Promise((resume) => setTimeout(resume, 150));
        const press = window.pelnoroPage.explore.lastPress;
        const longest = gaps.filter(([at]) => at >= clickedMs - 1).reduce((most, [, gap]) => Math.max(most, gap), 0);
        rows.push({ longest, core: press.drawMs, draws: press.draws });
      }
      out[id] = rows;
    }
    watching = false;
    return out;
  }, kPresses);
  const stats = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))].toFixed(1);
    return `median ${at(0.5)}, 95th ${at(0.95)}, most ${at(1)}`;
  };
  for (const [id, rows] of Object.entries(presses)) {
    console.log(`${id}: ${rows.length} presses; longest main-thread task ms: ${stats(rows.map((r) => r.longest))}; ` +
                `core ms: ${stats(rows.map((r) => r.core))}; draws: ${stats(rows.map((r) => r.draws))}`);
  }
  // Live edits: the example plays; c changes every 600 ms.
  await page.goto(server.url);
  await page.evaluate(() => window.pelnoroPage.modulePromise);
  await page.getByRole("button", { name: "Play", exact: true }).click();
  await page.waitForSelector("body[data-phase=playing]");
  const latencies = [];
  for (const [k, text] of ["0.9", "0.95", "1.05", "0.8", "1", "0.85", "0.97", "1.02"].entries()) {
    const typedMs = await page.evaluate(([value]) => {
      const field = document.querySelector("input[name=c]");
      field.value = value;
      field.dispatchEvent(new Event("input", { bubbles: true }));
      return performance.now();
    }, [text]);
    await page.waitForFunction((n) => window.pelnoroPage.current().seams.length > n, k, { timeout: 5000 });
    const seenMs = await page.evaluate(() => performance.now());
    latencies.push(seenMs - typedMs - kPreviewDelayMs);
    await page.waitForTimeout(600);
  }
  console.log(`live edit, from the pause's end to the switch message back on the page, ms: ${stats(latencies)} ` +
              "(an upper bound: it includes the polling)");
  if (problems.length > 0) console.log(`problems: ${problems.join("; ")}`);
} finally {
  await browser.close();
}
server.close();
