// The review's judgement of one move (judge.js) and the engine's scores read
// into it (review.js), under node.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { MATE, judgeMove, mateScore, winChances } from '../src/judge.js';
import { FINISHED_MATED, judgedScore, settleOnlyMoves } from '../src/review.js';

const mates = (moves) => mateScore(moves); // + the side to move mates in n, − it is mated in n

describe('judging a move by the winning chances it gives away', () => {
  test('winning chances: even at 0, symmetric, rising, 100 and 0 for mates', () => {
    assert.equal(winChances(0), 50);
    for (const cp of [35, 200, 700, 3000]) {
      assert.ok(Math.abs(winChances(cp) + winChances(-cp) - 100) < 1e-9);
      assert.ok(winChances(cp) > winChances(cp - 1));
    }
    assert.equal(winChances(mates(3)), 100);
    assert.equal(winChances(mates(-3)), 0);
    assert.equal(winChances(-MATE), 0);
  });

  const cases = [
    // before (mover's best), after (the opponent's score), mark, why
    [0, 0, null, 'kept the score'],
    [0, 110, null, 'even, lost 110: 9.99 points'],
    [0, 111, '?!', 'even, lost 111: 10.08 points'],
    [0, 230, '?!', 'even, lost 230: 19.99 points'],
    [0, 231, '?', 'even, lost 231: 20.07 points'],
    [0, 376, '?', 'even, lost 376: 29.97 points'],
    [0, 377, '??', 'even, lost 377: 30.03 points'],
    [600, -300, '?!', 'six pawns up to three: 15 points'],
    [1500, -1000, null, 'won either way: 2 points'],
    [2500, 400, '??', 'a won game thrown away'],
    [-1500, 2500, null, 'lost either way'],
    [-300, 500, '?!', 'a bad game made worse: 11 points'],
    // Walking into a forced mate, by how the mover stood before.
    [150, mates(3), '??', 'walked into a mate from +1.50'],
    [-699, mates(2), '??', 'walked into a mate from -6.99'],
    [-700, mates(2), '?', 'walked into a mate from -7.00'],
    [-1000, mates(2), '?', 'walked into a mate from -10.00'],
    [-1001, mates(2), '?!', 'walked into a mate from a lost game'],
    [mates(4), mates(1), '??', 'from a mate of its own into a mate against'],
    [mates(-5), mates(2), null, 'mated either way, sooner'],
    [mates(-2), mates(5), null, 'mated either way, later'],
    // Letting one's own mate slip, by what is left after.
    [mates(3), -500, '??', 'a mate became +5'],
    [mates(3), -699, '??', 'a mate became +6.99'],
    [mates(3), -700, '?', 'a mate became +7'],
    [mates(3), -1000, '?', 'a mate became +10'],
    [mates(3), -1001, '?!', 'a mate became a won game'],
    [mates(3), mates(-4), null, 'a slower mate'],
    [mates(3), mates(-9), null, 'a much slower mate'],
    // A mate the search before had not seen is no loss.
    [200, mates(-3), null, 'found a mate'],
    [mates(-3), 0, null, 'escaped a mate'],
    // Unknown scores.
    [null, 50, null, 'no score before'],
    [50, null, null, 'no score after'],
    [50, Number.NaN, null, 'a score that is not a number'],
  ];
  for (const [before, after, symbol, why] of cases) {
    test(`${before} then ${after}: ${symbol ?? 'no mark'} (${why})`, () => {
      assert.equal(judgeMove({ before, after, best: 'e2e4', played: 'd2d4' })?.symbol ?? null, symbol);
    });
  }

  test('the engine\'s own best move and an only move are never marked', () => {
    assert.equal(judgeMove({ before: 30, after: 900, best: 'd2d4', played: 'd2d4' }), null);
    assert.equal(judgeMove({ before: 30, after: 900, best: 'e2e4', played: 'd2d4', onlyMove: true }), null);
    assert.equal(judgeMove({ before: 30, after: mates(1), best: 'e2e4', played: 'd2d4', onlyMove: true }), null);
  });
});

describe('the engine\'s scores in the judgement\'s scale', () => {
  test('centipawns as they are, proven mates by their distance in moves, king captures unknown', () => {
    const cases = [
      [35, 35],
      [-2500, -2500],
      [32667, mates(1)], // mates in 1 ply
      [32666, mates(1)], // 2 plies: the mating side's first move is the second ply
      [32663, mates(3)],
      [-32666, mates(-1)],
      [-32664, mates(-2)],
      [FINISHED_MATED, -MATE],
      [29765, null],
      [-30700, null],
      [null, null],
      [undefined, null],
    ];
    for (const [raw, judged] of cases) assert.equal(judgedScore(raw), judged, String(raw));
  });

  test('a position with one legal move takes the score after it, a mate one ply further', () => {
    const results = settleOnlyMoves([
      { score: 40 },
      { score: null, onlyMove: true },
      { score: null, onlyMove: true },
      { score: 75 },
      { score: null, onlyMove: true },
      { score: 32667 }, // the side to move mates at once
      { score: null, onlyMove: true },
    ]);
    assert.deepEqual(results.map((result) => result.score), [40, 75, -75, 75, -32666, 32667, null]);
    // After the only move Nxb8 White mates in one: before it Black is mated in one too.
    assert.equal(judgedScore(results[4].score), mates(-1));
  });
});
