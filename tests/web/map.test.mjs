// The map of runs against the native program: the line shown for a pixel is
// its command line and what the native run of it sounds like; a click plays
// it; the view follows the address, dragging and the wheel.
import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";
import path from "node:path";
import { describe, test } from "node:test";
import { browserFixture, kExample, openPage, pageDir, visit } from "./support.mjs";
import { nativeDescription } from "./map_native.mjs";

// The map at 256 pixels each way, the size these checks are written for: at
// this width the desk layout shows it so, and it computes a run a pixel.
const kMapPage = { viewport: { width: 1152, height: 800 } };

const kSize = 256;
const kShort = ["1", "-1.1", "1", "1", "1", "6", "3", "9.42477", "0"];  // four tones
const address = (texts, map) => `?args=${texts.map(encodeURIComponent).join(",")}${map ? `&map=${map}` : ""}`;
const withText = (texts, k, text) => texts.map((t, i) => (i === k ? text : t));

async function complete(page) {
  await page.waitForFunction(() => window.pelnoroPage.map.timing?.completeMs != null, null, { timeout: 120000 });
}

// The page point at the centre of pixel (i, j).
async function pointOf(page, i, j) {
  await page.locator("#map").scrollIntoViewIfNeeded();
  const box = await page.locator("#map").boundingBox();
  return { x: box.x + ((i + 0.5) / kSize) * box.width, y: box.y + ((j + 0.5) / kSize) * box.height };
}

async function hoverPixel(page, i, j) {
  const { x, y } = await pointOf(page, i, j);
  await page.mouse.move(x, y);
  return page.textContent("#map-point");
}

// The view comes with the core, which the page loads after its first paint.
const pixelTexts = (page, i, j) => page.evaluate(async ([i, j]) => {
  await window.pelnoroPage.map.ready;
  return window.pelnoroPage.map.pixelTexts({ i, j });
}, [i, j]);
const viewText = (page) => page.evaluate(async () => {
  await window.pelnoroPage.map.ready;
  return window.pelnoroPage.map.viewText;
});
const columnTexts = (page) => page.evaluate(async () => {
  await window.pelnoroPage.map.ready;
  return window.pelnoroPage.map.columns;
});
const search = (page) => page.evaluate(() => location.search);

// The view, within tolerance of want (the pointer lands on whole pixels).
async function assertView(page, want, tolerance) {
  const got = (await viewText(page)).split(",");
  assert.deepEqual(got.slice(0, 2), want.slice(0, 2));
  for (let k = 2; k < 6; ++k) assert.ok(Math.abs(Number(got[k]) - want[k]) <= tolerance, `${got} against ${want}`);
}

// Pixels of every kind the picture holds (two each), and a few anywhere.
async function samplePixels(page, seed) {
  return page.evaluate((seed) => {
    const records = window.pelnoroPage.map.records;
    let state = seed;
    const random = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
    const byKind = new Map();
    const order = Array.from({ length: records.length / 4 }, (_, k) => k).sort(() => random() - 0.5);
    for (const pixel of order) {
      // The record's first word: the class's word (core.js's runClass).
      const c = PelnoroCore.runClass(records[4 * pixel]);
      const kind = c.kind === "error" ? `error ${c.exitCode}` : c.kind === "periodic" ? `period ${Math.min(c.period, 2)}` : c.kind;
      const list = byKind.get(kind) ?? [];
      if (list.length < 2) byKind.set(kind, [...list, pixel]);
    }
    const pixels = [...byKind.values()].flat().concat(order.slice(0, 4));
    return { kinds: [...byKind.keys()].sort(), pixels: pixels.map((p) => [p % 256, Math.floor(p / 256)]) };
  }, seed);
}

