// The page as an analysis board, in headless chromium against the wasm
// engine: moving through a game by click and by key and analysing an earlier
// position, a linked position, the review of a game with a blunder and its
// marks in PGN, a game on a clock lost on time, the scores of mates and of
// the shallow searches' king captures, and phone widths.
//
// These need the real engine (its scores and its clock handling); without a
// wasm build they are skipped, unless KORVANE_WEB_REAL_ENGINE=1 makes that a
// failure.

import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Chess } from 'chess.js';

import { startServer } from '../server.mjs';
import { launchBrowser } from './browser.mjs';
import { clearStorage, OUT, WEB, openTab, pageHelpers, realEngine, closeBrowserAndServer } from './harness.mjs';

const skip = !realEngine && process.env.KORVANE_WEB_REAL_ENGINE !== '1' ? 'no wasm engine built (make web)' : false;

let server;
let origin;
let chromium;
let page;
let problems;
let h;

async function openPage(viewport) {
  await page?.close();
  ({ tab: page, problems } = await openTab(chromium.browser, viewport));
  h = pageHelpers(page);
}

// A fresh load of the page at `hash` (no game kept from before), the engine up.
async function visit(hash = '') {
  await page.goto('about:blank');
  await clearStorage(page, origin);
  await page.goto(`${origin}/${hash}`, { waitUntil: 'load' });
  await h.engineLoaded();
}

const fen = () => page.$eval('#fen', (input) => input.value);
const shownPly = () => page.$eval('#moves .move.current', (move) => Number(move.dataset.ply)).catch(() => 0);

async function importPgn(text) {
  await page.$eval('#pgn', (box, value) => {
    box.value = value;
  }, text);
  await page.click('#pgn-import');
}

// The FEN after each ply of a game given in SAN (index 0: the start).
function fens(moves, start) {
  const game = new Chess(start);
  return [game.fen(), ...moves.map((san) => (game.move(san), game.fen()))];
}

