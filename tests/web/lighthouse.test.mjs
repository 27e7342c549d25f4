// Lighthouse on the served page, with its desktop and mobile settings: the
// scores the page must keep, and its first paint on a phone.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import * as chromeLauncher from "chrome-launcher";
import lighthouse, { desktopConfig } from "lighthouse";
import { chromiumPath, servePage } from "./support.mjs";

const kLeastScores = { performance: 0.98, accessibility: 1, "best-practices": 1, seo: 1 };
const kMobileFirstPaintMs = 1200;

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

  for (const [preset, config] of [["desktop", desktopConfig], ["mobile", undefined]]) {
    test(`${preset}: every category at its target`, async () => {
      const result = await lighthouse(server.url, {
        port: chrome.port,
        output: "json",
        logLevel: "error",
        onlyCategories: Object.keys(kLeastScores),
      }, config);
      const { categories, audits } = result.lhr;
      const scores = Object.fromEntries(Object.keys(kLeastScores).map((name) => [name, categories[name].score]));
      const firstPaintMs = audits["first-contentful-paint"].numericValue;
      console.log(`${preset}: ${JSON.stringify(scores)}, first contentful paint ${Math.round(firstPaintMs)} ms`);
      const failing = Object.values(categories).flatMap((category) => category.auditRefs)
        .map((ref) => audits[ref.id])
        .filter((audit) => audit.score !== null && audit.score < 1 && audit.scoreDisplayMode !== "informative")
        .map((audit) => `${audit.id} (${audit.score})`);
      for (const [name, least] of Object.entries(kLeastScores)) {
        assert.ok(scores[name] >= least, `${name} ${scores[name]} < ${least}; audits short of full marks: ${failing.join(", ")}`);
      }
      if (preset === "mobile") assert.ok(firstPaintMs <= kMobileFirstPaintMs, `first contentful paint ${firstPaintMs} ms`);
    });
  }
});
