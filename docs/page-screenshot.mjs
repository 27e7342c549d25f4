// Makes docs/page.png: the page playing the banner example, halfway through,
// from its top down to the map.
//   node docs/page-screenshot.mjs   (after scripts/web.sh --build and
//   npm ci --prefix tests/web)
import { fileURLToPath } from "node:url";
import { launchBrowser, openPage, servePage } from "../tests/web/support.mjs";

const server = await servePage();
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, `${server.url}?args=1,-1.1,1,1,1,6,100,9.42477,0`);
  await page.setViewportSize({ width: 1040, height: 1100 });
  await page.waitForSelector("body[data-phase=playing]");
  await page.waitForTimeout(7500);
  await page.locator("#plot").hover({ position: { x: 520, y: 130 } });
  // The page down to the map's legend: the gallery below it is a list of
  // texts, and would make the README's picture twice as tall.
  // (in the page's coordinates: the hover may have scrolled the window).
  const mapBottom = await page.getByRole("region", { name: "Map" })
    .evaluate((map) => map.getBoundingClientRect().bottom + window.scrollY);
  await page.screenshot({
    path: fileURLToPath(new URL("page.png", import.meta.url)),
    fullPage: true,
    clip: { x: 0, y: 0, width: page.viewportSize().width, height: Math.ceil(mapBottom + 16) },
  });
} finally {
  await browser.close();
  server.close();
}
