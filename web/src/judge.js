// The judgement of one move of a review: how much of the mover's winning
// chances it gave away, and the mate rules. No DOM and no engine here: the
// page's review and the review's quality benchmark (which judges the same
// games with another engine) both call it.
//
// Scores are from the side to move's point of view, in one scale for every
// engine: centipawns, and a mate in n moves as ±(MATE − n) (+ the side to
// move mates, − it is mated; −MATE: it is mated on the board).
//
// Winning chances, 0 to 100 for the mover: W(cp) = 50 + 50·(2/(1 + e^(−k·cp)) − 1)
// with k = 0.00368208, a fit of game results to engine scores; a move that
// lowers W by at least 10 / 20 / 30 points is ?! / ? / ??. In an even
// position that is a loss of about 110 / 230 / 380 centipawns, six pawns
// ahead about 220 / 370 / 490: in a won game a pawn counts for less.
//
// Mates have their own rules, since W barely moves in a lost position:
// - walking into a forced mate: ?? when the position before was not yet lost
//   for the mover (above −700), ? when it was bad (−700 to −1000), ?! when
//   it was lost already (below −1000);
// - letting one's own forced mate slip: ?? when the position after is below
//   +700 for the mover, ? from +700 to +1000, ?! above +1000;
// - a slower mate, or a faster mate against a side that was mated anyway,
//   is no mistake.
// Never marked: the engine's own best move, an only move, and a move with a
// score unknown on either side.

// The marks, worst first: the symbol, its PGN glyph number and its name.
export const MARKS = [
  { symbol: '??', nag: 4, name: 'Blunder' },
  { symbol: '?', nag: 2, name: 'Mistake' },
  { symbol: '?!', nag: 6, name: 'Inaccuracy' },
];

export const MATE = 100000;
// Mates up to this many moves are told from centipawns: far beyond any
// material count, far below any mate distance of a game.
const MATE_SPAN = 1000;
const WIN_SLOPE = 0.00368208;
// The drops in winning chances of ??, ? and ?!, in MARKS' order.
export const CHANCE_LOSS = [30, 20, 10];
// The mate rules' borders, in centipawns for the mover.
const LOST = -700;
const LOST_BADLY = -1000;

export const isMate = (score) => Math.abs(score) > MATE - MATE_SPAN;
export const mateScore = (moves) => (moves > 0 ? MATE - moves : -MATE - moves);

// The mover's winning chances, 0 to 100, of a score; 100 and 0 for mates.
export function winChances(score) {
  if (isMate(score)) return score > 0 ? 100 : 0;
  return 50 + 50 * (2 / (1 + Math.exp(-WIN_SLOPE * score)) - 1);
}

const byStep = (step) => MARKS[step];

// ?? / ? / ?! by where `score` stands against `lost` and `badly` (both
// negative, `badly` the lower): above `lost` ??, down to `badly` ?, below ?!.
// A slipped mate is read the same way with the mover's score negated.
function markByStanding(score, lost, badly) {
  if (score > lost) return byStep(0);
  if (score >= badly) return byStep(1);
  return byStep(2);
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
  if (mateAfter < 0) {
    if (mateBefore < 0) return null;
    if (mateBefore > 0) return byStep(0);
    return markByStanding(before, LOST, LOST_BADLY);
  }
  if (mateBefore > 0) {
    if (mateAfter > 0) return null;
    return markByStanding(-mover, LOST, LOST_BADLY);
  }
  if (mateBefore < 0 || mateAfter > 0) return null;
  const loss = winChances(before) - winChances(mover);
  const step = CHANCE_LOSS.findIndex((points) => loss >= points);
  return step < 0 ? null : byStep(step);
}

// The loss of a move in centipawns for the mover (mates counted as ±MATE
// less the distance), for the measure of how close to best a move was.
export const centipawnLoss = (before, after) => before + after;