describe('the page as an analysis board', { skip }, () => {
  before(async () => {
    if (!realEngine) throw new Error('build/web/ holds no wasm engine (korvane.wasm, engine-worker.js): run make web');
    await mkdir(OUT, { recursive: true });
    server = await startServer({ root: WEB, port: 0, host: '127.0.0.1' });
    origin = `http://localhost:${server.address().port}`;
    chromium = await launchBrowser();
    await openPage({ width: 1280, height: 900 });
  });

  after(() => closeBrowserAndServer(chromium, server));

  test('moves through an imported game by click and key, analyses an earlier position, and replaces the rest by a move', async () => {
    await visit();
    const moves = ['e4', 'e5', 'Nf3', 'Nc6', 'Bb5', 'a6'];
    const at = fens(moves);
    await importPgn('1. e4 e5 2. Nf3 Nc6 3. Bb5 a6');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 6);
    assert.equal(await fen(), at[6]);

    await page.click('#moves .move[data-ply="3"]');
    assert.equal(await fen(), at[3]);
    assert.equal(await shownPly(), 3);
    assert.equal(await page.$eval('#board .last-move', () => true).catch(() => false), true);
    const steps = [['ArrowLeft', 2], ['ArrowLeft', 1], ['Home', 0], ['ArrowLeft', 0], ['ArrowRight', 1], ['End', 6],
      ['ArrowRight', 6], ['ArrowLeft', 5], ['ArrowLeft', 4]];
    for (const [key, ply] of steps) {
      await page.keyboard.press(key);
      assert.equal(await fen(), at[ply], `after ${key}`);
    }
    await page.click('#nav-back');
    assert.equal(await fen(), at[3]);
    await page.click('#nav-forward');
    assert.equal(await fen(), at[4]);
    assert.match(await h.text('#status'), /After 2\.\.\. Nc6/);

    // The analysis is of the position on show: White's third move.
    await page.click('#analyse');
    await h.waitFor(() => /^3\. /.test(document.querySelector('#analysis [data-field="pv"]').textContent));
    const line = (await h.text('#analysis [data-field="pv"]')).replace(/^3\. /, '').split(' ')[0];
    assert.doesNotThrow(() => new Chess(at[4]).move(line), `${line} is not a move of the position on show`);
    assert.deepEqual(await h.sans(), moves, 'analysing played or dropped moves');
    await page.click('#stop');
    await h.waitFor(() => document.getElementById('analysis').dataset.state === 'idle');

    // A move made here replaces 3. Bb5 a6; after an analysis the engine answers it when asked to.
    await h.clickSquares('f1', 'c4');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 5);
    await page.click('#engine-plays');
    await h.waitFor(() => {
      const list = [...document.querySelectorAll('#moves .san')].map((san) => san.textContent);
      return list.length === 6 && list[4] === 'Bc4';
    });
    const played = await h.sans();
    assert.deepEqual(played.slice(0, 5), ['e4', 'e5', 'Nf3', 'Nc6', 'Bc4']);
    assert.doesNotThrow(() => new Chess(fens(played.slice(0, 5))[5]).move(played[5]));
    assert.equal(await shownPly(), 6);
    assert.deepEqual(problems, []);
  });

  test('a move made at an earlier position says that it replaced the rest', async () => {
    await visit();
    await page.select('#movetime', 'depth 2');
    await importPgn('1. d4 d5 2. c4 e6');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 4);
    await page.click('#moves .move[data-ply="2"]');
    await page.click('#analyse');
    await h.clickSquares('g1', 'f3');
    await h.waitFor(() => document.getElementById('status').dataset.kind === 'info');
    assert.match(await h.text('#status'), /The moves from 2\. c4 on were replaced by Nf3/);
    assert.deepEqual(await h.sans(), ['d4', 'd5', 'Nf3']);
    await page.click('#stop');
    assert.deepEqual(problems, []);
  });

  test('a position in the address is loaded; a bad one is refused with a message', async () => {
    const linked = '8/8/8/4k3/8/8/4P3/4K3 w - - 0 1';
    await visit(`#fen=${encodeURIComponent(linked)}`);
    assert.equal(await fen(), linked);
    await visit('#fen=8/8/8/8/8/8/8/8%20w%20-%20-%200%201');
    assert.equal(await page.$eval('#status', (status) => status.dataset.kind), 'error');
    assert.match(await h.text('#status'), /Refused: the position in the address is not valid/);
    assert.equal(await fen(), new Chess().fen());
    assert.deepEqual(problems, []);
  });

  test('the review at depth 4 marks the queen left to be taken ??, with a better move, and the export carries $4', async () => {
    await visit();
    // 3. Qxe5+ takes a pawn that the knight on c6 guards.
    await importPgn('1. e4 e5 2. Qh5 Nc6 3. Qxe5+ Nxe5');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 6);
    await page.select('#review-strength', 'depth 4');
    // Started, stepped through and looked at in one go, while the engine
    // still works on the first position.
    const during = await page.evaluate(() => {
      window.counts = [];
      const count = document.querySelector('#review-progress .count');
      new MutationObserver(() => window.counts.push(count.textContent)).observe(count, { childList: true, characterData: true, subtree: true });
      document.getElementById('review').click();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true }));
      return {
        fen: document.getElementById('fen').value,
        progress: !document.getElementById('review-progress').hidden,
        analyse: document.getElementById('analyse').disabled,
        takeBack: document.getElementById('take-back').disabled,
      };
    });
    assert.deepEqual(during, { fen: new Chess().fen(), progress: true, analyse: true, takeBack: true });
    await h.waitFor(() => document.getElementById('review-progress').hidden);
    const counts = await page.evaluate(() => window.counts);
    assert.deepEqual(counts.filter((count, index) => count !== counts[index - 1]),
      ['0 / 7', '1 / 7', '2 / 7', '3 / 7', '4 / 7', '5 / 7', '6 / 7', '7 / 7'].slice(counts[0] === '0 / 7' ? 0 : 1));
    assert.equal(await page.$eval('#moves .move[data-ply="5"] .mark', (mark) => mark.textContent), '??');
    const title = await page.$eval('#moves .move[data-ply="5"]', (move) => move.title);
    const best = /best was (\S+)/.exec(title)?.[1];
    assert.ok(best && best !== 'Qxe5+', `the blunder's better move: "${title}"`);
    assert.doesNotThrow(() => new Chess(fens(['e4', 'e5', 'Qh5', 'Nc6'])[4]).move(best));
    assert.equal(await page.$$eval('#score-graph circle', (dots) => dots.length), 7);
    await page.click('#moves .move[data-ply="5"]');
    assert.match(await h.text('#review-note'), /^3\. Qxe5\+\?\? blunder \([+-]\d+\.\d\d → -\d+\.\d\d\) — best was /);

    // A click on the graph goes to that position.
    const box = await (await page.$('#score-graph svg')).boundingBox();
    await page.mouse.click(box.x + 4, box.y + box.height / 2);
    assert.equal(await fen(), new Chess().fen());

    await page.click('#pgn-export');
    await h.waitFor(() => document.getElementById('pgn').value.includes('Qxe5+'));
    const exported = await page.$eval('#pgn', (box) => box.value);
    // The movetext wraps at 80 columns, which may fall between the mark and its comment.
    assert.match(exported, new RegExp(`3\\. Qxe5\\+ \\$4\\s\\{Blunder; best ${best.replace(/[+]/g, '\\+')}\\}`));
    const marks = await page.$$eval('#moves .mark', (found) => found.map((mark) => `${mark.closest('[data-ply]').dataset.ply}${mark.textContent}`));

    await page.click('#new-game');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 0);
    await importPgn(exported);
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 6);
    assert.deepEqual(await page.$$eval('#moves .mark', (found) => found.map((mark) => `${mark.closest('[data-ply]').dataset.ply}${mark.textContent}`)), marks);
    assert.equal(await page.$eval('#moves .move[data-ply="5"]', (move) => move.title), title);
    assert.deepEqual(problems, []);
  });

  test('on a clock from the address, the engine\'s clock moves, take back restores the clocks, and the player\'s flag falls: a loss on time', async () => {
    await visit();
    assert.equal(await page.$eval('#clock-top', (slot) => slot.hidden), true);
    assert.deepEqual(await page.$$eval('#movetime optgroup[data-clock] option', (options) => options.map((option) => option.textContent)),
      ['1+0', '3+2', '5+3', '10+5', '15+10']);
    await page.select('#movetime', 'tc 3+2');
    assert.equal(await h.text('.clock[data-side="w"] .time'), '3:00');
    assert.equal(await h.text('.clock[data-side="b"] .time'), '3:00');

    await visit('#tc=4s+0');
    assert.equal(await page.$eval('#clock-top', (slot) => slot.hidden), false);
    assert.match(await page.$eval('#movetime', (select) => select.selectedOptions[0].textContent), /4 s \+ 0/);
    assert.equal(await h.text('.clock[data-side="w"] .time'), '4.0');
    assert.equal(await h.text('.clock[data-side="b"] .time'), '4.0');
    await h.clickSquares('e2', 'e4');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 2);
    const engineClock = await h.text('.clock[data-side="b"] .time');
    assert.notEqual(engineClock, '4.0', 'the engine\'s clock did not run');
    assert.ok(Number(engineClock) > 0 && Number(engineClock) < 4, `the engine's clock shows ${engineClock}`);

    // Take back sets both clocks back to the position it returns to: here
    // the start, both at the full time, stopped until the first move.
    await page.click('#take-back');
    assert.deepEqual(await h.sans(), []);
    assert.equal(await h.text('.clock[data-side="w"] .time'), '4.0');
    assert.equal(await h.text('.clock[data-side="b"] .time'), '4.0');
    assert.equal(await page.$eval('.clock[data-running="true"]', () => true).catch(() => false), false);

    await h.clickSquares('e2', 'e4');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 2);
    const replyClock = await h.text('.clock[data-side="b"] .time');
    await h.waitFor(() => document.getElementById('status').dataset.kind === 'over');
    assert.equal(await h.text('#status'), 'White lost on time — Black wins');
    assert.equal(await h.text('.clock[data-side="w"] .time'), '0.0');
    assert.equal(await h.text('.clock[data-side="b"] .time'), replyClock, 'the engine\'s clock ran on after the flag');
    assert.equal(await page.$eval('#moves .result', (result) => result.textContent), '0-1');
    await page.click('#pgn-export');
    await h.waitFor(() => document.getElementById('pgn').value.includes('TimeControl'));
    const exported = await page.$eval('#pgn', (box) => box.value);
    assert.match(exported, /\[TimeControl "4\+0"\]/);
    assert.match(exported, /\[Result "0-1"\]/);
    assert.match(exported, /\[Termination "time forfeit"\]/);
    assert.match(exported, /0-1$/);
    assert.deepEqual(problems, []);
  });

  test('a king capture of the shallow searches shows a decisive score, not a mate; the proven mate #1', async () => {
    // Depth 2 sees Qd6 take the king (a stalemate, in fact): the engine
    // prints a large finite score, which fills the bar but is no mate;
    // depth 3 finds Qd8#.
    await visit(`#fen=${encodeURIComponent('k7/8/1K6/8/8/8/8/3Q4 w - - 0 1')}`);
    await page.evaluate(() => {
      window.seen = [];
      const panel = document.getElementById('analysis');
      new MutationObserver(() => {
        const field = (name) => panel.querySelector(`[data-field="${name}"]`).textContent;
        const bar = document.getElementById('eval-bar');
        window.seen.push(`${field('depth')} ${field('score')} ${bar.dataset.kind} ${bar.style.getPropertyValue('--white-share')}`);
      }).observe(panel, { subtree: true, childList: true, characterData: true });
    });
    await page.click('#analyse');
    await h.waitFor(() => window.seen.some((entry) => entry.startsWith('3 ')));
    const seen = await page.evaluate(() => window.seen);
    assert.ok(seen.some((entry) => /^2 \+\d+\.\d\d pawns 1$/.test(entry)), `depth 2: ${seen.join(', ')}`);
    assert.ok(seen.includes('3 #1 mate 1'), `depth 3: ${seen.join(', ')}`);
    await page.click('#stop');
    await h.waitFor(() => document.getElementById('analysis').dataset.state === 'idle');

    await h.setPosition('6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1');
    await page.click('#analyse');
    await h.waitFor(() => document.querySelector('#analysis [data-field="score"]').textContent === '#1');
    assert.equal(await h.text('#eval-bar .eval-text'), '#1');
    await page.click('#stop');
    assert.deepEqual(problems, []);
  });

  for (const width of [320, 360, 390, 430]) {
    test(`at ${width} px: no sideways scrolling, coordinates inside the board, every control within the screen`, async () => {
      await openPage({ width, height: 800, isMobile: true, hasTouch: true });
      await visit();
      const seen = await page.evaluate(() => {
        const board = document.getElementById('board').getBoundingClientRect();
        const outside = (rect) => rect.left < board.left - 0.5 || rect.right > board.right + 0.5
          || rect.top < board.top - 0.5 || rect.bottom > board.bottom + 0.5;
        const coords = [...document.querySelectorAll('#board coords coord')].filter((coord) => outside(coord.getBoundingClientRect()))
          .map((coord) => `${coord.textContent} ${JSON.stringify(coord.getBoundingClientRect())} board ${JSON.stringify(board)}`);
        const controls = [...document.querySelectorAll('button, select, input, textarea, .file-button')]
          .filter((element) => element.offsetParent !== null || element.closest('.file-button'))
          .map((element) => ({ id: element.id || element.className, rect: element.getBoundingClientRect() }))
          .filter(({ rect }) => rect.width > 0 && (rect.left < -0.5 || rect.right > innerWidth + 0.5))
          .map(({ id }) => id);
        return { page: document.documentElement.scrollWidth, view: innerWidth, coords, controls };
      });
      assert.ok(seen.page <= seen.view, `the page is ${seen.page} px wide on a ${seen.view} px screen`);
      assert.deepEqual(seen.coords, [], 'coordinates outside the board');
      assert.deepEqual(seen.controls, [], 'controls past the screen\'s edges');
      assert.deepEqual(problems, []);
    });
  }
});
