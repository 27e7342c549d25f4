// The page on a phone and on a desktop: fields that show their whole text,
// no sideways scrolling, controls a finger can hit, the plot before any Play,
// and playing from any tone with the native render's samples from there on.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  browserFixture, firstDifference, graphSamples, kExample, nativeRender, pageScreen, visit,
} from "./support.mjs";

const kViewports = [
  { name: "phone", options: { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 } },
  { name: "narrowest phone", options: { viewport: { width: 320, height: 640 }, hasTouch: true, isMobile: true } },
  { name: "desktop", options: { viewport: { width: 1280, height: 800 } } },
];
// Ten characters, among them the widest the fields take.
const kLongTexts = ["-1.2345e-6", "$ABCDEF012", "9.42477123", "-100000000", "1e$A+00000", "MMMMMMMMMM",
                    "0.00000001", "-9.9999999", "1234567890"];
// High tones among low ones: many edges ring into any tone's start.
const kHighAndLow = ["0.5", "0.25", "-1", "7", "-300", "350", "60", "400", "1"];
const address = (texts, from) => `?args=${texts.map(encodeURIComponent).join(",")}${from === undefined ? "" : `&from=${from}`}`;

async function openIn(fixture, options, search = "") {
  const context = await fixture.browser.newContext(options);
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
  page.on("pageerror", (error) => problems.push(error.message));
  await visit(page, fixture.server.url + search);
  // Measured in the screen's own font, which comes after the first paint.
  await page.waitForFunction(() => [...document.fonts].some((font) => font.family.includes("PC Screen") && font.status === "loaded"));
  return { page, problems, close: () => context.close() };
}

// How the page lays out: the fields' text against their room, the page's
// width, the controls' sizes and the smallest text outside the screen.
function layout(page) {
  return page.evaluate(() => {
    const fields = [...document.querySelectorAll("#arguments input")];
    const controls = [...document.querySelectorAll("button, input, select, a[href], [tabindex]")].filter((e) => e.offsetParent !== null);
    const texts = [...document.querySelectorAll("body *")].filter((e) =>
      !e.closest("#screen") && [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()));
    return {
      overflowing: fields.filter((f) => f.scrollWidth > f.clientWidth).map((f) => `${f.name}: ${f.scrollWidth} > ${f.clientWidth}`),
      pageWidth: document.documentElement.scrollWidth,
      viewWidth: innerWidth,
      small: controls.map((e) => [e.id || e.name || e.textContent, e.getBoundingClientRect()])
        .filter(([, box]) => box.width < 44 || box.height < 44).map(([name]) => name),
      smallestTextPx: Math.min(...texts.map((e) => parseFloat(getComputedStyle(e).fontSize))),
      screenRight: document.getElementById("screen").getBoundingClientRect().right,
    };
  });
}

function fill(page, texts) {
  return page.evaluate((values) => {
    document.querySelectorAll("#arguments input").forEach((field, k) => {
      field.value = values[k];
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }, texts);
}

// The plot's lit pixels: how many of each colour, and the rows the blue
// bars of sounding tones reach, as shares of its height.
function plotPixels(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById("plot");
    const { data, width, height } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    let bars = 0;
    let top = height;
    let bottom = 0;
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const at = 4 * (y * width + x);
        if (data[at] === 0x55 && data[at + 1] === 0x55 && data[at + 2] === 0xff) {
          ++bars;
          top = Math.min(top, y);
          bottom = Math.max(bottom, y);
        }
      }
    }
    return { bars, top: top / height, bottom: bottom / height };
  });
}

// For each tone of the run shown, where on the plot (from its padding box's
// left) a tap lands on it: a click lands on a whole CSS pixel, so this is the
// whole pixel nearest the tone's middle that the plot reads as that tone, or
// null for a tone narrower than a pixel that falls between two.
function tapPoints(page) {
  return page.evaluate(() => {
    const plot = document.getElementById("plot");
    const left = plot.getBoundingClientRect().left + plot.clientLeft;
    return window.pelnoroPage.current().run.tones.map((tone) => {
      const middle = left + window.pelnoroPage.plotX(tone.startMs + tone.lengthMs / 2);
      const candidates = [Math.round(middle), Math.floor(middle), Math.ceil(middle), Math.round(middle) - 1, Math.round(middle) + 1];
      const x = candidates.find((clientX) => window.pelnoroPage.plotToneAt(clientX) === tone.index);
      return x === undefined ? null : x - left;
    });
  });
}

