// Takes the README's pictures of the page: a short game (a well-known
// trap in which White takes a poisoned pawn and is mated) imported and
// reviewed at depth 4, shown at White's blunder with the review's summary, at desktop width (1280×800)
// (doc/web-review.png) and at phone width (doc/web-review-phone.png).
//
//   make web && node web/test/doc-screenshot.mjs

import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startServer } from '../server.mjs';
import { launchBrowser } from './browser.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '..', '..');
const GAME = '1. e4 e5 2. Nf3 Nc6 3. Bc4 Nd4 4. Nxe5 Qg5 5. Nxf7 Qxg2 6. Rf1 Qxe4+ 7. Be2 Nf3# 0-1';
// The position on show: after White's fifth move.
const SHOWN_PLY = 9;

const server = await startServer({ port: 0 });
const chromium = await launchBrowser();
try {
  const page = await chromium.browser.newPage();
  const wait = (fn, ...args) => page.waitForFunction(fn, { timeout: 120000, polling: 100 }, ...args);
  for (const { file, viewport } of [
    { file: 'web-review.png', viewport: { width: 1280, height: 800 } },
    { file: 'web-review-phone.png', viewport: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 } },
  ]) {
    await page.setViewport(viewport);
    await page.goto(`http://localhost:${server.address().port}/`, { waitUntil: 'load' });
    await wait(() => !document.getElementById('status').textContent.includes('loading'));
    await page.$eval('#pgn', (box, text) => {
      box.value = text;
    }, GAME);
    await page.click('#pgn-import');
    await wait(() => document.querySelectorAll('#moves .san').length === 14);
    await page.select('#review-strength', 'depth 4');
    await page.click('#review');
    await wait(() => document.getElementById('review-progress').hidden && /Review done/.test(document.getElementById('status').textContent));
    await page.click(`#moves .move[data-ply="${SHOWN_PLY}"]`);
    await page.evaluate(() => window.scrollTo(0, 0));
    // No hover mark on whatever lies under the pointer.
    await page.mouse.move(0, 0);
    // The board's pieces slide to the position on show first.
    await new Promise((resolve) => setTimeout(resolve, 600));
    await page.screenshot({ path: path.join(ROOT, 'doc', file), fullPage: viewport.width < 600 });
    console.log(`doc/${file} written`);
  }
} finally {
  await chromium.close();
  server.closeAllConnections();
  server.close();
}
