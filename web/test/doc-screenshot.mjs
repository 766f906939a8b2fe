// Takes the README's picture of the page, doc/web-page.png: a short game in
// which the engine's analysis chooses the player's moves too, so that the
// score graph has a point for every move, then a running analysis.
//
//   make web && node web/test/doc-screenshot.mjs

import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Chess } from 'chess.js';

import { startServer } from '../server.mjs';
import { launchBrowser } from './browser.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '..', '..');
const FIRST_MOVE = 'e4';
const PLAYER_MOVES = 9;

const server = await startServer({ port: 0 });
const chromium = await launchBrowser();
try {
  const page = await chromium.browser.newPage();
  await page.setViewport({ width: 1200, height: 820 });
  await page.goto(`http://localhost:${server.address().port}/`, { waitUntil: 'load' });
  const wait = (fn, ...args) => page.waitForFunction(fn, { timeout: 60000, polling: 100 }, ...args);
  await wait(() => !document.getElementById('status').textContent.includes('loading'));
  await page.select('#movetime', '500');

  const play = async (san) => {
    const fen = await page.$eval('#fen', (input) => input.value);
    const move = new Chess(fen).move(san);
    const box = await (await page.$('#board')).boundingBox();
    for (const square of [move.from, move.to]) {
      const file = square.charCodeAt(0) - 97;
      const rank = Number(square[1]) - 1;
      await page.mouse.click(box.x + ((file + 0.5) * box.width) / 8, box.y + ((7.5 - rank) * box.width) / 8);
    }
  };
  const plies = () => page.$$eval('#moves .san', (list) => list.length);
  const whiteToMove = async () => (await page.$eval('#fen', (input) => input.value)).split(' ')[1] === 'w';

  for (let turn = 0; turn < PLAYER_MOVES; turn += 1) {
    await wait(() => document.getElementById('status').dataset.kind === 'turn');
    if (!(await whiteToMove())) break;
    const before = await plies();
    let san = before === 0 ? FIRST_MOVE : null;
    if (!san) {
      await page.click('#analyse');
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const pv = await page.$eval('#analysis [data-field="pv"]', (element) => element.textContent);
      await page.click('#stop');
      await wait(() => document.getElementById('analysis').dataset.state === 'idle');
      san = pv.replace(/^\d+\.+\s*/, '').split(' ')[0];
    }
    await play(san);
    await wait((count) => document.querySelectorAll('#moves .san').length >= count, before + 2);
  }
  await page.click('#analyse');
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await page.screenshot({ path: path.join(ROOT, 'doc', 'web-page.png') });
  await page.click('#stop');
  console.log('doc/web-page.png written');
} finally {
  await chromium.close();
  server.closeAllConnections();
  server.close();
}
