// The engine's scores as the page reads them: the one place that mirrors the
// engine's mate constants. No DOM here, so that it runs under node as well.
//
// The engine prints every score as "info score cp N", mates included, from
// the side to move's point of view. A side without a legal move, or without
// its king, scores a mate base plus its distance in plies from the root; the
// base tells which search saw it:
//   -32,668  the full-width search: a proven mate;
//   -30,768  the depth-one search, -29,768  the quiescence search: a king
//            capture, which the deeper search may still tell to be a mate or
//            a stalemate (a move that leaves the king attacked is taken).

export const FULL_SEARCH_MATE = 32668;
export const DEPTH_ONE_MATE = 30768;
export const QUIESCENCE_MATE = 29768;

// A score of this size or more is a mate found by the full-width search; the
// engine ends its deepening on one (and on a root without legal moves,
// -32,767, which lies beyond every mate).
export const PROVEN_MATE_MIN = 31768;
// Scores from here up to DEPTH_ONE_MATE are the shallow searches' king
// captures (the quiescence base less any distance the engine reaches, well
// above any material count). The page also reads the unused stretch between
// DEPTH_ONE_MATE and PROVEN_MATE_MIN this way: a mate-sized score that no
// full-width node has proven.
export const KING_CAPTURE_MIN = 29000;

// The score graph's and the evaluation bar's range, in pawns either way; the
// review caps scores at the same size.
export const PAWN_LIMIT = 10;

// What kind of score `score` is: 'mate' (proven), 'king-capture' or 'pawns'.
export function scoreKind(score) {
  const size = Math.abs(score);
  if (size >= PROVEN_MATE_MIN) return 'mate';
  if (size >= KING_CAPTURE_MIN) return 'king-capture';
  return 'pawns';
}

// The number of moves to a proven mate, counted for the side that mates
// (⌈plies / 2⌉); 0 for a score beyond every mate (no legal move at the root).
export function mateMoves(score) {
  const plies = FULL_SEARCH_MATE - Math.abs(score);
  return plies >= 1 ? Math.ceil(plies / 2) : 0;
}

// A White-relative score for display:
//   text   "+0.35", "-1.20", "#3" (White mates in three), "-#2" (Black mates
//          in two), "#?" / "-#?" (a king capture of the shallow searches,
//          for White / for Black);
//   pawns  the graph's value, clamped to ±PAWN_LIMIT, the limit for any mate;
//   share  White's share of the evaluation bar, 0 to 1 (full for any mate);
//   kind   as scoreKind.
export function describeScore(white) {
  const kind = scoreKind(white);
  const sign = white > 0 ? '' : '-';
  if (kind !== 'pawns') {
    const moves = kind === 'mate' ? mateMoves(white) : 0;
    const text = kind === 'mate' ? `${sign}#${moves || ''}` : `${sign}#?`;
    return { text, pawns: white > 0 ? PAWN_LIMIT : -PAWN_LIMIT, share: white > 0 ? 1 : 0, kind };
  }
  const pawns = Math.max(-PAWN_LIMIT, Math.min(PAWN_LIMIT, white / 100));
  const text = white === 0 ? '0.00' : (white > 0 ? '+' : '-') + Math.abs(white / 100).toFixed(2);
  return { text, pawns, share: 0.5 + pawns / (2 * PAWN_LIMIT), kind };
}

// The score of a position from the score of the position after its only
// legal move (both side-to-move views): negated, and a mate one ply farther
// from this root. The engine answers a position with one legal move at once,
// with 0, so the page searches the position after it instead.
export function scoreBeforeOnlyMove(after) {
  const score = 0 - after;
  return scoreKind(score) === 'pawns' ? score : score - Math.sign(score);
}
