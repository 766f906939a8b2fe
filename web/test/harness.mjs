// What the browser tests share: the site they serve (the wasm engine's, or a
// copy with a stand-in engine worker when none is built), a tab that gathers
// its errors, and the board's and the page's small helpers.
//
// KORVANE_WEB_REAL_ENGINE=1 makes a missing wasm engine a failure.

import { existsSync } from 'node:fs';
import { cp, rm } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import * as esbuild from 'esbuild';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const BUILD = path.resolve(HERE, '..', '..', 'build');
export const WEB = path.join(BUILD, 'web');
export const OUT = path.join(BUILD, 'web-test');
export const TIMEOUT = 90000;

export const realEngine = existsSync(path.join(WEB, 'korvane.wasm')) && existsSync(path.join(WEB, 'engine-worker.js'));

// The folder to serve: build/web/ itself, or `name` under build/web-test/, a
// copy of it with the stand-in engine.
export async function siteRoot(name = 'site') {
  if (realEngine) return WEB;
  if (process.env.KORVANE_WEB_REAL_ENGINE === '1') {
    throw new Error('build/web/ holds no wasm engine (korvane.wasm, engine-worker.js): run make web');
  }
  const site = path.join(OUT, name);
  await rm(site, { recursive: true, force: true });
  await cp(WEB, site, { recursive: true });
  await esbuild.build({
    absWorkingDir: path.resolve(HERE, '..'),
    entryPoints: ['test/stand-in-engine.js'],
    outfile: path.join(site, 'engine-worker.js'),
    bundle: true,
    format: 'iife',
    logLevel: 'warning',
  });
  return site;
}

// A new tab of `browser` whose errors, failed requests and error statuses
// are gathered in the returned `problems` list.
export async function openTab(browser, viewport) {
  const tab = await browser.newPage();
  const problems = [];
  await tab.setViewport(viewport);
  tab.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  tab.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  // A load cut short by the tab's own next navigation is no fault of the page.
  tab.on('requestfailed', (request) => {
    if (request.failure()?.errorText !== 'net::ERR_ABORTED') problems.push(`request failed: ${request.url()}`);
  });
  tab.on('response', (response) => {
    if (response.status() >= 400) problems.push(`${response.status()} for ${response.url()}`);
  });
  return { tab, problems };
}

// Empties the site's localStorage (the game the page keeps), for a visit
// that starts afresh.
export async function clearStorage(tab, origin) {
  const session = await tab.createCDPSession();
  await session.send('Storage.clearDataForOrigin', { origin, storageTypes: 'local_storage' });
  await session.detach();
}

// The page's helpers on one tab.
export function pageHelpers(page) {
  const text = (selector) => page.$eval(selector, (element) => element.textContent.trim());
  const sans = () => page.$$eval('#moves .san', (elements) => elements.map((element) => element.textContent));

  // The centre of a square of the board, White at the bottom.
  async function squareCentre(square) {
    const box = await (await page.$('#board')).boundingBox();
    const file = square.charCodeAt(0) - 97;
    const rank = Number(square[1]) - 1;
    return { x: box.x + ((file + 0.5) * box.width) / 8, y: box.y + ((7 - rank + 0.5) * box.height) / 8 };
  }

  async function clickSquares(...squares) {
    for (const square of squares) {
      const { x, y } = await squareCentre(square);
      await page.mouse.click(x, y);
    }
  }

  async function waitFor(predicate, ...args) {
    try {
      return await page.waitForFunction(predicate, { timeout: TIMEOUT, polling: 100 }, ...args);
    } catch (error) {
      const seen = await page.evaluate(() => ({
        status: document.getElementById('status')?.textContent,
        moves: [...document.querySelectorAll('#moves .san')].map((element) => element.textContent).join(' '),
        fen: document.getElementById('fen')?.value,
        analysis: document.getElementById('analysis')?.dataset.state,
      })).catch(() => ({}));
      error.message += ` (waiting for ${predicate}; the page shows ${JSON.stringify(seen)})`;
      throw error;
    }
  }

  // Sets up a valid position through the FEN form in one step (no typing, no click that a late
  // layout change could move) and waits until the page shows it.
  async function setPosition(fen) {
    await page.$eval('#fen', (input, value) => {
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.form.requestSubmit();
    }, fen);
    await waitFor((value) => document.getElementById('fen').value === value, fen);
  }

  async function loadFen(fen) {
    await page.$eval('#fen', (input) => {
      input.value = '';
    });
    await page.type('#fen', fen);
    await page.click('#load-fen');
  }

  // The engine is ready once the status line no longer says it is loading: neither the page's
  // own first text ("Loading the engine…", there before its script runs) nor the script's
  // "(the engine is loading)".
  const engineLoaded = () => waitFor(() => !/loading/i.test(document.getElementById('status').textContent));

  return { text, sans, squareCentre, clickSquares, waitFor, loadFen, setPosition, engineLoaded };
}

// Ends a test file's browser and local server (either may be missing when
// its start failed).
export async function closeBrowserAndServer(chromium, server) {
  await chromium?.close();
  if (!server) return;
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
}
