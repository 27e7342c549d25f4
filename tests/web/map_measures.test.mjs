// The map's measures against the command line: under every measure the
// page's map is pelnoro-map's picture of the same view and its readouts
// are the native program's runs; the shortcut changes no pixel; Save
// picture is pelnoro-map's PNG; the chooser's measure joins the link.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { inflateSync } from "node:zlib";
import { describe, test } from "node:test";
import { browserFixture, kExample, openPage, pageDir, readFileSync, scratchDir } from "./support.mjs";
import { nativeDescription } from "./map_native.mjs";

// The map at 256 pixels each way, the size these checks are written for: at
// this width the desk layout shows it so, and it computes a run a pixel.
const kMapPage = { viewport: { width: 1152, height: 800 } };

const mapTool = path.resolve(process.env.PELNORO_MAP ?? path.join(pageDir, "../release/pelnoro-map"));
const kSize = 256;
const kMeasures = ["sound", "pitch", "range", "settling", "distinct"];
const address = (texts, map, colour) =>
  `?args=${texts.map(encodeURIComponent).join(",")}${map ? `&map=${map}` : ""}${colour ? `&colour=${colour}` : ""}`;
const withText = (texts, k, text) => texts.map((t, i) => (i === k ? text : t));

// pelnoro-map's PNG of the view, as bytes.
function toolPng(view, texts, colour, size) {
  const scratch = scratchDir();
  try {
    const file = path.join(scratch.dir, "map.png");
    const run = spawnSync(mapTool, ["--size", String(size), "--colour", colour, "-o", file, view, ...texts],
                          { encoding: "latin1" });
    assert.equal(run.status, 0, run.stderr);
    return readFileSync(file);
  } finally {
    scratch.remove();
  }
}

// A PNG's pixels as RGBA rows, from its IHDR and IDAT chunks (8-bit RGB or
// RGBA, any filters).
function pngPixels(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8 bits a channel");
      channels = { 2: 3, 6: 4 }[body[9]];
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = [];
  let previous = new Uint8Array(stride);
  for (let j = 0; j < height; ++j) {
    const filter = raw[j * (stride + 1)];
    const line = Uint8Array.from(raw.subarray(j * (stride + 1) + 1, (j + 1) * (stride + 1)));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? line[x - channels] : 0;
      const b = previous[x];
      const c = x >= channels ? previous[x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      line[x] = (line[x] + [0, a, b, (a + b) >> 1, paeth][filter]) & 0xff;
    }
    const rgba = new Uint8Array(width * 4);
    for (let i = 0; i < width; ++i) {
      for (let k = 0; k < 3; ++k) rgba[4 * i + k] = line[channels * i + k];
      rgba[4 * i + 3] = channels === 4 ? line[channels * i + 3] : 255;
    }
    rows.push(rgba);
    previous = line;
  }
  return { width, height, rows };
}

async function complete(page) {
  await page.waitForFunction(() => window.pelnoroPage.map.timing?.completeMs != null, null, { timeout: 120000 });
}

const viewText = (page) => page.evaluate(async () => {
  await window.pelnoroPage.map.ready;
  return window.pelnoroPage.map.viewText;
});

