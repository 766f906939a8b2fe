// The review on the page, in headless chromium against the wasm engine: the
// Opera game (Paris 1858) reviewed at the default setting on the engines the
// browser's cores allow, with the marks that the same review gives under
// node (review-quality.test.mjs): 15...Nxd7, which allows mate in two,
// marked, and none of the moves before it.
//
// Skipped without a wasm build, unless KORVANE_WEB_REAL_ENGINE=1 makes that
// a failure.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startServer } from '../server.mjs';
import { launchBrowser } from './browser.mjs';
import { WEB, openTab, pageHelpers, realEngine, closeBrowserAndServer } from './harness.mjs';

const skip = !realEngine && process.env.KORVANE_WEB_REAL_ENGINE !== '1' ? 'no wasm engine built (make web)' : false;

const OPERA = `[White "Morphy, Paul"]
[Black "Duke Karl / Count Isouard"]
[Result "1-0"]

1. e4 e5 2. Nf3 d6 3. d4 Bg4 4. dxe5 Bxf3 5. Qxf3 dxe5 6. Bc4 Nf6 7. Qb3 Qe7 8. Nc3 c6 9. Bg5 b5
10. Nxb5 cxb5 11. Bxb5+ Nbd7 12. O-O-O Rd8 13. Rxd7 Rxd7 14. Rd1 Qe6 15. Bxd7+ Nxd7 16. Qb8+ Nxb8
17. Rd8# 1-0`;

describe('the review on the page', { skip }, () => {
  let server;
  let chromium;
  before(async () => {
    server = await startServer({ root: WEB, port: 0, host: '127.0.0.1' });
    chromium = await launchBrowser();
  });
  after(() => closeBrowserAndServer(chromium, server));

  test('the Opera game at the default setting on three engines: 15...Nxd7 marked, the moves before it not', async () => {
    const { tab: page, problems } = await openTab(chromium.browser, { width: 1280, height: 900 });
    await page.evaluateOnNewDocument(() => {
      Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => 3 });
      globalThis.workersStarted = 0;
      const Original = globalThis.Worker;
      globalThis.Worker = class extends Original {
        constructor(...args) {
          super(...args);
          if (String(args[0]).includes('engine-worker')) globalThis.workersStarted += 1;
        }
      };
    });
    const h = pageHelpers(page);
    await page.goto(`http://localhost:${server.address().port}/`, { waitUntil: 'load' });
    await h.engineLoaded();
    await page.$eval('#pgn', (box, value) => {
      box.value = value;
    }, OPERA);
    await page.click('#pgn-import');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 33);
    await page.click('#review');
    await h.waitFor(() => /Review done/.test(document.getElementById('status').textContent));
    const marks = await page.$$eval('#moves .mark', (found) => found.map((mark) => [Number(mark.closest('[data-ply]').dataset.ply), mark.textContent]));
    const nxd7 = marks.find(([ply]) => ply === 30)?.[1];
    assert.ok(nxd7 === '?' || nxd7 === '??', `15...Nxd7: ${nxd7}; marks ${JSON.stringify(marks)}`);
    assert.deepEqual(marks.filter(([ply]) => ply < 30), []);
    assert.equal(await page.evaluate(() => globalThis.workersStarted), 3, 'the page\'s engine and two more');
    // The summary under the graph: per side the marks, the average loss and the accuracy.
    const summary = await page.$eval('#review-summary', (table) => ({
      hidden: table.hidden,
      rows: [...table.querySelectorAll('tbody tr')].map((row) => [...row.children].map((cell) => cell.textContent)),
    }));
    assert.equal(summary.hidden, false);
    assert.equal(summary.rows[0][0], 'White');
    assert.equal(summary.rows[1][0], 'Black');
    const black = summary.rows[1];
    assert.ok(Number(black[2]) + Number(black[3]) >= 1, `Black's ? and ??: ${black}`);
    for (const row of summary.rows) {
      assert.match(row[4], /^\d+$/, `ACPL of ${row}`);
      assert.match(row[5], /^\d+ %$/, `accuracy of ${row}`);
    }
    assert.ok(Number.parseInt(summary.rows[0][5], 10) > Number.parseInt(black[5], 10), `White's accuracy above Black's: ${JSON.stringify(summary.rows)}`);
    console.log(`# the Opera game's summary: ${JSON.stringify(summary.rows)}; marks ${JSON.stringify(marks)}`);
    // Kept across a reload, and written to the exported game.
    await page.reload({ waitUntil: 'load' });
    await h.engineLoaded();
    assert.equal(await page.$eval('#review-summary', (table) => table.hidden), false);
    await page.click('#pgn-export');
    await h.waitFor(() => document.getElementById('pgn').value.includes('BlackAccuracy'));
    const exported = await page.$eval('#pgn', (box) => box.value);
    assert.match(exported, new RegExp(`\\[BlackAccuracy "${Number.parseInt(black[5], 10)}"\\]`));
    assert.match(exported, new RegExp(`\\[WhiteACPL "${summary.rows[0][4]}"\\]`));
    assert.deepEqual(problems, []);
    await page.close();
  });
});
