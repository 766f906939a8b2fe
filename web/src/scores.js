// The engine's scores as the page keeps them, and how it shows them. No DOM
// here, so that it runs under node as well.
//
// The page runs the engine in its front-end mode, which prints a score as
// "score cp N" or "score mate N" (uci.js reads both), from the side to
// move's point of view. The page keeps both in one number:
//   centipawns   as printed;
//   a mate       ±(MATE − n) for a mate in n moves: + the side to move mates,
//                − it is mated; −MATE: it is mated on the board ("mate 0").
// The review's judgement (judge.js) works on the same scale.

export const MATE = 100000;
// Mates up to this many moves are told from centipawns: far beyond any
// material count, far below any mate distance of a game.
const MATE_SPAN = 1000;

export const isMate = (score) => Math.abs(score) > MATE - MATE_SPAN;
// The score of "score mate N": N > 0 the side to move mates in N moves, N < 0
// it is mated in −N, 0 it is mated on the board.
export const mateScore = (moves) => (moves === 0 ? -MATE : moves > 0 ? MATE - moves : -MATE - moves);
// The moves to the mate, counted for either side; 0 when it is on the board.
export const mateMoves = (score) => MATE - Math.abs(score);

// The score graph's and the evaluation bar's range, in pawns either way.
export const PAWN_LIMIT = 10;

// What kind of score `score` is: 'mate' or 'pawns'.
export const scoreKind = (score) => (isMate(score) ? 'mate' : 'pawns');

// A White-relative score for display:
//   text   "+0.35", "-1.20", "#3" (White mates in three), "-#2" (Black mates
//          in two), "#" / "-#" (mate on the board);
//   pawns  the graph's value, clamped to ±PAWN_LIMIT, the limit for any mate;
//   share  White's share of the evaluation bar, 0 to 1 (full for any mate);
//   kind   as scoreKind.
export function describeScore(white) {
  const kind = scoreKind(white);
  if (kind === 'mate') {
    const moves = mateMoves(white);
    return { text: `${white > 0 ? '' : '-'}#${moves || ''}`, pawns: white > 0 ? PAWN_LIMIT : -PAWN_LIMIT, share: white > 0 ? 1 : 0, kind };
  }
  const pawns = Math.max(-PAWN_LIMIT, Math.min(PAWN_LIMIT, white / 100));
  const text = white === 0 ? '0.00' : (white > 0 ? '+' : '-') + Math.abs(white / 100).toFixed(2);
  return { text, pawns, share: 0.5 + pawns / (2 * PAWN_LIMIT), kind };
}

// The score of a position from the score of the position after its only
// legal move (both side-to-move views): negated; a mate of the mover's own
// is one move farther (the forced move is its first), a mate against it
// keeps its count (the forced move is one of its own moves before the mate).
// The page uses it where the engine answers such a position with "bestmove"
// alone: the position after the move is searched instead.
export function scoreBeforeOnlyMove(after) {
  const score = 0 - after;
  return isMate(score) && score > 0 ? score - 1 : score;
}