describe("the map's measures", () => {
  const fixture = browserFixture();

  const kViews = [
    { texts: kExample, map: "a,b,-2,2,-2,2" },
    { texts: withText(kExample, 6, "400"), map: "c,m,-1.5,1.5,-0.5,3" },
    { texts: ["0", "0", "1", "-10.2", "-10.2", "-10.2", "100", "11", "0"], map: "c,x2,-1.5,1.5,-11,-9" },
    { texts: ["0", "0", "1e37", "1", "1", "1", "100", "5", "0"], map: "x2,m,-40,40,-4000,4000" },
    { texts: withText(kExample, 8, "1"), map: "x1,x0,-3,3,-0.5,0.5" },
  ];
  for (const [k, view] of kViews.entries()) {
    const colour = kMeasures[k];
    test(`coloured by ${colour}: the map is pelnoro-map's picture, a pixel's line its native run (${view.map})`,
         async () => {
      const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(view.texts, view.map, colour), kMapPage);
      await complete(page);
      assert.equal(await page.getByRole("combobox", { name: "Colour by" }).inputValue(), colour);
      const image = await page.evaluate(() => Array.from(window.pelnoroPage.map.image.data));
      const tool = pngPixels(toolPng(view.map, view.texts, colour, kSize));
      assert.equal(tool.width, kSize);
      for (let j = 0; j < kSize; ++j) {
        const row = image.slice(4 * kSize * j, 4 * kSize * (j + 1));
        const differs = row.findIndex((value, x) => value !== tool.rows[j][x]);
        assert.equal(differs, -1, `row ${j}, column ${Math.floor(differs / 4)}`);
      }
      // A few pixels anywhere, chosen afresh each run (named if one fails).
      for (let n = 0; n < 6; ++n) {
        const [i, j] = [Math.floor(Math.random() * kSize), Math.floor(Math.random() * kSize)];
        const [texts, line] = await page.evaluate(([i, j]) => {
          const map = window.pelnoroPage.map;
          return [map.pixelTexts({ i, j }), map.describe({ i, j })];
        }, [i, j]);
        assert.equal(line, `pelnoro ${texts.join(" ")} — ${nativeDescription(texts)}`, `pixel ${i}, ${j}`);
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test("after a drag and a wheel zoom, the map is pelnoro-map's picture of the link's view", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kExample, null, "range"), kMapPage);
    await complete(page);
    await page.locator("#map").scrollIntoViewIfNeeded();
    const box = await page.locator("#map").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.63, box.y + box.height * 0.41, { steps: 4 });
    await page.mouse.up();
    await page.mouse.wheel(0, -137);
    await page.waitForFunction(() => window.pelnoroPage.map.timing.completeMs === null);
    await complete(page);
    const view = await viewText(page);
    assert.ok(view !== "a,b,-2,2,-2,2" && /&map=/.test(await page.evaluate(() => location.search)), view);
    const image = await page.evaluate(() => Array.from(window.pelnoroPage.map.image.data));
    const tool = pngPixels(toolPng(view, kExample, "range", kSize));
    for (let j = 0; j < kSize; ++j) {
      const differs = image.slice(4 * kSize * j, 4 * kSize * (j + 1)).findIndex((value, x) => value !== tool.rows[j][x]);
      assert.equal(differs, -1, `${view}: row ${j}, column ${Math.floor(differs / 4)}`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("the shortcut on and off give the same map", async () => {
    const texts = withText(kExample, 6, "2000");
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(texts, "a,b,-1.5,1.5,-1.5,1.5"), kMapPage);
    await complete(page);
    const on = await page.evaluate(() => Array.from(window.pelnoroPage.map.records));
    await page.evaluate(() => {
      window.pelnoroPage.map.shortcut = false;
      window.pelnoroPage.map.start();
    });
    await complete(page);
    const off = await page.evaluate(() => Array.from(window.pelnoroPage.map.records));
    const differs = on.findIndex((word, k) => word !== off[k]);
    assert.equal(differs, -1, `pixel ${Math.floor(differs / 4)}`);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("Save picture is pelnoro-map's PNG of the view, and can be cancelled", async () => {
    const view = "c,m,-1.5,1.5,-0.5,3";
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kExample, view, "settling"), kMapPage);
    await complete(page);
    const save = page.getByRole("button", { name: "Save picture" });
    await save.click();
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.waitForFunction(() => document.getElementById("map-save-status").textContent === "Saving cancelled.");
    const download = page.waitForEvent("download");
    await save.click();
    await page.waitForFunction(() => /^Saving the picture… \d+%$/.test(document.getElementById("map-save-status").textContent));
    const scratch = scratchDir();
    try {
      const file = path.join(scratch.dir, "saved.png");
      await (await download).saveAs(file);
      const saved = readFileSync(file);
      assert.ok(saved.equals(toolPng(view, kExample, "settling", 1024)), "the same bytes as pelnoro-map's");
      assert.ok(saved.includes(Buffer.from(`${address(kExample, view, "settling")}`)), "the link in it");
    } finally {
      scratch.remove();
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("the chosen measure joins the link, and a bad one opens the default", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kExample, null, "loud"), kMapPage);
    const chooser = page.getByRole("combobox", { name: "Colour by" });
    assert.equal(await chooser.inputValue(), "sound");
    await complete(page);
    await chooser.selectOption("range");
    assert.equal(await page.evaluate(() => location.search), address(kExample, null, "range"));
    const legend = await page.textContent("#map-legend");
    assert.match(legend, /octave/, legend);
    await chooser.selectOption("sound");
    assert.equal(await page.evaluate(() => location.search), address(kExample));
    assert.equal(await viewText(page), "a,b,-2,2,-2,2");
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("the map has a worker a core, less one, and at least one", async () => {
    for (const [cores, workers] of [[15, 14], [2, 1], [1, 1]]) {
      const context = await fixture.browser.newContext(kMapPage);
      await context.addInitScript((cores) => Object.defineProperty(Navigator.prototype, "hardwareConcurrency",
                                                                   { get: () => cores }), cores);
      const page = await context.newPage();
      await page.goto(fixture.server.url);
      await complete(page);
      await page.waitForFunction((workers) => window.pelnoroPage.map.pool.workers.length === workers, workers);
      await page.waitForTimeout(100);
      assert.equal(await page.evaluate(() => window.pelnoroPage.map.pool.workers.length), workers, `${cores} cores`);
      await context.close();
    }
  });
});
