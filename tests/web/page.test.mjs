// The page as a user meets it: the break key and Stop, the address, opening
// it from a file, and that it reaches nothing outside itself.
import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";
import path from "node:path";
import { describe, test } from "node:test";
import {
  browserFixture, comparableScreen, kExample, nativeEnding, openPage, pageDir, pageScreen, playedState,
} from "./support.mjs";

const kShort = ["1", "-1.1", "1", "1", "1", "6", "3", "9.42477", "0"];  // four tones, 600 ms
const withN = (texts, n) => texts.map((text, k) => (k === 6 ? n : text));
const address = (texts) => `?args=${texts.map(encodeURIComponent).join(",")}`;

async function fieldTexts(page) {
  return page.$$eval("#arguments input", (inputs) => inputs.map((input) => input.value));
}

async function done(page) {
  await page.waitForSelector("body[data-phase=done]", { timeout: 30000 });
  return {
    code: await page.getAttribute("#exit-code", "data-code"),
    screen: comparableScreen(await pageScreen(page)),
    state: await playedState(page),
  };
}

describe("the page", () => {
  const fixture = browserFixture();

  test("a break key pressed as the run starts stops the output after the first line", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url);
    await page.evaluate(() => {
      document.getElementById("play").click();
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "c", ctrlKey: true, bubbles: true }));
    });
    const end = await done(page);
    assert.equal(end.code, "255");
    assert.equal(end.state.tones, 0);
    assert.equal(end.screen.text[0].trimEnd(), "Welcome to the Generalized-Tribonacci sound generator");
    assert.equal(end.screen.text[1].trimEnd(), "^C");
    assert.ok(end.screen.text.slice(2).every((row) => row.trim() === ""));
    assert.deepEqual(end.screen.attrs[1].slice(0, 2), [0x09, 0x09]);
    assert.deepEqual(end.screen.cursor, [2, 0]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("Ctrl-C while the tones play lets every tone play, then shows ^C and exits with 255", async () => {
    // 21 tones, 3.15 s: room for the native program's Ctrl-C, typed from
    // outside, to come while they play, also under load.
    const texts = withN(kShort, "20");
    const { page, problems } = await openPage(fixture.browser, fixture.server.url);
    const inputs = await page.$$("#arguments input");
    for (let k = 0; k < texts.length; ++k) await inputs[k].fill(texts[k]);
    // Pressed from the very change of phase: a key from outside can come
    // after the tones, under load.
    await page.evaluate(() => {
      new MutationObserver(() => {
        if (document.body.dataset.phase !== "playing") return;
        document.dispatchEvent(new KeyboardEvent("keydown", { key: "c", ctrlKey: true, bubbles: true }));
      }).observe(document.body, { attributes: true, attributeFilter: ["data-phase"] });
    });
    await page.click("#play");
    const end = await done(page);
    const native = await nativeEnding(texts, { audio: "none", keys: ["C-c"] });
    assert.equal(end.code, String(native.code));
    assert.equal(end.code, "255");
    assert.deepEqual(end.screen, native.screen);
    assert.equal(end.state.played, end.state.length, "every sample was played");
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("the Break button before a run-time error: ^C replaces the error line", async () => {
    // Tones of 549 and 550 ms, then error 207 at the third: the longest a run
    // can play before such an error, as only a start value can be that large.
    const texts = ["0", "0", "0", "-100", "-100", "-1e8", "3", "3", "1"];
    const { page, problems } = await openPage(fixture.browser, fixture.server.url);
    const inputs = await page.$$("#arguments input");
    for (let k = 0; k < texts.length; ++k) await inputs[k].fill(texts[k]);
    // Clicked from the very change of phase, while the player is still
    // starting: a click from outside can come after the tones, under load.
    await page.evaluate(() => {
      new MutationObserver(() => {
        if (document.body.dataset.phase === "playing") document.getElementById("break").click();
      }).observe(document.body, { attributes: true, attributeFilter: ["data-phase"] });
    });
    await page.click("#play");
    const end = await done(page);
    const native = await nativeEnding(texts, { audio: "none", keys: ["C-c"] });
    assert.equal(end.code, "255");
    assert.equal(native.code, 255);
    assert.deepEqual(end.screen, native.screen);
    assert.equal(end.state.played, end.state.length, "both tones played");
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("Stop silences the run at once and ends it with 255, as the system's stop does", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kExample));
    await page.waitForSelector("body[data-phase=playing]");
    const before = comparableScreen(await pageScreen(page));
    const stoppedAt = Date.now();
    await page.click("#stop");
    const end = await done(page);
    assert.ok(Date.now() - stoppedAt < 2000);
    assert.equal(end.code, "255");
    assert.deepEqual(end.screen, before, "nothing is added to the screen");
    assert.ok(end.state.played < end.state.length);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a Stop that comes as the tones begin, before the sound has started, still stops the run", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url);
    // Clicked from the very change of phase, while the player is still starting.
    await page.evaluate(() => {
      new MutationObserver(() => {
        if (document.body.dataset.phase === "playing") document.getElementById("stop").click();
      }).observe(document.body, { attributes: true, attributeFilter: ["data-phase"] });
    });
    const playedAt = Date.now();
    await page.click("#play");
    const end = await done(page);
    assert.ok(Date.now() - playedAt < 5000, "the run did not play on to its end");
    assert.equal(end.code, "255");
    assert.equal(await page.textContent("#phase"), "Stopped.");
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("the address holds the nine texts, and editing a field updates it", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url);
    assert.deepEqual(await fieldTexts(page), kExample);
    await page.fill("#arguments input[name=n]", "5");
    const search = () => page.evaluate(() => location.search);
    assert.equal(await search(), "?args=1,-1.1,1,1,1,6,5,9.42477,0");
    const texts = ["1,5 x", "-1.1", "é", "1", "1", "6", "", "%", "0"];
    const inputs = await page.$$("#arguments input");
    for (let k = 0; k < texts.length; ++k) await inputs[k].fill(texts[k]);
    assert.equal(await search(), address(texts));
    assert.equal(await page.textContent("#command-line"), ["pelnoro", ...texts].join(" "));
    await page.close();

    // The shared link fills the fields and runs that set.
    const shared = await openPage(fixture.browser, fixture.server.url + address(texts));
    assert.deepEqual(await fieldTexts(shared.page), texts);
    const end = await done(shared.page);
    const native = await nativeEnding(texts);
    assert.equal(end.code, String(native.code));
    assert.deepEqual(end.screen, native.screen);
    assert.deepEqual([...problems, ...shared.problems], []);
    await shared.page.close();
  });

  test("a short address leaves the other fields empty", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + "?args=1,2");
    assert.deepEqual(await fieldTexts(page), ["1", "2", "", "", "", "", "", "", ""]);
    await done(page);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("an address typed with + as a space: pluses part the texts, or are a space within one", async () => {
    const cases = [
      ["?args=1+-1.1+1+1+1+6+100+9.42477+0", kExample],
      ["?args=1+2,3,%2B4", ["1 2", "3", "+4", "", "", "", "", "", ""]],
      ["?args=1e%2B3+2", ["1e+3", "2", "", "", "", "", "", "", ""]],
    ];
    for (const [search, texts] of cases) {
      const { page, problems } = await openPage(fixture.browser, fixture.server.url + search);
      assert.deepEqual(await fieldTexts(page), texts, search);
      assert.equal(await page.textContent("#command-line"), ["pelnoro", ...texts].join(" "), search);
      if (search.includes("9.42477")) {
        // The banner example's run: 101 tones.
        await page.keyboard.press("Shift");
        await page.waitForSelector("body[data-phase=playing]");
        assert.equal(await page.evaluate(() => window.pelnoroPage.current().run.tones.length), 101, search);
      }
      assert.deepEqual(problems, [], search);
      await page.close();
    }
  });

  test("opened from a file, it runs the same", async () => {
    const file = pathToFileURL(path.join(pageDir, "index.html")).href + address(kShort);
    const { page, problems } = await openPage(fixture.browser, file);
    const end = await done(page);
    const native = await nativeEnding(kShort);
    assert.equal(end.code, String(native.code));
    assert.deepEqual(end.screen, native.screen);
    assert.equal(end.state.played, end.state.length);
    await page.fill("#arguments input[name=n]", "4");
    assert.equal(await page.evaluate(() => location.search), address(withN(kShort, "4")));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("the tone under the pointer is named", async () => {
    const { page, problems } = await openPage(fixture.browser, fixture.server.url + address(kShort));
    await done(page);
    const plot = page.locator("#plot");
    const box = await plot.boundingBox();
    // The third tone: from 300 ms to 450 ms of 600.
    await plot.hover({ position: { x: await page.evaluate(() => window.pelnoroPage.plotX(375)), y: box.height / 2 } });
    assert.equal(await page.textContent("#tone"),
                 "tone 2: GT(2) = 6, 820 Hz (sounds at 820.06 Hz), 150 ms from 0.300 s");
    assert.deepEqual(problems, []);
    await page.close();
  });
});
