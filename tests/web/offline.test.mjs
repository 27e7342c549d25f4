// The page kept by its service worker: it opens and plays with the network
// gone, and a new build of it replaces the old one's cache.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { cpSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { launchBrowser, pageDir, scratchDir, servePage, visit } from "./support.mjs";

const kShort = ["1", "-1.1", "1", "1", "1", "6", "3", "9.42477", "0"];  // four tones, 600 ms
const address = (texts) => `?args=${texts.map(encodeURIComponent).join(",")}`;
const kWebSources = fileURLToPath(new URL("../../web", import.meta.url));
// What the page's build takes besides its sources (src/web/CMakeLists.txt).
const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const kFontLicence = "/usr/share/doc/fonts-dejavu-core/copyright";
const kLayout = fileURLToPath(new URL("../../src/web/layout.h", import.meta.url));
const kGallery = fileURLToPath(new URL("../../src/app/gallery.tsv", import.meta.url));

// Builds the page from sources into out, with the WebAssembly of the page
// under test.
function buildPage(sources, out) {
  const run = spawnSync("/usr/bin/python3", [path.join(sources, "build_page.py"), "--wasm", path.join(pageDir, "pelnoro.wasm"),
    "--font", kFont, "--font-licence", kFontLicence, "--layout", kLayout, "--gallery", kGallery, "--out", out],
    { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
}

// The build's name, as its service worker has it.
function buildName(dir) {
  return `pelnoro-${readFileSync(path.join(dir, "sw.js"), "utf8").match(/const kBuild = "([0-9a-f]+)"/)[1]}`;
}

async function controlled(page) {
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
}

async function done(page) {
  await page.waitForSelector("body[data-phase=done]", { timeout: 30000 });
  return page.evaluate(() => ({
    code: document.getElementById("exit-code").dataset.code,
    played: window.pelnoroPage.current().playedSamples,
    length: window.pelnoroPage.current().run.endMs * 48,
  }));
}

describe("the page offline", () => {
  let scratch = null;
  let served = null;
  let server = null;
  let browser = null;
  before(async () => {
    scratch = scratchDir();
    served = path.join(scratch.dir, "page");
    buildPage(kWebSources, served);
    server = await servePage(served);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    server?.close();
    scratch?.remove();
  });

  test("after one visit it opens and plays with the network gone, every file from its cache", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await visit(page, server.url + address(kShort));
    await controlled(page);
    await done(page);
    // Installable: a manifest without faults, its icons, a worker that
    // serves the page (a private window, as the test's is, installs nothing).
    const cdp = await context.newCDPSession(page);
    assert.deepEqual((await cdp.send("Page.getAppManifest")).errors, []);
    const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
    assert.deepEqual(installabilityErrors.filter((error) => error.errorId !== "in-incognito"), []);
    const cached = await page.evaluate(async () => {
      const names = await caches.keys();
      const files = await Promise.all(names.map(async (name) => (await (await caches.open(name)).keys()).length));
      return { names, files };
    });
    const listed = JSON.parse(readFileSync(path.join(served, "sw.js"), "utf8").match(/const kFiles = (\[.*\]);/)[1]);
    assert.deepEqual(cached, { names: [buildName(served)], files: [listed.length + 1] });

    await context.setOffline(true);
    await page.reload();
    await page.keyboard.press("Shift");
    assert.deepEqual(await done(page), { code: "0", played: 600 * 48, length: 600 * 48 });
    // The map's workers come from the cached page too.
    await page.waitForFunction(() => window.pelnoroPage.map.timing?.completeMs != null);
    // Another run than the one first visited.
    const other = await context.newPage();
    await visit(other, server.url + address(kShort.map((text, k) => (k === 6 ? "5" : text))));
    const end = await done(other);
    assert.deepEqual(end, { code: "0", played: end.length, length: 900 * 48 });
    await context.close();
  });

  test("a new build replaces the old cache, at once while nothing has played, else when asked", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await visit(page, server.url);
    await controlled(page);
    const first = buildName(served);
    const styleHas = (marker) => page.waitForFunction((text) => document.querySelector("style").textContent.includes(text), marker);
    const cacheIs = (name) => page.waitForFunction(async (wanted) => {
      const names = await caches.keys();
      return names.length === 1 && names[0] === wanted;
    }, name);
    await cacheIs(first);

    // Nothing played: the page reloads into the new build by itself.
    const sources = path.join(scratch.dir, "sources");
    cpSync(kWebSources, sources, { recursive: true });
    writeFileSync(path.join(sources, "style.css"), `${readFileSync(path.join(sources, "style.css"), "utf8")}/* build 2 */\n`);
    buildPage(sources, served);
    assert.notEqual(buildName(served), first);
    await page.reload();
    await page.keyboard.press("Shift");
    await cacheIs(buildName(served));
    await styleHas("/* build 2 */");

    // After a run: offered, and taken when asked.
    await visit(page, server.url + address(kShort));
    await done(page);
    writeFileSync(path.join(sources, "style.css"), `${readFileSync(path.join(sources, "style.css"), "utf8")}/* build 3 */\n`);
    buildPage(sources, served);
    await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
    await page.waitForSelector("#update:not([hidden])");
    assert.equal(await page.evaluate(() => document.body.dataset.phase), "done", "the run's screen is still there");
    await page.click("#update button");
    await cacheIs(buildName(served));
    await styleHas("/* build 3 */");
    await context.close();
  });
});
