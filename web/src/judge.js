// The judgement of one move of a review, on the scale players know from
// lichess (lila, modules/tree/src/main/Advice.scala: CpAdvice's
// winningChanceJudgements and MateAdvice), and the summary figures of a
// reviewed game (average centipawn loss, and the accuracy of lila's
// modules/analyse/src/main/AccuracyPercent.scala). No DOM and no engine
// here: the page's review and the review's quality benchmark (which judges
// the same games with another engine) both call it.
//
// Scores are from the side to move's point of view, in the page's one scale
// (scores.js): centipawns, and a mate in n moves as ±(MATE − n) (+ the side
// to move mates, − it is mated; −MATE: it is mated on the board).
//
// Winning chances, −1 to +1 for the mover: winningChances(cp) =
// 2/(1 + e^(−0.00368208·cp)) − 1, cp clamped to ±1000 first (a mate counts
// as ±1000). A move that lowers them by at least 0.1 / 0.2 / 0.3 is ?! / ? /
// ??: in an even position a loss of about 55 / 110 / 170 centipawns, three
// pawns ahead about 80 / 170 / 290; from ten pawns ahead no loss short of a
// mate is marked.
//
// Mates have their own rules, as MateAdvice's:
// - walking into a forced mate (none before, one against the mover after):
//   ?! when the mover's score before was below −999, ? below −700, ?? else;
// - letting one's own forced mate slip (a mate before, none or one against
//   after): ?! when the mover's score after is above +999, ? above +700, ??
//   else (a mate against it after counts as 0);
// - a slower mate, a mate against a side that was mated anyway, a mate
//   found or one escaped is no mistake.
// Never marked: the engine's own best move, an only move, and a move with a
// score unknown on either side.

import { isMate, MATE, mateScore } from './scores.js';

export { isMate, MATE, mateScore };

// The marks, worst first: the symbol, its PGN glyph number and its name.
export const MARKS = [
  { symbol: '??', nag: 4, name: 'Blunder' },
  { symbol: '?', nag: 2, name: 'Mistake' },
  { symbol: '?!', nag: 6, name: 'Inaccuracy' },
];

const CEILING = 1000;
const WIN_SLOPE = 0.00368208;
// The losses of winning chances (−1…+1) of ??, ? and ?!, in MARKS' order.
export const CHANCE_LOSS = [0.3, 0.2, 0.1];
// MateAdvice's borders, in centipawns for the mover, in MARKS' order from ?!.
const MATE_INACCURACY = 999;
const MATE_MISTAKE = 700;

// A score as centipawns within ±1000; a mate is ±1000.
export function ceiledCp(score) {
  if (isMate(score)) return score > 0 ? CEILING : -CEILING;
  return Math.max(-CEILING, Math.min(CEILING, score));
}

// The mover's winning chances, −1 to +1.
export const winningChances = (score) => 2 / (1 + Math.exp(-WIN_SLOPE * ceiledCp(score))) - 1;

// The mover's winning percentage W, 0 to 100 (50 + 50 · winningChances).
export const winPercent = (score) => 50 + 50 * winningChances(score);

const byStep = (step) => MARKS[step];

// MateAdvice's mark by the mover's centipawns `cp` (before a mate was walked
// into, or after one slipped, sign turned so that lower is worse).
function mateMark(cp) {
  if (cp < -MATE_INACCURACY) return byStep(2);
  if (cp < -MATE_MISTAKE) return byStep(1);
  return byStep(0);
}

// The mark of one move, or null. `before`: the mover's score of the position
// before the move (its best there); `after`: the score of the position after
// it, for the side to move there (the opponent); `best`, `played`: the best
// move and the move played, in UCI; `onlyMove`: the mover had no other move.
export function judgeMove({ before, after, best, played, onlyMove }) {
  if (onlyMove || !Number.isFinite(before) || !Number.isFinite(after)) return null;
  if (best && best === played) return null;
  const mover = -after;
  const mateBefore = isMate(before) ? Math.sign(before) : 0;
  const mateAfter = isMate(mover) ? Math.sign(mover) : 0;
  if (mateBefore === 0 && mateAfter < 0) return mateMark(before);
  if (mateBefore > 0 && mateAfter <= 0) return mateMark(mateAfter < 0 ? 0 : -mover);
  if (mateBefore !== 0 || mateAfter !== 0) return null;
  const loss = winningChances(before) - winningChances(mover);
  const step = CHANCE_LOSS.findIndex((chances) => loss >= chances);
  return step < 0 ? null : byStep(step);
}

// The loss of a move in centipawns for the mover, as the average centipawn
// loss counts it: both scores ceiled to ±1000, never below 0.
export const centipawnLoss = (before, after) => Math.max(0, ceiledCp(before) - ceiledCp(-after));