describe("the map", () => {
  const fixture = browserFixture();

  const kViews = [
    { texts: kExample, map: "c,m,-1.5,1.5,-0.5,3", kinds: ["aperiodic", "error 200", "period 1", "period 2"] },
    { texts: ["0", "0", "1", "-10.2", "-10.2", "-10.2", "100", "11", "0"], map: "c,x2,-1.5,1.5,-11,-9",
      kinds: ["aperiodic", "period 1", "period 2", "silent"] },
    { texts: ["0", "0", "1e37", "1", "1", "1", "100", "5", "0"], map: "x2,m,-40,40,-4000,4000",
      kinds: ["error 205", "error 207"] },
    { texts: withText(kExample, 8, "1"), map: "x1,x0,-3,3,-0.5,0.5", kinds: ["aperiodic"] },
  ];
  for (const [k, view] of kViews.entries()) {
    test(`the line for a pixel is its native run (${view.map})`, async () => {
      const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(view.texts, view.map), kMapPage);
      await complete(page);
      assert.equal(await viewText(page), view.map);
      const { kinds, pixels } = await samplePixels(page, k + 1);
      for (const kind of view.kinds) assert.ok(kinds.includes(kind), `the view holds ${kind}: ${kinds}`);
      for (const [i, j] of pixels) {
        const texts = await pixelTexts(page, i, j);
        const line = await hoverPixel(page, i, j);
        assert.equal(line, `pelnoro ${texts.join(" ")} — ${nativeDescription(texts)}`, `pixel ${i}, ${j}`);
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test("a pixel's texts are its centre, with the digits that tell neighbours apart", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kExample, "x0,m,-0.2,0.2,-1,1000"), kMapPage);
    // 0.4 / 256 = 0.0016 a pixel across: three digits; 1001 / 256 = 3.9 up: none.
    assert.deepEqual(await pixelTexts(page, 0, 0), ["1", "-1.1", "1", "-0.199", "1", "6", "100", "998", "0"]);
    assert.deepEqual(await pixelTexts(page, 128, 255), ["1", "-1.1", "1", "0.001", "1", "6", "100", "1", "0"]);
    const columns = await columnTexts(page);
    assert.equal(new Set(columns).size, kSize, "no two columns share a text");
    // A centre just below zero is written 0.00, not -0.00.
    await visit(page, fixture.server.url + address(kExample, "a,b,-0.0149,5.1051,-2,2"));
    assert.deepEqual((await pixelTexts(page, 0, 0)).slice(0, 2), ["0.00", "1.99"]);
    // Zoomed in as far as it goes: seven digits, still one text a pixel;
    // a narrower view is widened to that around its centre.
    for (const map of ["a,b,0.1,0.1000512,-2,2", "a,b,0.1000255,0.1000257,-2,2"]) {
      await visit(page, fixture.server.url + address(kExample, map));
      const narrow = await columnTexts(page);
      assert.equal(new Set(narrow).size, kSize, map);
      assert.ok(narrow.every((text) => /^0\.1000\d{3}$/.test(text)), `${map}: ${narrow[0]}`);
      assert.deepEqual([narrow[0], narrow[255]], ["0.1000001", "0.1000511"], map);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a click puts the pixel's texts into the fields and the address, and plays it", async () => {
    const map = "a,b,-1,1,-2,0";
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kExample, map), kMapPage);
    await complete(page);
    const texts = await pixelTexts(page, 40, 200);
    const { x, y } = await pointOf(page, 40, 200);
    await page.mouse.click(x, y);
    assert.deepEqual(await page.$$eval("#arguments input", (inputs) => inputs.map((input) => input.value)), texts);
    assert.equal(await search(page), address(texts, map));
    assert.equal(await page.textContent("#command-line"), ["pelnoro", ...texts].join(" "));
    await page.waitForSelector("body[data-phase=playing], body[data-phase=done]");
    assert.deepEqual(await page.evaluate(() => window.pelnoroPage.current().run.texts), texts);
    await page.click("#stop");
    // The other seven texts are as they were: the picture stays.
    assert.notEqual(await page.evaluate(() => window.pelnoroPage.map.timing.completeMs), null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a map= link opens its view, and a bad one the default view", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kExample, "m,x2,1,3,-5,5.5"), kMapPage);
    assert.equal(await viewText(page), "m,x2,1,3,-5,5.5");
    assert.deepEqual([await page.inputValue("#map-x"), await page.inputValue("#map-y")], ["m", "x2"]);
    await page.close();
    for (const bad of ["q,b,-2,2,-2,2", "a,a,-2,2,-2,2", "a,b,2,-2,-2,2", "a,b,x,2,-2,2", "a,b,-2,2", "a,b,,2,-2,2",
                       "a,b,-2,2,-2,1e9", "n,b,-2,2,-2,2", "%zz"]) {
      const opened = await openPage(fixture.browser, fixture.server.url + address(kExample, bad), kMapPage);
      assert.equal(await viewText(opened.page), "a,b,-2,2,-2,2", bad);
      await complete(opened.page);
      assert.deepEqual([...problems, ...opened.problems], [], bad);
      await opened.page.close();
    }
  });

  test("dragging and the wheel move the view, and the address follows", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kExample), kMapPage);
    await complete(page);
    assert.equal(await search(page), address(kExample), "the default view stays out of the address");
    await page.locator("#map").scrollIntoViewIfNeeded();
    const box = await page.locator("#map").boundingBox();
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x + box.width / 4, at.y + box.height / 8, { steps: 5 });
    await page.mouse.up();
    // A quarter of the width right shows what lay a quarter to the left;
    // an eighth down, what lay an eighth higher.
    await assertView(page, ["a", "b", -3, 1, -1.5, 2.5], 0.02);
    assert.equal(await search(page), address(kExample, await viewText(page)));
    assert.deepEqual(await page.$$eval("#arguments input", (inputs) => inputs.map((input) => input.value)), kExample,
                     "a drag plays nothing");
    // The wheel zooms around the pointer: the point under it stays put.
    const before = await page.evaluate(() => window.pelnoroPage.map.view);
    await page.mouse.move(box.x + box.width / 4, box.y + box.height / 2);
    await page.mouse.wheel(0, -200);
    const view = await page.evaluate(() => window.pelnoroPage.map.view);
    const factor = Math.exp(-200 * 0.0015);
    assert.ok(Math.abs(view.xHigh - view.xLow - 4 * factor) < 1e-9, JSON.stringify(view));
    assert.ok(Math.abs(view.yHigh - view.yLow - 4 * factor) < 1e-9, JSON.stringify(view));
    assert.ok(Math.abs(view.xLow + 0.25 * (view.xHigh - view.xLow) - before.xLow - 0.25 * 4) < 0.02, JSON.stringify(view));
    assert.ok(Math.abs(view.yHigh - 0.5 * (view.yHigh - view.yLow) - before.yHigh + 0.5 * 4) < 0.02, JSON.stringify(view));
    assert.equal(await search(page), address(kExample, await viewText(page)));
    await page.click("#map-reset");
    assert.equal(await viewText(page), "a,b,-2,2,-2,2");
    // The keys: an eighth right, then an eighth up, then zoomed in by 1.5.
    await page.focus("#map");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowUp");
    assert.equal(await viewText(page), "a,b,-1.5,2.5,-1.5,2.5");
    await page.keyboard.press("+");
    await assertView(page, ["a", "b", 0.5 - 4 / 3, 0.5 + 4 / 3, 0.5 - 4 / 3, 0.5 + 4 / 3], 1e-9);
    await page.click("#map-reset");
    assert.equal(await search(page), address(kExample));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a pinch zooms, a touch held names its pixel", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kExample), kMapPage);
    await complete(page);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
    await page.locator("#map").scrollIntoViewIfNeeded();
    const box = await page.locator("#map").boundingBox();
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    const touch = (type, points) => cdp.send("Input.dispatchTouchEvent", {
      type, touchPoints: points.map(([x, y], id) => ({ x, y, id })),
    });
    await touch("touchStart", [[cx - 20, cy], [cx + 20, cy]]);
    for (const d of [30, 40, 60, 80]) await touch("touchMove", [[cx - d, cy], [cx + d, cy]]);
    await touch("touchEnd", []);
    // Fingers four times as far apart: a quarter of the range, same centre.
    await assertView(page, ["a", "b", -0.5, 0.5, -0.5, 0.5], 0.01);
    const texts = await pixelTexts(page, 128, 128);
    await touch("touchStart", [[cx + 0.5, cy + 0.5]]);  // inside pixel (128, 128), a CSS pixel wide
    await page.waitForTimeout(700);
    await touch("touchEnd", []);
    assert.equal(await page.textContent("#map-point"), `pelnoro ${texts.join(" ")} — ${nativeDescription(texts)}`);
    assert.deepEqual(await page.$$eval("#arguments input", (inputs) => inputs.map((input) => input.value)), kExample,
                     "a held touch plays nothing");
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("Play does not wait for the map, and a changed field starts a new picture", async () => {
    const long = withText(kExample, 6, "10000");
    const { page, problems } = await openPage(fixture.browser, fixture.server.url, kMapPage);
    await page.fill("#arguments input[name=n]", "10000");
    await page.click("#play");
    await page.waitForSelector("body[data-phase=playing]");
    assert.equal(await page.evaluate(() => window.pelnoroPage.map.timing.completeMs), null,
                 "the tones play while the map still computes");
    // A pixel not computed yet is named all the same.
    const line = await hoverPixel(page, 3, 5);
    assert.equal(line, `pelnoro ${(await pixelTexts(page, 3, 5)).join(" ")} — ${nativeDescription(await pixelTexts(page, 3, 5))}`);
    assert.ok(line.includes(" 10000 "));
    await page.click("#stop");
    await page.fill("#arguments input[name=n]", "30");
    await complete(page);
    const texts = await pixelTexts(page, 200, 17);
    assert.deepEqual(texts, withText(withText(withText(long, 6, "30"), 0, texts[0]), 1, texts[1]));
    assert.equal(await hoverPixel(page, 200, 17), `pelnoro ${texts.join(" ")} — ${nativeDescription(texts)}`);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("opened from a file, the map is computed and named the same", async () => {
    const file = pathToFileURL(path.join(pageDir, "index.html")).href + address(kExample, "c,m,-1.5,1.5,-0.5,3");
    const { page, problems } = await openPage(fixture.browser, file, kMapPage);
    await complete(page);
    for (const [i, j] of [[10, 250], [128, 60], [255, 0]]) {
      const texts = await pixelTexts(page, i, j);
      assert.equal(await hoverPixel(page, i, j), `pelnoro ${texts.join(" ")} — ${nativeDescription(texts)}`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("without Web Workers the page plays on and says why there is no map", async () => {
    const context = await fixture.browser.newContext(kMapPage);
    await context.addInitScript(() => {
      window.Worker = function Worker() {
        throw new Error("workers are disabled");
      };
    });
    const { page, problems } = await openPage(context, fixture.server.url + address(kShort));
    await page.waitForSelector("body[data-phase=done]", { timeout: 30000 });
    assert.equal(await page.getAttribute("#exit-code", "data-code"), "0");
    assert.equal(await page.textContent("#map-status"), "The map cannot be computed here: workers are disabled");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("on a phone the map fits the screen's width", async () => {
    const context = await fixture.browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    const page = await context.newPage();
    await visit(page, fixture.server.url);
    const map = await page.locator("#map").boundingBox();
    const section = await page.evaluate(() => {
      const element = document.querySelector(".map");
      return { right: element.getBoundingClientRect().right, scroll: element.scrollWidth, width: element.clientWidth };
    });
    assert.ok(map.x >= 0 && map.x + map.width <= 390, JSON.stringify(map));
    assert.ok(map.width >= 300, "the map takes the screen's width");
    assert.ok(section.right <= 390 && section.scroll <= section.width, JSON.stringify(section));
    const legend = await page.textContent("#map-legend");
    for (const word of ["period 1", "period 2", "aperiodic", "silent", "error 200", "error 205", "error 207"]) {
      assert.ok(legend.includes(word), word);
    }
    await context.close();
  });
});
