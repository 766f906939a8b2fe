// The page's state changes (game.js) under node, without a browser: game.js
// reaches the drawing and the engine only through what connect() gives it,
// here a recorder. And the page's modules import one another without a
// circle, game.js neither the drawing nor the engine.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { Chess } from 'chess.js';

import { parseTimeControl } from '../src/clock.js';
import * as game from '../src/game.js';
import { plies, state } from '../src/state.js';

const SRC = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src');

// What game.js asked of the page: every call by name, in order; a clock the
// test moves by hand.
let calls;
let now;
function connectRecorder() {
  calls = [];
  now = 1000;
  const record = (name) => (...args) => calls.push([name, ...args]);
  game.connect({
    draw: record('draw'),
    drawStatus: record('drawStatus'),
    drawClocks: record('drawClocks'),
    clearInfo: record('clearInfo'),
    engineTurn: record('engineTurn'),
    runAnalysis: record('runAnalysis'),
    stopSearch: record('stopSearch'),
    stopSearches: record('stopSearches'),
    cancelReview: record('cancelReview'),
    now: () => now,
  });
}
const asked = (name) => calls.filter((call) => call[0] === name).length;
const sans = () => state.game.history();

beforeEach(() => {
  connectRecorder();
  // What the page's own cancelReview and stopSearches would end.
  state.review = null;
  state.analysing = false;
  game.setTimeControl(null);
  game.takeSide('w');
  game.newGame();
  calls.length = 0;
});

describe('moves', () => {
  test('a move on the board is played, redrawn and hands the engine its turn; an illegal one is refused', () => {
    assert.equal(game.playMove({ from: 'e2', to: 'e4' }), true);
    assert.deepEqual(sans(), ['e4']);
    assert.equal(state.shown, 1);
    assert.ok(asked('draw') >= 1 && asked('engineTurn') === 1);
    assert.equal(game.playMove({ from: 'e2', to: 'e5' }), false);
    assert.deepEqual(sans(), ['e4']);
  });

  test('a move before the end replaces the rest of the game, and says so', () => {
    for (const move of ['e4', 'e5', 'Nf3']) state.game.move(move);
    state.scores.set(3, 40);
    game.showPly(1);
    assert.equal(game.playMove({ from: 'c7', to: 'c5' }), true);
    assert.deepEqual(sans(), ['e4', 'c5']);
    assert.equal(state.scores.has(3), false);
    assert.match(state.message.text, /The moves from 1\.\.\. e5 on were replaced by c5/);
  });

  test('the engine\'s move is played at the end; no move or an illegal one is a notice', () => {
    game.playMove({ from: 'e2', to: 'e4' });
    game.engineMoved('e7e5', 1);
    assert.deepEqual(sans(), ['e4', 'e5']);
    assert.equal(state.shown, 2);
    game.engineMoved(null, 2);
    assert.match(state.message.text, /found no move/);
    game.engineMoved('e1e8', 2);
    assert.match(state.message.text, /not legal here: e1e8/);
    assert.deepEqual(sans(), ['e4', 'e5']);
  });

  test('take back in play takes back the player\'s move and the engine\'s reply, with their scores and marks', () => {
    for (const move of ['e4', 'e5', 'Nf3', 'Nc6']) state.game.move(move);
    state.shown = 4;
    state.scores.set(4, 10).set(2, 20);
    state.marks.set(4, { symbol: '?', nag: 2, best: 'Nf6' });
    game.takeBack();
    assert.deepEqual(sans(), ['e4', 'e5']);
    assert.equal(state.shown, 2);
    assert.deepEqual([...state.scores.keys()], [2]);
    assert.equal(state.marks.size, 0);
    assert.equal(asked('engineTurn'), 1);
  });
});

describe('games loaded', () => {
  test('a PGN is imported with its tags, notes and marks; it waits for the player; a bad one is a notice', () => {
    game.importGame('[White "A"]\n[Black "B"]\n[WhiteAccuracy "91"]\n\n1. e4 e5 2. Qh5 $2 {Mistake; best Nf3} Nc6 3. Bc4 Nf6 $4 {Blunder; best Qe7} 4. Qxf7# 1-0');
    assert.equal(plies(), 7);
    assert.equal(state.enginePlays, false);
    assert.equal(state.tags.get('White'), 'A');
    assert.equal(state.marks.get(3).symbol, '?');
    assert.equal(state.marks.get(6).symbol, '??');
    assert.match(state.message.text, /Game imported: 7 half-moves/);
    assert.equal(asked('stopSearches') >= 1 && asked('cancelReview') >= 1, true);
    game.importGame('1. e4 e5 2. Ke3 Kd6');
    assert.match(state.message.text, /^Invalid PGN/);
    assert.equal(plies(), 7);
  });

  test('a kept game comes back with its clocks, scores, marks and summary; a broken record does not', () => {
    for (const move of ['d4', 'd5', 'c4']) state.game.move(move);
    state.shown = 2;
    state.scores.set(1, 30);
    state.summary = { w: { accuracy: 90 }, b: { accuracy: 80 } };
    const record = JSON.parse(JSON.stringify(game.gameRecord('depth 6')));
    game.newGame();
    assert.equal(game.restoreGame(record, 'depth 6'), true);
    assert.deepEqual(sans(), ['d4', 'd5', 'c4']);
    assert.equal(state.shown, 2);
    assert.equal(state.scores.get(1), 30);
    assert.equal(state.summary.b.accuracy, 80);
    assert.equal(game.restoreGame({ moves: ['e2e5'] }, 'depth 6'), false);
    assert.equal(game.restoreGame(null, 'depth 6'), false);
    assert.equal(game.restoreGame({ ...record, clock: { left: { w: 5000, b: 7000 }, atPly: [] } }, 'tc 3+2'), true);
    assert.deepEqual(state.clock.left, { w: 5000, b: 7000 });
  });
});