// ---- The summary of a reviewed game ---------------------------------------------

// A move's accuracy from the mover's W before and after it, 0 to 100:
// 103.1668 · e^(−0.04354 · ΔW) − 3.1669 + 1 for a drop ΔW, 100 without one.
export function moveAccuracy(winBefore, winAfter) {
  if (winAfter >= winBefore) return 100;
  const raw = 103.1668100711649 * Math.exp(-0.04354415386753951 * (winBefore - winAfter)) - 3.166924740191411;
  return Math.max(0, Math.min(100, raw + 1));
}

const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
const deviation = (values) => {
  const middle = mean(values);
  return Math.sqrt(mean(values.map((value) => (value - middle) ** 2)));
};

// The accuracy of each side over a game, as lila's gameAccuracy: `whiteWins`
// White's W of every position from the first (0 to 100, one more than the
// moves), `firstMover` 'w' or 'b'. Each move's accuracy is weighted by the
// volatility of W around it (the standard deviation over a sliding window of
// a tenth of the game, 2 to 8 positions, clamped to 0.5–12); a side's figure
// is the mean of the weighted mean and the harmonic mean of its moves'
// accuracies. { w, b }, null for a side without a move.
export function gameAccuracy(whiteWins, firstMover = 'w') {
  const result = { w: null, b: null };
  if (whiteWins.length < 2) return result;
  const size = Math.max(2, Math.min(8, Math.floor(whiteWins.length / 10)));
  const windows = [];
  for (let i = 0; i < size - 2; i += 1) windows.push(whiteWins.slice(0, size));
  for (let i = 0; i + size <= whiteWins.length; i += 1) windows.push(whiteWins.slice(i, i + size));
  const weights = windows.map((window) => Math.max(0.5, Math.min(12, deviation(window))));
  const moves = { w: [], b: [] };
  for (let i = 0; i + 1 < whiteWins.length && i < weights.length; i += 1) {
    const side = (i % 2 === 0) === (firstMover === 'w') ? 'w' : 'b';
    const [before, after] = side === 'w' ? [whiteWins[i], whiteWins[i + 1]] : [whiteWins[i + 1], whiteWins[i]];
    moves[side].push({ accuracy: moveAccuracy(before, after), weight: weights[i] });
  }
  for (const side of ['w', 'b']) {
    const list = moves[side];
    if (list.length === 0) continue;
    const weighted = list.reduce((sum, { accuracy, weight }) => sum + accuracy * weight, 0)
      / list.reduce((sum, { weight }) => sum + weight, 0);
    const harmonic = list.length / list.reduce((sum, { accuracy }) => sum + 1 / Math.max(1, accuracy), 0);
    result[side] = (weighted + harmonic) / 2;
  }
  return result;
}

// The summary of a reviewed game. `scores`: per position from the first, the
// score for the side to move there (null: unknown); `marks`: per ply the
// mark's symbol of the move that made it; `firstMover`: who moved first.
// Per side: the count of each mark, the average centipawn loss over its moves
// with known scores (rounded), and its accuracy (rounded; null without a move).
// Unknown scores count as the position before's.
export function reviewSummary(scores, marks, firstMover = 'w') {
  const white = [];
  let last = 0;
  scores.forEach((score, ply) => {
    const mover = (ply % 2 === 0) === (firstMover === 'w') ? 'w' : 'b';
    const known = Number.isFinite(score) ? ceiledCp(score) * (mover === 'w' ? 1 : -1) : last;
    white.push(known);
    last = known;
  });
  const sides = {};
  for (const side of ['w', 'b']) sides[side] = { '?!': 0, '?': 0, '??': 0, losses: [] };
  for (let ply = 1; ply < scores.length; ply += 1) {
    const side = ((ply - 1) % 2 === 0) === (firstMover === 'w') ? 'w' : 'b';
    const symbol = marks.get(ply);
    if (symbol in sides[side]) sides[side][symbol] += 1;
    if (!Number.isFinite(scores[ply - 1]) || !Number.isFinite(scores[ply])) continue;
    sides[side].losses.push(centipawnLoss(scores[ply - 1], scores[ply]));
  }
  const accuracy = gameAccuracy(white.map((cp) => 50 + 50 * winningChances(cp)), firstMover);
  const summary = {};
  for (const side of ['w', 'b']) {
    const { losses, ...counts } = sides[side];
    summary[side] = {
      ...counts,
      acpl: losses.length ? Math.round(mean(losses)) : null,
      accuracy: accuracy[side] === null ? null : Math.round(accuracy[side]),
    };
  }
  return summary;
}
