// Game review: how much each move lost against the engine's best move, and
// the marks that follow (pgn.js writes them in PGN). No DOM here, so that it
// runs under node as well.
//
// Every position of the game is searched in turn. A move is judged by the
// mover's own score before it (the engine's best at that position) and after
// it (the next position's score, negated), both capped at ±10 pawns:
//   loss ≥ 50 centipawns   inaccuracy  ?!  ($6)
//   loss ≥ 100 centipawns  mistake     ?   ($2)
//   loss ≥ 300 centipawns  blunder     ??  ($4)
// A move that turns a proven mate for the mover into anything but a proven
// mate for the mover is a blunder. Never marked: the engine's own best move,
// the only legal move, and any move where either score is a king capture of
// the shallow searches ("#?": not yet a mate or a stalemate, so it counts as
// neither won nor lost) or unknown.

import { FULL_SEARCH_MATE, PAWN_LIMIT, scoreKind } from './scores.js';

export const MARKS = [
  { symbol: '??', nag: 4, name: 'Blunder', loss: 300 },
  { symbol: '?', nag: 2, name: 'Mistake', loss: 100 },
  { symbol: '?!', nag: 6, name: 'Inaccuracy', loss: 50 },
];
const CAP = PAWN_LIMIT * 100;

export const markBySymbol = (symbol) => MARKS.find((mark) => mark.symbol === symbol) ?? null;
export const markByNag = (nag) => MARKS.find((mark) => mark.nag === nag) ?? null;

const capped = (score) => Math.max(-CAP, Math.min(CAP, score));

// The mark of one move, or null. `before`: the mover's score of the position
// before the move (side-to-move view); `after`: the opponent's score of the
// position after it (side-to-move view); `best`, `played`: UCI texts;
// `onlyMove`: the mover had no other legal move.
export function judgeMove({ before, after, best, played, onlyMove }) {
  if (onlyMove || typeof before !== 'number' || typeof after !== 'number') return null;
  if (best && best === played) return null;
  const mover = -after;
  if (scoreKind(before) === 'king-capture' || scoreKind(mover) === 'king-capture') return null;
  if (scoreKind(before) === 'mate' && before > 0 && !(scoreKind(mover) === 'mate' && mover > 0)) return MARKS[0];
  const loss = capped(before) - capped(mover);
  return MARKS.find((mark) => loss >= mark.loss) ?? null;
}

// The score of a position where the game has ended, side-to-move view: a
// mate against the side to move (no distance left), or a draw. The engine
// is not asked there: without a legal move it reports no distinct score.
export const FINISHED_MATED = -FULL_SEARCH_MATE;

// Fills the review's gaps: a position with one legal move has no searched
// score of its own (the engine answers at once with 0), so it takes the
// negated score of the position after its move. `results`: per ply
// { score, best, onlyMove }, score null when unknown.
export function settleOnlyMoves(results) {
  for (let ply = results.length - 1; ply >= 0; ply -= 1) {
    const result = results[ply];
    if (!result?.onlyMove) continue;
    const next = results[ply + 1];
    result.score = typeof next?.score === 'number' ? -next.score : null;
  }
  return results;
}