describe('the review', () => {
  test('start, scores as they come, and the end with its marks and summary; the game\'s export carries the summary', () => {
    for (const move of ['e4', 'e5', 'Qh5', 'Ke7']) state.game.move(move);
    state.analysing = true;
    state.marks.set(1, { symbol: '?!', nag: 6, best: null });
    const review = { total: 5, done: 0, results: [] };
    game.reviewStarted(review);
    assert.equal(state.review, review);
    assert.equal(state.analysing, false);
    assert.equal(state.marks.size, 0);
    assert.equal(game.reviewScored(review, 0, 25), true);
    assert.equal(state.scores.get(0), 25);
    assert.equal(review.done, 1);
    assert.equal(game.reviewScored({ total: 5, done: 0 }, 1, 99), false, 'a review not running scores nothing');
    const summary = { w: { '?!': 0, '?': 0, '??': 0, acpl: 12, accuracy: 95 }, b: { '?!': 0, '?': 0, '??': 1, acpl: 210, accuracy: 41 } };
    game.reviewEnded(review, { marks: [[4, { symbol: '??', nag: 4, best: 'Nc6' }]], scores: [[3, -50]], summary });
    assert.equal(state.review, null);
    assert.equal(state.marks.get(4).symbol, '??');
    assert.equal(state.scores.get(3), -50);
    const text = game.gameText();
    assert.match(text, /\[BlackAccuracy "41"\]/);
    assert.match(text, /\[BlackBlunders "1"\]/);
    assert.match(text, /\[WhiteACPL "12"\]/);
    assert.match(text, /Ke7 \$4/);
    // A new move ends the summary, in the state and in the tags.
    state.shown = 4;
    assert.equal(game.playMove({ from: 'h5', to: 'e5' }), true);
    assert.equal(state.summary, null);
    assert.doesNotMatch(game.gameText(), /Accuracy/);
  });

  test('a cancelled review keeps the marks found, without a summary; a new game cancels a running one', () => {
    const review = { total: 3, done: 0, results: [] };
    game.reviewStarted(review);
    game.reviewEnded(review, { marks: [], scores: [] });
    assert.equal(state.review, null);
    assert.equal(state.summary, null);
    game.reviewStarted({ total: 3, done: 0, results: [] });
    calls.length = 0;
    game.newGame();
    assert.equal(asked('cancelReview'), 1);
  });
});

describe('clocks', () => {
  test('the clock runs for the side to move from the first move, takes the increment, and a flag falls at zero', () => {
    game.setTimeControl(parseTimeControl('1+2'));
    game.newGame();
    assert.equal(state.clock.running, null);
    game.playMove({ from: 'e2', to: 'e4' });
    assert.equal(state.clock.running, 'b');
    now += 3000;
    game.engineMoved('e7e5', 1);
    assert.equal(state.clock.left.b, 60000 - 3000 + 2000);
    assert.equal(state.clock.running, 'w');
    now += 30000;
    game.tickClock();
    assert.equal(asked('drawClocks'), 1);
    now += 31000;
    game.tickClock();
    assert.equal(state.clock.flagged, 'w');
    assert.equal(state.clock.running, null);
  });

  test('taking back sets both clocks to what they showed at that position', () => {
    game.setTimeControl(parseTimeControl('1+0'));
    game.newGame();
    game.playMove({ from: 'e2', to: 'e4' });
    now += 5000;
    game.engineMoved('e7e5', 1);
    now += 4000;
    game.playMove({ from: 'g1', to: 'f3' });
    now += 1000;
    game.engineMoved('b8c6', 3);
    game.takeBack();
    assert.deepEqual(sans(), ['e4', 'e5']);
    assert.deepEqual(state.clock.left, { w: 60000, b: 55000 });
  });
});

// ---- The modules' imports -----------------------------------------------------

function imports(file) {
  const text = readFileSync(path.join(SRC, file), 'utf8');
  return [...text.matchAll(/(?:^|\n)\s*(?:import|export)\s[^;]*?from\s+'\.\/([\w-]+\.js)'|import\(\s*'\.\/([\w-]+\.js)'\s*\)/g)]
    .map((match) => match[1] ?? match[2]);
}

describe('the page\'s modules', () => {
  const files = readdirSync(SRC).filter((name) => name.endsWith('.js'));
  const graph = new Map(files.map((file) => [file, imports(file)]));

  test('import one another without a circle', () => {
    const done = new Set();
    const path = [];
    const visit = (file) => {
      if (path.includes(file)) assert.fail(`a circle of imports: ${[...path.slice(path.indexOf(file)), file].join(' → ')}`);
      if (done.has(file)) return;
      path.push(file);
      for (const next of graph.get(file) ?? []) visit(next);
      path.pop();
      done.add(file);
    };
    for (const file of files) visit(file);
    assert.ok(graph.get('main.js').includes('controls.js'), 'the import reader misses main.js\'s imports');
  });

  test('game.js reaches neither the page nor the engine', () => {
    const own = graph.get('game.js');
    for (const module of ['view.js', 'searches.js', 'review-runner.js', 'controls.js', 'store.js', 'engine.js']) {
      assert.ok(!own.includes(module), `game.js imports ${module}`);
    }
    const text = readFileSync(path.join(SRC, 'game.js'), 'utf8').replace(/\/\/.*$/gm, '');
    assert.doesNotMatch(text, /\bdocument\b|\bwindow\b|\blocalStorage\b|\$\(|setInterval/);
  });
});

test('the recorder sees a fresh game', () => {
  assert.ok(new Chess().fen().startsWith('rnbqkbnr'));
});
