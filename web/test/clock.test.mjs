// The clocks, under node (no browser, no engine); the judgement of a move is
// in review-judge.test.mjs, the marks in PGN in pgn.test.mjs.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  clockGoCommand, completeMove, formatClock, newClock, parseTimeControl, pgnTimeControl, restoreClock, startClock,
  timeLeft,
} from '../src/clock.js';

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
