// The page on a plain static host and offline, in headless chromium against
// the wasm engine: served without the isolation headers, the page reloads
// itself once and its service worker makes it cross-origin isolated, so the
// engine runs; after that visit, with the server gone, the page loads from
// the worker's cache and the engine still answers.
//
// Needs the real engine and the service worker of a full build (make web);
// skipped without them unless KORVANE_WEB_REAL_ENGINE=1.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startServer } from '../server.mjs';
import { launchBrowser } from './browser.mjs';
import { WEB, openTab, pageHelpers, realEngine } from './harness.mjs';

const built = realEngine && existsSync(path.join(WEB, 'sw.js'));
const skip = !built && process.env.KORVANE_WEB_REAL_ENGINE !== '1' ? 'no wasm engine or service worker built (make web)' : false;

describe('the service worker\'s cache list', { skip: existsSync(path.join(WEB, 'sw.js')) ? false : 'no sw.js built (make web)' }, () => {
  test('holds every file of the site with the hash of its bytes, and the cache is named by the build\'s hash', () => {
    const worker = readFileSync(path.join(WEB, 'sw.js'), 'utf8');
    const listed = [...worker.matchAll(/url:\s*"([^"]+)",\s*revision:\s*"([0-9a-f]{16})"/g)].map((found) => [found[1], found[2]]);
    const files = listed.map(([file]) => file);
    for (const file of ['index.html', 'app.js', 'app.css', 'manifest.webmanifest', 'icons/icon-192.png', 'icons/icon-512.png']) {
      assert.ok(files.includes(file), `${file} is not cached`);
    }
    if (realEngine) {
      for (const file of ['engine-worker.js', 'korvane.js', 'korvane.wasm', 'korvane.worker.js']) assert.ok(files.includes(file), `${file} is not cached`);
    }
    assert.ok(!files.some((file) => file.endsWith('.map') || file === 'sw.js' || file.endsWith('.mjs')), files.join(' '));
    const whole = createHash('sha256');
    for (const [file, revision] of listed) {
      assert.equal(revision, createHash('sha256').update(readFileSync(path.join(WEB, file))).digest('hex').slice(0, 16), file);
      whole.update(`${file} ${revision}\n`);
    }
    const named = /scope\}-(?:\$\{")?([0-9a-f]{12})/.exec(worker)?.[1];
    assert.equal(named, whole.digest('hex').slice(0, 12), 'the cache name does not follow the files');
  });
});

describe('the page on a plain host and offline', { skip }, () => {
  let server;
  let origin;
  let chromium;
  let page;
  let problems;
  let h;
  const loads = [];

  before(async () => {
    assert.ok(built, 'build/web/ holds no wasm engine or no sw.js: run make web');
    server = await startServer({ root: WEB, port: 0, host: '127.0.0.1', isolation: false });
    origin = `http://localhost:${server.address().port}`;
    chromium = await launchBrowser();
    ({ tab: page, problems } = await openTab(chromium.browser, { width: 1100, height: 800 }));
    h = pageHelpers(page);
    page.on('load', () => loads.push(page.url()));
  });

  after(async () => {
    await chromium?.close();
    server?.closeAllConnections();
    server?.close();
  });

  // The engine answers: the mate in one is found and shown as such.
  async function engineAnswers() {
    await h.engineLoaded();
    await h.setPosition('6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1');
    await page.click('#analyse');
    await h.waitFor(() => document.querySelector('#analysis [data-field="score"]').textContent === '#1');
    assert.match(await h.text('#analysis [data-field="pv"]'), /^1\. Ra8#/);
    await page.click('#stop');
    await h.waitFor(() => document.getElementById('analysis').dataset.state === 'idle');
  }

  test('without the isolation headers the page reloads once, then the engine answers', async () => {
    const response = await page.goto(`${origin}/`, { waitUntil: 'load' });
    assert.equal(response.headers()['cross-origin-embedder-policy'], undefined, 'the server sent the headers');
    await h.waitFor(() => globalThis.crossOriginIsolated === true && document.getElementById('status').textContent !== 'Loading the engine…');
    await engineAnswers();
    assert.equal(loads.length, 2, `the page loaded ${loads.length} times: ${loads.join(', ')}`);
    assert.equal(await page.evaluate(() => Boolean(navigator.serviceWorker.controller)), true);
    assert.deepEqual(problems, []);
  });

  test('after one visit, with the server stopped, the page loads and the engine answers', async () => {
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
    server = null;
    const before = loads.length;
    const response = await page.goto(`${origin}/`, { waitUntil: 'load' });
    assert.equal(response.fromServiceWorker(), true);
    assert.equal(await page.evaluate(() => globalThis.crossOriginIsolated), true);
    await engineAnswers();
    assert.equal(loads.length, before + 1, 'the offline page reloaded itself');
    assert.equal(await page.$eval('[data-version]', (element) => /^\d+\.\d+\.\d+$/.test(element.textContent)), true);
    assert.deepEqual(problems, []);
  });
});
