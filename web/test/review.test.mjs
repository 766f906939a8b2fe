// The marks in PGN and the clocks, under node (no browser, no engine); the
// judgement of a move is in review-judge.test.mjs.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Chess } from 'chess.js';

import {
  clockGoCommand, completeMove, formatClock, newClock, parseTimeControl, pgnTimeControl, restoreClock, startClock,
  timeLeft,
} from '../src/clock.js';
import { movetext, readPgnMarks } from '../src/review.js';

describe('marks in PGN', () => {
  const marks = new Map([
    [3, { symbol: '??', nag: 4, best: 'Nf3' }],
    [4, { symbol: '?!', nag: 6, best: 'Nf6' }],
    [6, { symbol: '?', nag: 2, best: null }],
  ]);
  const sans = ['e4', 'e5', 'Qh5', 'Nc6', 'Bc4', 'g6'];

  test('are written as NAGs with the best move in a comment, and numbered again after one', () => {
    assert.equal(movetext(sans, marks),
      '1. e4 e5 2. Qh5 $4 {Blunder; best Nf3} 2... Nc6 $6 {Inaccuracy; best Nf6} 3. Bc4\ng6 $2 *');
  });

  test('a game that starts with Black to move is numbered from its FEN', () => {
    assert.equal(movetext(['Kd7', 'Kf2'], new Map(), { firstNumber: 40, blackFirst: true, result: '1/2-1/2' }),
      '40... Kd7 41. Kf2 1/2-1/2');
  });

  test('long games wrap at 80 columns and read back the same', () => {
    const game = new Chess();
    const moves = [];
    for (let i = 0; i < 60 && !game.isGameOver(); i += 1) moves.push(game.move(game.moves()[i % game.moves().length]).san);
    const text = movetext(moves, marks);
    assert.ok(text.split('\n').every((line) => line.length <= 80));
    const back = new Chess();
    back.loadPgn(text);
    assert.deepEqual(back.history(), moves);
  });

  test('read back from NAGs or suffixes, in the main line only, with the best move from the comment', () => {
    const text = `[Event "x"]\n[Result "*"]\n\n${movetext(sans, marks)}`;
    assert.deepEqual([...readPgnMarks(text)], [...marks]);
    const other = readPgnMarks('1. e4 e5?! (1... c5?? 2. Nf3 $4) 2. Qh5 {a comment; best: Nc3 ?} Nc6 $2 ; best Ke7\n3. Bc4 $1 *');
    assert.deepEqual([...other], [[2, { symbol: '?!', nag: 6, best: null }], [4, { symbol: '?', nag: 2, best: 'Ke7' }]]);
  });
});

describe('clocks', () => {
  test('time controls from the page and the address', () => {
    const cases = [
      ['3+2', { base: 180000, increment: 2000 }],
      ['15+10', { base: 900000, increment: 10000 }],
      ['5s+0', { base: 5000, increment: 0 }],
      ['0.5+1', { base: 30000, increment: 1000 }],
      ['90s+0.5', { base: 90000, increment: 500 }],
      ['5m+3', { base: 300000, increment: 3000 }],
      ['0s+1', null],
      ['5', null],
      ['+3', null],
      ['3+-2', null],
      ['1000+0', null],
      ['3+2+1', null],
      ['', null],
      [undefined, null],
    ];
    for (const [text, control] of cases) assert.deepEqual(parseTimeControl(text), control, String(text));
    assert.equal(pgnTimeControl({ base: 180000, increment: 2000 }), '180+2');
    assert.equal(pgnTimeControl({ base: 5000, increment: 500 }), '5+0.5');
  });

  test('clock texts: tenths under ten seconds', () => {
    const cases = [[0, '0.0'], [-50, '0.0'], [99, '0.0'], [9999, '9.9'], [10000, '0:10'], [65000, '1:05'],
      [3599999, '59:59'], [3723000, '1:02:03']];
    for (const [ms, shown] of cases) assert.equal(formatClock(ms), shown, String(ms));
  });

  test('runs for the side to move, adds the increment, falls at zero, and goes back with the moves', () => {
    const clock = newClock({ base: 10000, increment: 2000 });
    assert.equal(completeMove(clock, 'w', 1, 0), false, 'the first move is played on a stopped clock');
    assert.deepEqual(clock.left, { w: 10000, b: 10000 });
    startClock(clock, 'b', 1000);
    assert.equal(timeLeft(clock, 'b', 4000), 7000);
    assert.equal(clockGoCommand(clock, 4000), 'go wtime 10000 btime 7000 winc 2000 binc 2000');
    assert.equal(completeMove(clock, 'b', 2, 4000), false);
    assert.deepEqual(clock.left, { w: 10000, b: 9000 });
    startClock(clock, 'w', 4000);
    assert.equal(completeMove(clock, 'w', 3, 9000), false);
    assert.deepEqual(clock.left, { w: 7000, b: 9000 });
    restoreClock(clock, 2);
    assert.deepEqual(clock.left, { w: 10000, b: 9000 });
    startClock(clock, 'w', 0);
    assert.equal(completeMove(clock, 'w', 3, 10000), true, 'the flag fell before the move');
    assert.equal(clock.flagged, 'w');
    assert.equal(clock.left.w, 0);
    restoreClock(clock, 1);
    assert.equal(clock.flagged, null);
    assert.deepEqual(clock.left, { w: 10000, b: 10000 });
  });
});
