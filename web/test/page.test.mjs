// The page in a real headless browser, served by the local server: it loads
// cross-origin isolated and without errors, the engine answers a move played
// by clicking, analysis finds a mate in one and ends on Stop, a bad FEN is
// reported. A screenshot goes to build/web-test/page.png.
//
// It runs against the wasm engine when build/web/ holds it; otherwise
// against a stand-in engine worker (stand-in-engine.js) in a copy of the page
// under build/web-test/site/. KORVANE_WEB_REAL_ENGINE=1 makes a missing wasm
// engine a failure.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Chess } from 'chess.js';

import { startServer } from '../server.mjs';
import { launchBrowser } from './browser.mjs';
import { OUT, WEB, openTab, pageHelpers, realEngine, siteRoot, closeBrowserAndServer } from './harness.mjs';

let server;
let origin;
let chromium;
let page;
let problems = [];
let helpers;

// A new tab whose problems are gathered in `problems` (a fresh list per tab).
async function openPage(viewport) {
  const opened = await openTab(chromium.browser, viewport);
  problems = opened.problems;
  helpers = pageHelpers(opened.tab);
  return opened.tab;
}

before(async () => {
  assert.ok(existsSync(path.join(WEB, 'index.html')), 'build/web/index.html is missing: build the page first');
  await mkdir(OUT, { recursive: true });
  server = await startServer({ root: await siteRoot(), port: 0, host: '127.0.0.1' });
  origin = `http://localhost:${server.address().port}`;
  chromium = await launchBrowser();
  page = await openPage({ width: 1280, height: 860 });
  console.log(`# engine: ${realEngine ? 'wasm engine from build/web/' : 'stand-in worker (no wasm engine built)'}`);
});

after(() => closeBrowserAndServer(chromium, server));

const text = (...args) => helpers.text(...args);
const sans = () => helpers.sans();
const squareCentre = (square) => helpers.squareCentre(square);
const clickSquares = (...squares) => helpers.clickSquares(...squares);
const waitFor = (...args) => helpers.waitFor(...args);
const loadFen = (fen) => helpers.loadFen(fen);

