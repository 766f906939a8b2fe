// How long the page's review of a 40-move game takes in chromium on a given
// number of cores: the page as built (make web), served locally, the
// browser pinned to the first N CPUs (taskset) and told it has N cores, so
// that the review runs as many engines as on such a machine.
//
//   node web/tools/review-time.mjs [--cores 2] [--engines N] [--setting "depth 6"] [--round 4] [--cpus 6-7]
//
// --cpus names the CPUs to pin to (taskset's list; default the first N), so
// that a busy machine's idle CPUs can be chosen.
// --engines tells the page that number of cores instead (one engine per core
// it is told of), to compare one engine with several on the same CPUs.
//
// The game is one of the review's fixture games (web/test/data/review-games.pgn,
// by its Round tag; round 4 has 79 plies). Prints the time from the click on
// Review game to its final text, and the marks.

import { chmod, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startServer } from '../server.mjs';
import { findChromium, launchBrowser } from '../test/browser.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
};
const cores = Number(option('--cores', 2));
const engines = Number(option('--engines', cores));
const setting = option('--setting', null);
const round = option('--round', '4');
const cpus = option('--cpus', `0-${cores - 1}`);

const fixture = await readFile(path.join(HERE, '..', 'test', 'data', 'review-games.pgn'), 'utf8');
const game = fixture.split(/\n(?=\[Event )/).find((text) => text.includes(`[Round "${round}"]`));
if (!game) throw new Error(`review-time: no game of round ${round} in the fixture`);
const pgn = game.replace(/\{[^}]*\}/g, '').replace(/\$\d+/g, '').replace(/\[JudgeStart[^\]]*\]\n/, '');

const scratch = await mkdtemp(path.join(os.tmpdir(), 'korvane-review-time-'));
const wrapper = path.join(scratch, 'chromium');
await writeFile(wrapper, `#!/bin/sh\nexec taskset -c ${cpus} '${findChromium()}' "$@"\n`);
await chmod(wrapper, 0o755);
process.env.CHROMIUM = wrapper;

const server = await startServer({ root: path.join(HERE, '..', '..', 'build', 'web'), port: 0, host: '127.0.0.1' });
const chromium = await launchBrowser();
try {
  const page = await chromium.browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.evaluateOnNewDocument((count) => {
    Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => count });
  }, engines);
  await page.goto(`http://localhost:${server.address().port}/`, { waitUntil: 'load' });
  const wait = (predicate, ...args) => page.waitForFunction(predicate, { timeout: 600000, polling: 50 }, ...args);
  await wait(() => !/loading/i.test(document.getElementById('status').textContent));
  await page.$eval('#pgn', (box, value) => {
    box.value = value;
  }, pgn);
  await page.click('#pgn-import');
  await wait(() => document.querySelectorAll('#moves .san').length > 0);
  if (setting) await page.select('#review-strength', setting);
  const chosen = await page.$eval('#review-strength', (select) => select.value);
  const plies = await page.$$eval('#moves .san', (moves) => moves.length);
  const started = performance.now();
  await page.click('#review');
  await wait(() => /Review done/.test(document.getElementById('status').textContent));
  const seconds = (performance.now() - started) / 1000;
  const marks = await page.$$eval('#moves .mark', (found) => found.map((mark) => `${mark.closest('[data-ply]').dataset.ply}${mark.textContent}`));
  console.log(`review-time: ${cores} cores, ${engines} engines, "${chosen}", ${plies} plies: ${seconds.toFixed(1)} s; marks ${marks.join(' ') || 'none'}`);
} finally {
  await chromium.close();
  server.close();
  await rm(scratch, { recursive: true, force: true });
}
