// The map's measures against the command line: under every measure the
// page's map is pelnoro-map's picture of the same view and its readouts
// are the native program's runs; the shortcut changes no pixel; Save
// picture is pelnoro-map's picture (the same map pixels, legend and link;
// the letters in each one's own typeface), both decoded by pngcheck and
// Python's PIL; the chooser's measure joins the link.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { describe, test } from "node:test";
import { browserFixture, kExample, openPage, pageDir, readFileSync, scratchDir } from "./support.mjs";
import { nativeDescription } from "./map_native.mjs";
import { decodePng, firstDifferentRow } from "./png_decode.mjs";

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

// pelnoro-map's picture as RGBA rows, decoded by PIL (and its text chunks).
function pngPixels(png) {
  const { width, height, texts, rgb } = decodePng(png);
  const rows = [];
  for (let j = 0; j < height; ++j) {
    const rgba = new Uint8Array(width * 4);
    for (let i = 0; i < width; ++i) {
      rgb.copy(rgba, 4 * i, 3 * (j * width + i), 3 * (j * width + i) + 3);
      rgba[4 * i + 3] = 255;
    }
    rows.push(rgba);
  }
  return { width, height, rows, texts, rgb };
}

// The page's saved picture of its view at size x size, made as Save picture
// makes it (the workers' runs, the core's pixels, the page's letters, the
// browser's encoder), and the page's link for it.
async function savedPicture(page, size) {
  const { bytes, link } = await page.evaluate(async (size) => {
    const map = window.pelnoroPage.map;
    const pool = map.workers();
    const records = await pool.save({ texts: map.texts().slice(), viewText: map.viewText, size }, () => {});
    map.core.setView(map.viewText);
    const link = map.core.link(map.texts(), map.measure);
    const fontFamily = getComputedStyle(map.elements.legend).fontFamily;
    const { png, problem } = await pool.png({ size, measure: map.measure, fontFamily, link }, records);
    if (png === undefined) throw new Error(problem);
    return { bytes: Array.from(png), link };
  }, size);
  return { saved: decodePng(Buffer.from(bytes)), link };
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
      // The picture Save picture makes of it at this size: the same map
      // pixels and link, decoded by PIL.
      const { saved, link } = await savedPicture(page, kSize);
      assert.deepEqual(tool.texts, { "pelnoro link": link }, "the page's link");
      assert.deepEqual(saved.texts, tool.texts);
      assert.deepEqual([saved.width, saved.height], [tool.width, tool.height]);
      assert.equal(firstDifferentRow(saved, tool, 0, kSize), -1, "the saved picture's map");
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

  test("Save picture is pelnoro-map's picture of the view, and can be cancelled", async () => {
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
      const saved = decodePng(readFileSync(file));
      const tool = decodePng(toolPng(view, kExample, "settling", 1024));
      assert.deepEqual([saved.width, saved.height], [tool.width, tool.height]);
      assert.deepEqual(saved.texts, { "pelnoro link": address(kExample, view, "settling") });
      assert.deepEqual(tool.texts, saved.texts);
      assert.equal(firstDifferentRow(saved, tool, 0, 1024), -1, "the map's pixels");
      // The legend's swatches and scales are the same pixels; its letters,
      // black ink and greys on white in each, are drawn in each's typeface.
      const grey = (rgb, k) => rgb[3 * k] === rgb[3 * k + 1] && rgb[3 * k + 1] === rgb[3 * k + 2];
      let coloured = 0;
      for (let k = 1024 * 1024; k < tool.width * tool.height; ++k) {
        if (grey(tool.rgb, k) && grey(saved.rgb, k)) continue;
        coloured += 1;
        assert.ok(tool.rgb.subarray(3 * k, 3 * k + 3).equals(saved.rgb.subarray(3 * k, 3 * k + 3)),
                  `legend pixel ${k % 1024}, ${Math.floor(k / 1024) - 1024}`);
      }
      assert.ok(coloured > 1024 * 10, "the legend's scale and swatches");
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
