// Lighthouse on the served page, with its desktop and mobile settings, and
// on a shared link (with and without a view of the map) on a phone: the
// scores the page must keep, and its first paint on a phone.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import * as chromeLauncher from "chrome-launcher";
import lighthouse, { desktopConfig } from "lighthouse";
import { chromiumPath, servePage } from "./support.mjs";

const kLeastScores = { performance: 0.98, accessibility: 1, "best-practices": 1, seo: 1 };
const kMobileFirstPaintMs = 1200;
const kRuns = 3;
const kTimings = ["first-contentful-paint", "largest-contentful-paint", "total-blocking-time", "speed-index"];
// A link's run and its map start at its load; the main thread stays free.
const kMostBlockingMs = 50;
const kLink = "?args=1,-1.1,1,1,1,6,100,9.42477,0";
// Each case: its name, the address's query, the settings (the default:
// mobile) and whether its blocking time counts.
const kCases = [
  ["desktop", "", desktopConfig, false],
  ["mobile", "", undefined, false],
  ["mobile, a shared link", kLink, undefined, true],
  ["mobile, a shared link with a view of the map", `${kLink}&map=a,c,-1,1,-1.5,1.5`, undefined, true],
];

describe("lighthouse on the served page", () => {
  let server = null;
  let chrome = null;
  before(async () => {
    server = await servePage();
    chrome = await chromeLauncher.launch({
      chromePath: chromiumPath(),
      // Root may run chromium only without its sandbox.
      chromeFlags: ["--headless=new", "--disable-gpu", ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
    });
  });
  after(async () => {
    await chrome?.kill();
    server?.close();
  });

  // One run of lighthouse: the categories' scores, the timings, and the
  // audits short of full marks.
  async function audit(query, config) {
    const result = await lighthouse(server.url + query, {
      port: chrome.port,
      output: "json",
      logLevel: "error",
      onlyCategories: Object.keys(kLeastScores),
    }, config);
    const { categories, audits } = result.lhr;
    return {
      scores: Object.fromEntries(Object.keys(kLeastScores).map((name) => [name, categories[name].score])),
      timings: Object.fromEntries(kTimings.map((id) => [id, Math.round(audits[id].numericValue)])),
      short: Object.values(categories).flatMap((category) => category.auditRefs).map((ref) => audits[ref.id])
        .filter((one) => one.score !== null && one.score < 1 && one.scoreDisplayMode !== "informative")
        .map((one) => `${one.id} (${one.score})`),
    };
  }

  for (const [preset, query, config, blocking] of kCases) {
    test(`${preset}: every category at its target`, async () => {
      const runs = [];
      for (let k = 0; k < kRuns; ++k) {
        const run = await audit(query, config);
        console.log(`${preset}: ${JSON.stringify(run.scores)}; ${JSON.stringify(run.timings)} ms`);
        runs.push(run);
      }
      // Performance is timed, so it varies from run to run: its median
      // counts. The other categories hold in every run.
      const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
      const short = [...new Set(runs.flatMap((run) => run.short))].join(", ");
      for (const [name, least] of Object.entries(kLeastScores)) {
        const score = name === "performance" ? median(runs.map((run) => run.scores[name]))
                                             : Math.min(...runs.map((run) => run.scores[name]));
        assert.ok(score >= least, `${name} ${score} < ${least}; audits short of full marks: ${short}`);
      }
      if (config === undefined) {
        const firstPaintMs = median(runs.map((run) => run.timings["first-contentful-paint"]));
        assert.ok(firstPaintMs <= kMobileFirstPaintMs, `first contentful paint ${firstPaintMs} ms`);
      }
      if (blocking) {
        const blockingMs = median(runs.map((run) => run.timings["total-blocking-time"]));
        assert.ok(blockingMs <= kMostBlockingMs, `total blocking time ${blockingMs} ms`);
      }
    });
  }
});
