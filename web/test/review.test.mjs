// The review's judgement of moves and the clocks, under
// node (no browser, no engine).

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  clockGoCommand, completeMove, formatClock, newClock, parseTimeControl, pgnTimeControl, restoreClock, startClock,
  timeLeft,
} from '../src/clock.js';
import { judgeMove, settleOnlyMoves } from '../src/review.js';

describe('judging a move by the mover\'s loss', () => {
  const cases = [
    // before (mover's best), after (opponent's score), mark, why
    [30, -30, null, 'kept the score'],
    [30, 19, null, 'lost 49'],
    [30, 20, '?!', 'lost 50'],
    [30, 69, '?!', 'lost 99'],
    [30, 70, '?', 'lost 100'],
    [30, 269, '?', 'lost 299'],
    [30, 270, '??', 'lost 300'],
    [-200, 700, '??', 'a lost game made worse by 500'],
    // Both capped at ±10 pawns.
    [2500, -1200, null, 'a won game stays won beyond the cap'],
    [-1500, 1200, null, 'a lost game stays lost beyond the cap'],
    [1200, -800, '?', 'capped at 1000, then 800: lost 200'],
    // Proven mates: losing one is a blunder, a longer one is not.
    [32663, -32661, null, 'mate in 3 became mate in 4'],
    [32663, -900, '??', 'a mate for the mover became +9'],
    [32663, 32660, '??', 'a mate for the mover became a mate against'],
    [-32663, 32665, null, 'mated either way'],
    [150, 32663, '??', 'walked into a mate'],
    // King captures of the shallow searches count as neither won nor lost.
    [29765, 500, null, 'a king capture before'],
    [50, 29765, null, 'a king capture after'],
    [50, -30700, null, 'a king capture after, the other way'],
    // Unknown scores.
    [null, 50, null, 'no score before'],
    [50, null, null, 'no score after'],
  ];
  for (const [before, after, symbol, why] of cases) {
    test(`${before} then ${after}: ${symbol ?? 'no mark'} (${why})`, () => {
      assert.equal(judgeMove({ before, after, best: 'e2e4', played: 'd2d4' })?.symbol ?? null, symbol);
    });
  }
  test('the engine\'s own best move and an only move are never marked', () => {
    assert.equal(judgeMove({ before: 30, after: 900, best: 'd2d4', played: 'd2d4' }), null);
    assert.equal(judgeMove({ before: 30, after: 900, best: 'e2e4', played: 'd2d4', onlyMove: true }), null);
  });
  test('an only move takes the negated score of the position after it', () => {
    const results = settleOnlyMoves([{ score: 40 }, { score: null, onlyMove: true }, { score: null, onlyMove: true }, { score: 75 }]);
    assert.deepEqual(results.map((result) => result.score), [40, 75, -75, 75]);
    assert.equal(settleOnlyMoves([{ score: 5 }, { score: null, onlyMove: true }])[1].score, null);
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
