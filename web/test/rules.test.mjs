// The page's rules of play and what a player reads off it, in headless
// chromium against the wasm engine: a loaded position waits for the player,
// Stop on an analysis never plays a move, the address and the stored game
// follow the game, an imported game comes back whole from its export, the
// analysis of an only move, exact mate distances, node counts and the
// thinking line, one error prefix, and the layout at 1280×800 and on a phone.
//
// These need the real engine; without a wasm build they are skipped, unless
// KORVANE_WEB_REAL_ENGINE=1 makes that a failure.

import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Chess } from 'chess.js';

import { startServer } from '../server.mjs';
import { launchBrowser } from './browser.mjs';
import { clearStorage, OUT, openTab, pageHelpers, realEngine, WEB, closeBrowserAndServer } from './harness.mjs';

const skip = !realEngine && process.env.KORVANE_WEB_REAL_ENGINE !== '1' ? 'no wasm engine built (make web)' : false;

// The Opera game (Paris 1858) as a player keeps it: tags, comments, marks, a variation.
const OPERA = `[Event "Casual game, Paris Opera"]
[Site "Paris FRA"]
[Date "1858.??.??"]
[Round "?"]
[White "Morphy, Paul"]
[Black "Duke Karl / Count Isouard"]
[Result "1-0"]
[WhiteElo "2690"]

{A famous game} 1. e4 e5 2. Nf3 d6 3. d4 Bg4?! {the pin costs time} 4. dxe5 Bxf3 (4... dxe5 5. Qxd8+ Kxd8)
5. Qxf3 dxe5 6. Bc4 Nf6 7. Qb3! Qe7 8. Nc3 c6 9. Bg5 b5?? 10. Nxb5!! cxb5 11. Bxb5+ Nbd7 12. O-O-O Rd8
13. Rxd7 Rxd7 14. Rd1 Qe6 15. Bxd7+ Nxd7 16. Qb8+!! Nxb8 17. Rd8# 1-0`;

// The FEN after the moves `sans` from the start.
function fenAfter(sans) {
  const game = new Chess();
  for (const san of sans) game.move(san);
  return game.fen();
}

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

async function visit(hash = '', { fresh = true } = {}) {
  await page.goto('about:blank');
  if (fresh) await clearStorage(page, origin);
  await page.goto(`${origin}/${hash}`, { waitUntil: 'load' });
  await h.engineLoaded();
}

async function importPgn(text) {
  await page.$eval('#pgn', (box, value) => {
    box.value = value;
  }, text);
  await page.click('#pgn-import');
}

const field = (name) => h.text(`#analysis [data-field="${name}"]`);
const panelState = () => page.$eval('#analysis', (panel) => panel.dataset.state);