describe('the page in a browser', () => {
  test('loads cross-origin isolated, with no errors, and the engine comes up', async () => {
    await page.goto(`${origin}/`, { waitUntil: 'load' });
    assert.equal(await page.evaluate(() => globalThis.crossOriginIsolated), true);
    for (const id of ['board', 'moves', 'status', 'analysis', 'score-graph', 'fen', 'load-fen', 'new-game', 'flip',
      'analyse', 'stop', 'take-back', 'side', 'movetime', 'pgn-export', 'pgn-import']) {
      assert.ok(await page.$(`#${id}`), `#${id} is missing`);
    }
    await waitFor(() => !document.getElementById('status').textContent.includes('loading'));
    assert.match(await text('#status'), /Your move \(White\)/);
    assert.equal(await page.$eval('#fen', (input) => input.value), new Chess().fen());
    assert.deepEqual(problems, []);
  });

  test('a move played by clicking two squares gets a legal reply', async () => {
    await page.select('#movetime', '250');
    await clickSquares('e2', 'e4');
    await waitFor(() => document.querySelectorAll('#moves .san').length >= 2);
    const played = await sans();
    assert.equal(played.length, 2);
    assert.equal(played[0], 'e4');
    const game = new Chess();
    game.move('e4');
    assert.doesNotThrow(() => game.move(played[1]), `the reply ${played[1]} is not legal`);
    await waitFor((fen) => document.getElementById('fen').value === fen, game.fen());
    await waitFor(() => document.getElementById('status').dataset.kind === 'turn');
    assert.equal(await page.$$eval('#score-graph circle', (dots) => dots.length), 1, 'the reply\'s score is not drawn');
    assert.deepEqual(problems, []);
  });

  test('PGN export downloads the game, and importing it brings the moves back', async () => {
    const downloads = path.join(OUT, 'downloads');
    await rm(downloads, { recursive: true, force: true });
    await mkdir(downloads, { recursive: true });
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const played = await sans();
    await page.click('#pgn-export');
    await waitFor(() => document.getElementById('pgn').value.includes('[Result "*"]'));
    const exported = await page.$eval('#pgn', (box) => box.value);
    assert.match(exported, new RegExp(`1\\. e4 ${played[1]}`));
    const file = path.join(downloads, 'korvane-game.pgn');
    for (let tries = 0; !existsSync(file) && tries < 100; tries += 1) await new Promise((r) => setTimeout(r, 100));
    assert.equal((await readFile(file, 'utf8')).trim(), exported.trim());

    await page.click('#new-game');
    await waitFor(() => document.querySelectorAll('#moves .san').length === 0);
    await page.click('#pgn-import');
    await waitFor(() => document.querySelectorAll('#moves .san').length === 2);
    assert.deepEqual(await sans(), played);
    await page.$eval('#pgn', (box) => {
      box.value = '1. e4 e5 2. Ke3';
    });
    await page.click('#pgn-import');
    await waitFor(() => document.getElementById('status').dataset.kind === 'error');
    assert.match(await text('#status'), /Invalid PGN/);
    assert.deepEqual(await sans(), played);
    assert.deepEqual(problems, []);
  });

  test('a bad FEN is reported in the status line and leaves the game alone', async () => {
    const before = await sans();
    await loadFen('this is no position');
    await waitFor(() => document.getElementById('status').dataset.kind === 'error');
    assert.match(await text('#status'), /Invalid FEN/);
    assert.deepEqual(await sans(), before);
    await loadFen('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0');
    assert.match(await text('#status'), /Invalid FEN/);
    assert.deepEqual(await sans(), before);
    assert.deepEqual(problems, []);
  });

  test('a FEN being typed survives a redraw of the page before it is loaded', async () => {
    const fen = '6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1';
    await page.$eval('#fen', (input) => {
      input.value = '';
    });
    await page.type('#fen', fen);
    // The field loses the focus (as on a click elsewhere) and the page redraws: the text stays.
    await page.$eval('#fen', (input) => input.blur());
    await page.click('#flip');
    assert.equal(await page.$eval('#fen', (input) => input.value), fen);
    await page.click('#load-fen');
    await waitFor((value) => document.getElementById('fen').value === value, fen);
    await page.click('#flip');
    assert.deepEqual(problems, []);
  });

  test('analysis of a mate in one shows the mating move and ends on Stop', async () => {
    await loadFen('6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1');
    await waitFor(() => document.querySelectorAll('#moves .san').length === 0);
    await page.click('#analyse');
    await waitFor(() => document.querySelector('#analysis [data-field="pv"]').textContent.includes('Ra8#'));
    assert.match(await text('#analysis [data-field="pv"]'), /^1\. Ra8#/);
    assert.equal(await text('#analysis [data-field="score"]'), '#1');
    await page.click('#stop');
    await waitFor(() => document.getElementById('analysis').dataset.state === 'idle');
    assert.equal(await page.$eval('#stop', (button) => button.disabled), true);
    assert.deepEqual(await sans(), [], 'stopping the analysis played a move');
    await page.screenshot({ path: path.join(OUT, 'page.png') });
    assert.deepEqual(problems, []);
  });

  test('the mate played on the board ends the game', async () => {
    await clickSquares('a1', 'a8');
    await waitFor(() => document.getElementById('status').dataset.kind === 'over');
    assert.match(await text('#status'), /Checkmate — White wins/);
    assert.deepEqual(await sans(), ['Ra8#']);
    assert.deepEqual(problems, []);
  });

  test('take back returns to the position before the move', async () => {
    await page.click('#take-back');
    await waitFor(() => document.querySelectorAll('#moves .san').length === 0);
    assert.equal(await page.$eval('#fen', (input) => input.value), '6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1');
    assert.match(await text('#status'), /White to move — move for either side/);
    assert.deepEqual(problems, []);
  });

  test('a pawn on the last rank asks for its piece; flip turns the board', async () => {
    await loadFen('8/P5k1/8/8/8/8/6K1/8 w - - 0 1');
    await waitFor(() => document.querySelectorAll('#moves .san').length === 0);
    await clickSquares('a7', 'a8');
    await waitFor(() => !document.getElementById('promotion').hidden);
    await page.click('#promotion [data-piece="r"]');
    await waitFor(() => document.querySelectorAll('#moves .san').length >= 1);
    assert.equal((await sans())[0], 'a8=R');
    // A loaded position is an analysis board: the engine plays when asked to.
    assert.match(await text('#status'), /Black to move — move for either side/);
    await page.click('#engine-plays');
    await waitFor(() => document.querySelectorAll('#moves .san').length >= 2);
    assert.equal(await page.$eval('#side', (select) => select.value), 'w');
    await page.click('#flip');
    assert.equal(await page.$eval('#board', (board) => board.classList.contains('orientation-black')), true);
    await page.click('#flip');
    assert.equal(await page.$eval('#board', (board) => board.classList.contains('orientation-white')), true);
    assert.deepEqual(problems, []);
  });

  test('fits a phone screen without sideways scrolling and plays by touch', async () => {
    await page.close();
    page = await openPage({ width: 375, height: 740, isMobile: true, hasTouch: true });
    await page.goto(`${origin}/`, { waitUntil: 'load' });
    await page.click('#new-game');
    await waitFor(() => document.getElementById('board').getBoundingClientRect().width > 300);
    const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, view: innerWidth }));
    assert.ok(widths.page <= widths.view, `the page is ${widths.page} px wide on a ${widths.view} px screen`);
    for (const square of ['d2', 'd4']) {
      const { x, y } = await squareCentre(square);
      await page.touchscreen.tap(x, y);
    }
    await waitFor(() => document.querySelectorAll('#moves .san').length >= 2);
    assert.equal((await sans())[0], 'd4');
    await page.screenshot({ path: path.join(OUT, 'page-phone.png'), fullPage: true });
    assert.deepEqual(problems, []);
  });
});