describe("the page on a phone and a desktop", () => {
  const fixture = browserFixture();

  for (const { name, options } of kViewports) {
    test(`${name}: whole field texts, no sideways scrolling, 44 px controls, 12 px text`, async () => {
      const { page, problems, close } = await openIn(fixture, options);
      for (const texts of [kExample, kLongTexts]) {
        await fill(page, texts);
        const seen = await layout(page);
        assert.deepEqual(seen.overflowing, [], `texts ${texts}`);
        assert.ok(seen.pageWidth <= seen.viewWidth, `page ${seen.pageWidth} px wide in ${seen.viewWidth}`);
        assert.deepEqual(seen.small, [], "controls under 44 x 44 px");
        assert.ok(seen.smallestTextPx >= 12, `text of ${seen.smallestTextPx} px`);
        assert.ok(seen.screenRight <= seen.viewWidth, "the screen fits the width");
      }
      assert.deepEqual(problems, []);
      await close();
    });
  }

  test("phone: a tap toggles the screen to a readable size, scrolled inside its frame", async () => {
    const { page, problems, close } = await openIn(fixture, kViewports[0].options, address(["1", "2"]));
    await page.waitForSelector("body[data-phase=done]");
    const size = () => page.$eval("#screen", (screen) => ({
      fontPx: parseFloat(getComputedStyle(screen).fontSize),
      scrolls: screen.scrollWidth > screen.clientWidth,
      pageWidth: document.documentElement.scrollWidth,
    }));
    const fitted = await size();
    assert.ok(fitted.fontPx < 12 && !fitted.scrolls);
    await page.tap("#screen");
    const readable = await size();
    assert.ok(readable.fontPx >= 12 && readable.scrolls, JSON.stringify(readable));
    assert.ok(readable.pageWidth <= 390);
    assert.equal(await page.getAttribute("#zoom", "aria-pressed"), "true");
    await page.tap("#zoom");
    assert.deepEqual(await size(), fitted);
    assert.deepEqual(problems, []);
    await close();
  });

  test("the plot shows the fields' run before any Play, over its own tones, and follows edits", async () => {
    const { page, problems, close } = await openIn(fixture, kViewports[0].options);
    await page.waitForSelector("#plot[data-tones='101']");
    const example = await plotPixels(page);
    assert.ok(example.bars > 0, "bars drawn");
    // The run's highest tone near the top, its lowest near the bottom (on
    // an axis from 20 Hz to 20 kHz they would span a third of the height).
    const spansTheRun = ({ top, bottom }) => top < 0.3 && bottom > 0.55 && bottom - top > 0.35;
    assert.ok(example.top < 0.15 && example.bottom > 0.7, JSON.stringify(example));
    assert.equal(await page.evaluate(() => document.body.dataset.phase), undefined, "nothing played");
    await page.fill("#arguments input[name=n]", "3");
    await page.waitForSelector("#plot[data-tones='4']");
    const four = await plotPixels(page);
    assert.ok(four.bars > 0 && spansTheRun(four), JSON.stringify(four));
    assert.equal(await page.evaluate(() => document.body.dataset.phase), undefined, "nothing played");
    assert.deepEqual(problems, []);
    await close();
  });

  test("a link's run is on the plot while it waits for the user's first touch, and then plays", async () => {
    const context = await fixture.browser.newContext(kViewports[0].options);
    // Counts the audio contexts the page makes.
    await context.addInitScript(() => {
      window.audioContexts = 0;
      const Made = window.AudioContext;
      window.AudioContext = class extends Made {
        constructor(...args) {
          super(...args);
          window.audioContexts += 1;
        }
      };
    });
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(fixture.server.url + address(kExample));
    await page.waitForSelector("#plot[data-tones='101']");
    assert.ok((await plotPixels(page)).bars > 0, "bars drawn");
    await page.waitForFunction(() => window.pelnoroPage.map.timing?.completeMs != null);
    assert.equal(await page.evaluate(() => document.body.dataset.phase), "opening", "still waiting to play");
    assert.equal(await page.evaluate(() => window.audioContexts), 0, "no audio context before the touch");
    await page.tap("#map-heading");
    await page.waitForSelector("body[data-phase=playing], body[data-phase=done]");
    assert.equal(await page.evaluate(() => window.audioContexts), 1);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a tap on tone K plays from K: the native render's samples from K's first one on", async () => {
    const native = nativeRender(kHighAndLow).samples;
    const { page, problems, close } = await openIn(fixture, kViewports[0].options, address(kHighAndLow));
    await page.waitForSelector("body[data-phase=playing]");
    const tones = await page.evaluate(() => window.pelnoroPage.current().run.tones);
    const points = await tapPoints(page);
    // A few tones chosen afresh each run (named if one fails), and the last.
    const tappable = tones.filter((tone) => points[tone.index] !== null).map((tone) => tone.index);
    assert.ok(tappable.includes(tones.length - 1) && tappable.length > tones.length / 2, `tappable: ${tappable}`);
    const picks = [...new Set([...Array(3)].map(() => tappable[Math.floor(Math.random() * tappable.length)]))];
    picks.push(tones.length - 1);
    const box = await page.locator("#plot").boundingBox();
    for (const k of picks) {
      const tone = tones[k];
      // A tap while the run plays moves it there.
      await page.tap("#plot", { position: { x: points[k], y: box.height / 2 } });
      await page.waitForFunction((ms) => {
        const current = window.pelnoroPage.current();
        return current.fromMs === ms && current.firstSampleMs !== null;
      }, tone.startMs).catch((error) => {
        throw new Error(`tone ${k} of ${tones.length}, tapped at ${points[k]} px: ${error.message}`);
      });
      const state = await page.evaluate(() => {
        const current = window.pelnoroPage.current();
        return { firstSample: current.firstSample, phase: current.phase, search: location.search };
      });
      assert.equal(state.firstSample, tone.startMs * 48, `tone ${k}`);
      assert.ok(state.search.endsWith(`&from=${k}`), state.search);
      for (const chunks of [false, true]) {
        const page16 = await graphSamples(page, kHighAndLow, { chunks, fromMs: tone.startMs });
        const expected = native.subarray(tone.startMs * 48);
        assert.equal(page16.length, expected.length, `tone ${k}`);
        assert.equal(firstDifference(page16, expected), -1, `tone ${k}, chunks: ${chunks}`);
      }
    }
    assert.deepEqual(problems, []);
    await close();
  });

  test("&from=K plays from tone K, with the screen of the whole run", async () => {
    const { page, problems, close } = await openIn(fixture, kViewports[2].options, address(kExample, 97));
    await page.waitForSelector("body[data-phase=playing]");
    const start = await page.evaluate(() => {
      const current = window.pelnoroPage.current();
      return { fromMs: current.fromMs, toneMs: current.run.tones[97].startMs, phase: document.getElementById("phase").textContent };
    });
    assert.equal(start.fromMs, start.toneMs);
    assert.match(start.phase, /from tone 97/);
    await page.waitForSelector("body[data-phase=done]", { timeout: 30000 });
    const { played, endMs } = await page.evaluate(() => ({
      played: window.pelnoroPage.current().playedSamples, endMs: window.pelnoroPage.current().run.endMs,
    }));
    assert.equal(played, (endMs - start.toneMs) * 48);
    assert.equal(await page.getAttribute("#exit-code", "data-code"), "0");
    assert.ok((await pageScreen(page)).text.some((row) => row.startsWith("e.g.:")), "the banner is on the screen");
    assert.deepEqual(problems, []);
    await close();
  });

  test("Enter in a field plays; Escape stops", async () => {
    const { page, problems, close } = await openIn(fixture, kViewports[2].options);
    await page.focus("#arguments input[name=m]");
    await page.keyboard.press("Enter");
    await page.waitForSelector("body[data-phase=playing]");
    await page.keyboard.press("Escape");
    await page.waitForSelector("body[data-phase=done]");
    assert.equal(await page.getAttribute("#exit-code", "data-code"), "255");
    assert.equal(await page.textContent("#phase"), "Stopped.");
    assert.deepEqual(problems, []);
    await close();
  });
});
