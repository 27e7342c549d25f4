// Makes docs/page.png: the page at a desk (1440 x 900) playing the banner
// example, halfway through: everything in the window at once.
//   node docs/page-screenshot.mjs   (after scripts/web.sh --build and
//   npm ci --prefix tests/web)
import { fileURLToPath } from "node:url";
import { launchBrowser, openPage, servePage } from "../tests/web/support.mjs";

const server = await servePage();
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, `${server.url}?args=1,-1.1,1,1,1,6,100,9.42477,0`);
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.keyboard.press("Shift");
  await page.waitForSelector("body[data-phase=playing]");
  await page.waitForTimeout(7500);
  await page.locator("#plot").hover({ position: { x: 200, y: 110 } });
  await page.screenshot({ path: fileURLToPath(new URL("page.png", import.meta.url)) });
} finally {
  await browser.close();
  server.close();
}
