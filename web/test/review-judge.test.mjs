// The review's judgement of one move (judge.js) and the engine's scores read
// into it (review.js), under node.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  gameAccuracy, MATE, judgeMove, mateScore, moveAccuracy, reviewSummary, winningChances, winPercent,
} from '../src/judge.js';
import { FINISHED_MATED, judgedScore, settleOnlyMoves } from '../src/review.js';

const mates = (moves) => mateScore(moves); // + the side to move mates in n, − it is mated in n

describe('judging a move by the winning chances it gives away (lichess\'s scale)', () => {
  test('winning chances: even at 0, symmetric, rising up to ±1000 cp, ±1000 cp for mates', () => {
    assert.equal(winningChances(0), 0);
    for (const cp of [35, 200, 700]) {
      assert.ok(Math.abs(winningChances(cp) + winningChances(-cp)) < 1e-12);
      assert.ok(winningChances(cp) > winningChances(cp - 1));
    }
    assert.equal(winningChances(3000), winningChances(1000));
    assert.equal(winningChances(mates(3)), winningChances(1000));
    assert.equal(winningChances(mates(-3)), winningChances(-1000));
    assert.equal(winningChances(-MATE), winningChances(-1000));
    assert.ok(Math.abs(winPercent(1000) - 97.5) < 0.05, String(winPercent(1000)));
  });

  const cases = [
    // before (mover's best), after (the opponent's score), mark, why
    [0, 0, null, 'kept the score'],
    [0, 54, null, 'even, lost 54: 0.099'],
    [0, 55, '?!', 'even, lost 55: 0.101'],
    [0, 110, '?!', 'even, lost 110: 0.1998'],
    [0, 111, '?', 'even, lost 111: 0.2016'],
    [0, 168, '?', 'even, lost 168: 0.2998'],
    [0, 169, '??', 'even, lost 169: 0.3015'],
    [300, -200, '?!', 'three pawns up to two: 0.15'],
    [1000, -500, '?', 'ten pawns up to five: 0.22'],
    [1500, -1000, null, 'both beyond the ceiling: no loss'],
    [1200, -900, null, 'from beyond the ceiling to nine pawns: 0.02'],
    [2500, 400, '??', 'a won game thrown away'],
    [-1500, 2500, null, 'lost either way'],
    [-300, 500, '?', 'a bad game made worse: 0.22'],
    // Walking into a forced mate, by how the mover stood before (MateAdvice).
    [150, mates(3), '??', 'walked into a mate from +1.50'],
    [-700, mates(2), '??', 'walked into a mate from -7.00'],
    [-701, mates(2), '?', 'walked into a mate from -7.01'],
    [-999, mates(2), '?', 'walked into a mate from -9.99'],
    [-1000, mates(2), '?!', 'walked into a mate from a lost game'],
    [mates(4), mates(1), '??', 'from a mate of its own into a mate against'],
    [mates(-5), mates(2), null, 'mated either way, sooner'],
    [mates(-2), mates(5), null, 'mated either way, later'],
    // Letting one's own mate slip, by what is left after.
    [mates(3), -500, '??', 'a mate became +5'],
    [mates(3), -700, '??', 'a mate became +7'],
    [mates(3), -701, '?', 'a mate became +7.01'],
    [mates(3), -999, '?', 'a mate became +9.99'],
    [mates(3), -1000, '?!', 'a mate became +10'],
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
  test('scores pass as they are (the engine\'s mates are already in the scale); unknown ones are null', () => {
    for (const score of [35, -2500, 29765, mates(1), mates(-2), -MATE]) assert.equal(judgedScore(score), score);
    assert.equal(FINISHED_MATED, -MATE);
    for (const score of [null, undefined, Number.NaN]) assert.equal(judgedScore(score), null);
  });

  test('a position with one legal move takes the score after it, a mate one ply further', () => {
    const results = settleOnlyMoves([
      { score: 40 },
      { score: null, onlyMove: true },
      { score: null, onlyMove: true },
      { score: 75 },
      { score: null, onlyMove: true },
      { score: mates(1) }, // the side to move mates at once
      { score: null, onlyMove: true },
    ]);
    assert.deepEqual(results.map((result) => result.score), [40, 75, -75, 75, mates(-1), mates(1), null]);
    // After the only move Nxb8 White mates in one: before it Black is mated in one too.
    assert.equal(judgedScore(results[4].score), mates(-1));
  });
});

describe('the review\'s summary, as lichess counts it', () => {
  test('a move\'s accuracy from its drop of W', () => {
    const cases = [
      // W before, W after, accuracy (worked by hand: 103.1668 · e^(−0.04354 · ΔW) − 3.1669 + 1)
      [50, 50, 100],
      [50, 60, 100],
      [55, 50, 80.8153],
      [60, 50, 64.5798],
      [70, 50, 41.0168],
      [80, 20, 5.3993],
      [100, 0, 0],
    ];
    for (const [before, after, accuracy] of cases) {
      assert.ok(Math.abs(moveAccuracy(before, after) - accuracy) < 1e-3, `${before} → ${after}: ${moveAccuracy(before, after)}`);
    }
  });

  test('a game\'s accuracy: the mean of the volatility-weighted mean and the harmonic mean', () => {
    // White drops 20 points of W with its first move, then nobody loses:
    // windows of two positions, weights 10 (the drop's window), 0.5, 0.5;
    // White: weighted (41.0168 · 10 + 100 · 0.5) / 10.5 = 43.8255, harmonic
    // 2 / (1/41.0168 + 1/100) = 58.1729, so 50.9992; Black 100.
    const { w, b } = gameAccuracy([50, 30, 30, 30], 'w');
    assert.ok(Math.abs(w - 50.9992) < 1e-3, String(w));
    assert.equal(b, 100);
    // Black moving first takes the first move's drop as its own gain.
    assert.deepEqual(gameAccuracy([50, 30, 30, 30], 'b'), { w: 100, b: 100 });
    assert.deepEqual(gameAccuracy([50], 'w'), { w: null, b: null });
  });

  test('the summary: marks per side, average centipawn loss (ceiled at ±1000, never below 0), accuracy', () => {
    // Side-to-move scores: White loses 50, Black gains 20 (a loss of 0), White loses 10.
    const marks = new Map([[1, '?!'], [3, '??']]);
    const summary = reviewSummary([20, 30, -50, 60], marks, 'w');
    assert.deepEqual({ ...summary.w, accuracy: undefined }, { '?!': 1, '?': 0, '??': 1, acpl: 30, accuracy: undefined });
    assert.deepEqual({ ...summary.b, accuracy: undefined }, { '?!': 0, '?': 0, '??': 0, acpl: 0, accuracy: undefined });
    assert.ok(summary.w.accuracy < 100 && summary.b.accuracy === 100, JSON.stringify(summary));
    // From +15 to +2 pawns is a loss of 8 pawns after the ceiling; a mate counts as 10 pawns.
    assert.equal(reviewSummary([1500, -200], new Map(), 'w').w.acpl, 800);
    assert.equal(reviewSummary([mates(2), 300], new Map(), 'w').w.acpl, 1300);
    // An unknown score leaves its moves out of the loss.
    assert.equal(reviewSummary([20, null, 40], new Map(), 'w').w.acpl, null);
  });
});