describe('the page\'s rules of play and its texts', { skip }, () => {
  before(async () => {
    await mkdir(OUT, { recursive: true });
    server = await startServer({ root: WEB, port: 0, host: '127.0.0.1' });
    origin = `http://localhost:${server.address().port}`;
    chromium = await launchBrowser();
    await openPage({ width: 1280, height: 800 });
  });

  after(() => closeBrowserAndServer(chromium, server));

  test('a linked or loaded position with the engine to move is shown and waits until the engine is asked to play', async () => {
    const linked = 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1';
    await visit(`#fen=${encodeURIComponent(linked)}`);
    assert.equal(await page.$eval('#fen', (input) => input.value), linked);
    // The engine would have started its search at once, in the same task as the load.
    assert.equal(await panelState(), 'idle');
    assert.match(await h.text('#status'), /Black to move — move for either side/);
    const other = '6k1/5ppp/8/8/8/8/5PPP/R5K1 b - - 0 1';
    await h.setPosition(other);
    assert.equal(await panelState(), 'idle');
    assert.equal(decodeURIComponent(await page.evaluate(() => location.hash)), `#fen=${other}`);
    await page.select('#movetime', 'depth 2');
    await page.click('#engine-plays');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 1);
    assert.equal(await page.$eval('#side', (select) => select.value), 'w', 'the engine took the side to move');
    assert.deepEqual(problems, []);
  });

  test('Stop on an analysis with the engine to move does not make it move', async () => {
    await visit();
    await page.click('#analyse');
    await h.clickSquares('e2', 'e4');
    await h.waitFor(() => document.getElementById('analysis').dataset.state === 'running'
      && document.querySelector('#analysis [data-field="depth"]').textContent !== '–');
    await page.click('#stop');
    await h.waitFor(() => document.getElementById('analysis').dataset.state === 'idle');
    assert.deepEqual(await h.sans(), ['e4']);
    assert.equal(await panelState(), 'idle', 'the engine started a move after Stop');
    assert.deepEqual(problems, []);
  });

  test('the address follows the position, the clock and the side; the game survives a reload; New game clears it', async () => {
    await visit();
    await page.select('#movetime', 'tc 1+0');
    assert.match(await page.evaluate(() => decodeURIComponent(location.hash)), /tc=1\+0/);
    await page.select('#side', 'b');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 1);
    const hash = await page.evaluate(() => decodeURIComponent(location.hash));
    assert.match(hash, /side=b/);
    assert.match(hash, /tc=1\+0/);
    const played = await h.sans();
    assert.ok(hash.includes(`fen=${fenAfter(played)}`), `${hash} names no position after ${played}`);

    await visit('', { fresh: false });
    assert.deepEqual(await h.sans(), played);
    assert.equal(await page.$eval('#movetime', (select) => select.value), 'tc 1+0');
    assert.equal(await page.$eval('#side', (select) => select.value), 'b');
    assert.equal(await page.$eval('#clock-top', (slot) => slot.hidden), false);
    // The player's clock runs on from where it stood.
    assert.equal(await page.$eval('.clock[data-side="b"]', (clock) => clock.dataset.running), 'true');

    // A closed tab keeps it too.
    await openPage({ width: 1280, height: 800 });
    await visit('', { fresh: false });
    assert.deepEqual(await h.sans(), played);

    await page.click('#new-game');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 0);
    await page.select('#side', 'w');
    await page.select('#movetime', '1000');
    await visit('', { fresh: false });
    assert.deepEqual(await h.sans(), []);
    assert.equal(await page.$eval('#movetime', (select) => select.value), '1000');
    assert.equal(await page.evaluate(() => location.hash), '');
    assert.deepEqual(problems, []);
  });

  test('castling in the move list stays on one line', async () => {
    await visit();
    await importPgn(OPERA);
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 33);
    const castling = await page.$eval('#moves .move[data-ply="23"] .san', (san) => ({
      text: san.textContent, lines: san.getClientRects().length, height: san.getBoundingClientRect().height,
      line: parseFloat(getComputedStyle(san).lineHeight) || parseFloat(getComputedStyle(san).fontSize) * 1.5,
    }));
    assert.equal(castling.text, 'O-O-O');
    assert.ok(castling.lines === 1 && castling.height < castling.line * 1.5, `O-O-O wraps: ${JSON.stringify(castling)}`);
    assert.deepEqual(problems, []);
  });

  test('an imported game keeps its tags, comments, marks and variation through the export', async () => {
    await visit();
    await importPgn(OPERA);
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 33);
    assert.match(await h.text('#status'), /1 variation kept/);
    assert.equal(await page.$eval('#moves .move[data-ply="19"] .own-mark', (mark) => mark.textContent), '!!');
    await page.click('#pgn-export');
    await h.waitFor(() => document.getElementById('pgn').value.includes('Morphy'));
    const exported = await page.$eval('#pgn', (box) => box.value);
    for (const part of ['[White "Morphy, Paul"]', '[Black "Duke Karl / Count Isouard"]', '[Event "Casual game, Paris Opera"]',
      '[Date "1858.??.??"]', '[WhiteElo "2690"]', '[Result "1-0"]', '{A famous game}', 'Bg4?! {the pin costs time}',
      '(4... dxe5 5. Qxd8+ Kxd8)', 'Qb3!', 'b5??', 'Nxb5!!', 'Qb8+!!']) {
      assert.ok(exported.includes(part), `the export lost ${part}:\n${exported}`);
    }
    assert.match(exported, /1-0$/);
    assert.deepEqual(problems, []);
  });

  test('Analyse of an only move scores the position after it; mates are exact whatever was searched before', async () => {
    await visit();
    await importPgn(OPERA);
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 33);
    // After 16. Qb8+ Black's only move is Nxb8, and 17. Rd8# follows.
    await page.click('#moves .move[data-ply="31"]');
    await page.click('#analyse');
    await h.waitFor(() => document.querySelector('#analysis [data-field="score"]').textContent === '#1');
    assert.match(await field('pv'), /^16\.\.\. Nxb8 17\. Rd8#/);
    assert.notEqual(await field('nodes'), '0');
    assert.ok(Number(await field('depth')) >= 2);
    // The position before it is a mate in two, though the table has seen the mate one ply later.
    await page.keyboard.press('ArrowLeft');
    await h.waitFor(() => document.querySelector('#analysis [data-field="score"]').textContent.startsWith('#'));
    assert.equal(await field('score'), '#2');
    await page.keyboard.press('ArrowRight');
    await h.waitFor(() => document.querySelector('#analysis [data-field="score"]').textContent.startsWith('#'));
    assert.equal(await field('score'), '#1');
    await page.click('#stop');
    assert.deepEqual(problems, []);
  });

  test('a long iteration of an analysis shows "thinking: depth N+1, elapsed …"', async () => {
    await visit();
    await importPgn(OPERA);
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 33);
    await page.click('#moves .move[data-ply="14"]');
    await page.click('#analyse');
    await h.waitFor(() => Number(document.querySelector('#analysis [data-field="depth"]').textContent) >= 6
      && /^thinking: depth \d+, elapsed \d+ s$/.test(document.querySelector('#analysis [data-field="progress"]')?.textContent)
      && !document.querySelector('#analysis [data-field="progress"]').hidden);
    const shown = await page.evaluate(() => ({
      depth: Number(document.querySelector('#analysis [data-field="depth"]').textContent),
      progress: document.querySelector('#analysis [data-field="progress"]').textContent,
    }));
    assert.match(shown.progress, new RegExp(`^thinking: depth ${shown.depth + 1}, `));
    await page.click('#stop');
    await h.waitFor(() => document.querySelector('#analysis [data-field="progress"]').hidden);
    assert.deepEqual(problems, []);
  });

  test('an analysis counts the nodes of its own position, not on from the last one', async () => {
    await visit();
    await importPgn(OPERA);
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 33);
    await page.click('#moves .move[data-ply="14"]');
    await page.click('#analyse');
    await h.waitFor(() => Number(document.querySelector('#analysis [data-field="depth"]').textContent) >= 6);
    const before = Number((await field('nodes')).replace(/,/g, ''));
    await page.evaluate(() => {
      window.firstNodes = null;
      const nodes = document.querySelector('#analysis [data-field="nodes"]');
      new MutationObserver(() => {
        if (window.firstNodes === null && nodes.textContent !== '–') window.firstNodes = nodes.textContent;
      }).observe(nodes, { childList: true, characterData: true, subtree: true });
    });
    await page.keyboard.press('ArrowRight');
    await h.waitFor(() => window.firstNodes !== null);
    const first = Number((await page.evaluate(() => window.firstNodes)).replace(/,/g, ''));
    assert.ok(first < before, `the next position starts at ${first} nodes, the last one ended at ${before}`);
    await page.click('#stop');
    assert.deepEqual(problems, []);
  });

  test('after "Review done" the analysis card no longer says that it reviews', async () => {
    await visit();
    await importPgn('1. e4 e5 2. Qh5 Nc6 3. Qxe5+ Nxe5');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 6);
    await page.select('#review-strength', 'depth 2');
    await page.click('#review');
    await h.waitFor(() => /Review done/.test(document.getElementById('status').textContent));
    assert.doesNotMatch(await field('pv'), /Reviewing/);
    assert.deepEqual(problems, []);
  });

  test('a bad FEN is reported with one "Invalid FEN" prefix', async () => {
    await visit();
    await h.loadFen('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0');
    await h.waitFor(() => document.getElementById('status').dataset.kind === 'error');
    const text = await h.text('#status');
    assert.match(text, /^Invalid FEN: \S/);
    assert.doesNotMatch(text, /Invalid FEN.*Invalid FEN/i);
    assert.deepEqual(problems, []);
  });

  test('at 1280×800 on a clock: each clock beside its side, the game buttons on the screen, a legible bar score', async () => {
    await visit('#tc=5+3');
    const seen = () => page.evaluate(() => {
      const rect = (selector) => document.querySelector(selector).getBoundingClientRect();
      const board = rect('#board');
      const text = document.querySelector('#eval-bar .eval-text');
      const style = getComputedStyle(text);
      return {
        white: rect('.clock[data-side="w"]').top >= board.bottom ? 'below' : rect('.clock[data-side="w"]').bottom <= board.top ? 'above' : 'beside',
        black: rect('.clock[data-side="b"]').top >= board.bottom ? 'below' : rect('.clock[data-side="b"]').bottom <= board.top ? 'above' : 'beside',
        offScreen: ['#new-game', '#open-import', '#engine-plays', '#take-back', '#flip'].filter((id) => rect(id).bottom > innerHeight),
        bar: { size: parseFloat(style.fontSize), writing: style.writingMode, transform: style.transform },
      };
    });
    const first = await seen();
    assert.deepEqual(first, { white: 'below', black: 'above', offScreen: [], bar: { size: first.bar.size, writing: 'horizontal-tb', transform: 'none' } });
    assert.ok(first.bar.size >= 11, `the bar's score is ${first.bar.size} px`);
    await page.click('#flip');
    const flipped = await seen();
    assert.deepEqual([flipped.white, flipped.black], ['above', 'below']);
    await page.screenshot({ path: path.join(OUT, 'rules-clocks.png') });
    assert.deepEqual(problems, []);
  });

  test('at 1280×800, Import PGN… beside New game imports a game; the footer opens the help and links the licence', async () => {
    await openPage({ width: 1280, height: 800 });
    await visit();
    const button = await page.$eval('#open-import', (element) => {
      const rect = element.getBoundingClientRect();
      return { bottom: rect.bottom, right: rect.right, beside: element.previousElementSibling?.id };
    });
    assert.ok(button.bottom <= 800 && button.right <= 1280, `Import PGN… at ${JSON.stringify(button)}`);
    assert.equal(button.beside, 'new-game');
    await page.click('#open-import');
    assert.equal(await page.$eval('#import-dialog', (dialog) => dialog.open), true);
    await page.$eval('#import-text', (box) => {
      box.value = '1. f3 e5 2. g4 Qh4# 0-1';
    });
    await page.click('#import-go');
    await h.waitFor(() => document.querySelectorAll('#moves .san').length === 4);
    assert.equal(await page.$eval('#import-dialog', (dialog) => dialog.open), false);
    assert.match(await h.text('#status'), /Game imported: 4 half-moves/);
    // The card of the Review button is named for it.
    assert.equal(await page.$eval('#review', (element) => element.closest('.card').querySelector('h2').textContent), 'Review');
    await page.click('#open-help');
    assert.equal(await page.$eval('#help', (dialog) => dialog.open), true);
    const help = await h.text('#help');
    for (const words of ['The bar beside the board', 'The graph', 'The review\'s marks', 'The summary', 'Source and licence']) {
      assert.ok(help.includes(words), `the help says nothing under "${words}"`);
    }
    await page.click('#help button[value="close"]');
    assert.equal(await page.$eval('#help', (dialog) => dialog.open), false);
    const licence = await page.$eval('footer a[href="LICENSE.txt"]', (link) => link.href);
    const answer = await page.evaluate(async (url) => {
      const response = await fetch(url);
      return { status: response.status, text: (await response.text()).slice(0, 200) };
    }, licence);
    assert.equal(answer.status, 200);
    assert.match(answer.text, /GNU GENERAL PUBLIC LICENSE/);
    assert.deepEqual(problems, []);
  });

  test('on a phone the coordinates stay in the corners of their squares, clear of the pieces', async () => {
    await openPage({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await visit();
    const overlaps = await page.evaluate(() => {
      // The squares are those of chessground's container (a whole number of pixels each).
      const board = document.querySelector('#board cg-container').getBoundingClientRect();
      const size = board.width / 8;
      const found = [];
      for (const coord of document.querySelectorAll('#board coords coord')) {
        const range = document.createRange();
        range.selectNodeContents(coord);
        const glyph = range.getBoundingClientRect();
        // The glyph's square, and how far into it the glyph reaches from the square's nearest corner.
        const column = Math.min(7, Math.floor((glyph.left + glyph.width / 2 - board.left) / size));
        const row = Math.min(7, Math.floor((glyph.top + glyph.height / 2 - board.top) / size));
        const left = board.left + column * size;
        const top = board.top + row * size;
        const intoX = Math.min(glyph.right - left, left + size - glyph.left) / size;
        const intoY = Math.min(glyph.bottom - top, top + size - glyph.top) / size;
        // On a phone a piece is drawn in the middle 80 % of its square, and its image keeps a
        // margin of about a tenth of its own: the pieces leave the outer 17 % of a square free.
        // The glyph's box must stay in that band on one axis, and in the corner on both.
        if (Math.min(intoX, intoY) > 0.17 || Math.max(intoX, intoY) > 0.35) found.push(`${coord.textContent}: ${intoX.toFixed(2)} × ${intoY.toFixed(2)} of a square`);
      }
      return found;
    });
    assert.deepEqual(overlaps, []);
    assert.deepEqual(problems, []);
  });
});
