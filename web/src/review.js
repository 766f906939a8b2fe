// Game review: the positions of a game searched side by side on several
// engines, and the marks of its moves (pgn.js writes them in PGN). No DOM
// here, so that it runs under node as well (the review's quality benchmark
// runs it with the native engine).
//
// Every position is searched on its own, on an emptied table ("ucinewgame"
// before it): a mate's distance is then the one of that position, not one
// stored while searching another, and the result does not depend on which
// engine searched what, or in which order. A move is judged by the mover's
// score before it (the engine's best there) and the score of the position
// after it (judge.js has the rules).

import { Chess } from 'chess.js';

import { MARKS, MATE, isMate, judgeMove } from './judge.js';
import { scoreBeforeOnlyMove } from './scores.js';
import { uciToMove } from './uci.js';
import { workQueue } from './work-queue.js';

export { MARKS };

export const markBySymbol = (symbol) => MARKS.find((mark) => mark.symbol === symbol) ?? null;
export const markByNag = (nag) => MARKS.find((mark) => mark.nag === nag) ?? null;

// ---- Searching the positions --------------------------------------------------

// The score of a position where the game has ended, side-to-move view: a
// mate against the side to move (no distance left), or a draw. The engine
// is not asked there: without a legal move it reports no distinct score.
export const FINISHED_MATED = -MATE;

// What a review does with a position: 'mated' or 'over' (the game has ended
// there: no search), 'only' (one legal move: no search, the score of the
// position after it), 'search'.
export function positionKind(fen) {
  const position = new Chess(fen);
  if (position.isCheckmate()) return 'mated';
  if (position.isGameOver()) return 'over';
  return position.moves().length === 1 ? 'only' : 'search';
}

// Searches the positions of a game on `engines` side by side (work-queue.js,
// each on an emptied table). `positions`: per ply { fen, position: the
// "position" line, played: the game's move from there in UCI (none at the
// end) }; `go`: the "go" line of every search; `onResult(ply, result)` once
// a position is done, `onDone(results)` at the end. A result is { score,
// best, onlyMove, bestReply } with the engine's own score (null when
// unknown) and best move in UCI. Where the game left the engine's best move,
// the position after that move is searched too (`bestReply`, its score for
// the side to move there): the played move and the best one are then both
// judged by a search of the position they lead to, the same side to move in
// both, so that a search's leaning towards the side to move cancels out.
//
// Then every move that the searches mark is looked at again with `deepGo`
// (a deeper search; none when null): the positions after the played and
// the best move (`deepAfter`, `deepBestReply`), which then judge it. A
// shallow search takes a sacrifice for a blunder and misses a loss beyond
// its horizon; the second look settles most of these at a small cost, as
// few moves are marked. `onResult` hears of the positions of the first
// round only. Returns { cancel() }, which stops every search.
export function searchPositions({ positions, engines, go, deepGo = null, onResult, onDone, onError }) {
  const results = new Array(positions.length);
  let round = 'first';
  const queue = workQueue(engines, {
    onError,
    onDrained: () => {
      const alive = engines.some((engine) => !engine.ended);
      if (round === 'first' && deepGo && alive && secondLook(positions, results, queue, deepGo) > 0) {
        round = 'second';
        return;
      }
      round = 'over';
      onDone?.(results);
    },
  });
  const record = (ply, result) => {
    results[ply] = result;
    onResult?.(ply, result);
  };
  queueMicrotask(() => {
    if (round === 'over') return;
    positions.forEach(({ fen, position }, ply) => {
      const kind = positionKind(fen);
      if (kind === 'only') record(ply, { score: null, best: null, onlyMove: true });
      else if (kind !== 'search') record(ply, { score: kind === 'mated' ? FINISHED_MATED : 0, best: null });
      else queue.add({ position, go, done: (score, best) => firstLook(positions, ply, score, best, queue, go, record) });
    });
    queue.start();
  });
  return {
    cancel() {
      round = 'over';
      queue.cancel();
    },
  };
}

// A position's first search is in: recorded, unless the game left the best
// move there, whose position after is searched first (ahead of the rest).
function firstLook(positions, ply, score, best, queue, go, record) {
  const result = { score, best };
  const { fen, position, played } = positions[ply];
  const kind = best && played && best !== played && Number.isFinite(score) ? replyKind(fen, best) : null;
  if (kind === 'search') {
    const done = (reply) => {
      result.bestReply = reply;
      record(ply, result);
    };
    queue.add({ position: afterMove(position, best), go, done }, { first: true });
    return;
  }
  // The best move ends the game: its score is that of the end.
  if (kind === 'mated' || kind === 'over') result.bestReply = kind === 'mated' ? FINISHED_MATED : 0;
  record(ply, result);
}

// The second look at the moves the first round marks; the number of
// searches it asks for.
function secondLook(positions, results, queue, deepGo) {
  settleOnlyMoves(results);
  let asked = 0;
  for (let ply = 0; ply + 1 < positions.length; ply += 1) {
    const result = results[ply];
    if (!judgeAt(results, ply, positions[ply].played, positions[ply].fen, positions[ply + 1].fen)) continue;
    const next = results[ply + 1];
    // A position without a search of its own (the game's end, an only
    // move) keeps its score; so does the position after the best move.
    if (next.best === null) {
      result.deepAfter = next.score;
    } else {
      queue.add({ position: positions[ply + 1].position, go: deepGo, done: (score) => { result.deepAfter = score; } });
      asked += 1;
    }
    if (replyKind(positions[ply].fen, result.best) === 'search') {
      const position = afterMove(positions[ply].position, result.best);
      queue.add({ position, go: deepGo, done: (score) => { result.deepBestReply = score; } });
      asked += 1;
    } else {
      result.deepBestReply = result.bestReply;
    }
  }
  return asked;
}

// What a review does with the position after `move` (UCI) from `fen`; null
// for a move that is not legal there.
function replyKind(fen, move) {
  const position = new Chess(fen);
  try {
    position.move(uciToMove(move));
  } catch {
    return null;
  }
  return positionKind(position.fen());
}

// The FEN after `move` (UCI) from `fen`; null for no move or one not legal there.
function fenAfterMove(fen, move) {
  if (!fen || !move) return null;
  const position = new Chess(fen);
  try {
    position.move(uciToMove(move));
  } catch {
    return null;
  }
  return position.fen();
}

// A "position" line with one more move.
const afterMove = (line, move) => (line.includes(' moves ') ? `${line} ${move}` : `${line} moves ${move}`);

// The score of a position with one legal move, as Analyse shows it: the
// negated score of the position after it, a mate one ply further away
// (scoreBeforeOnlyMove). `results` as from searchPositions; filled in place
// and returned.
export function settleOnlyMoves(results) {
  for (let ply = results.length - 1; ply >= 0; ply -= 1) {
    const result = results[ply];
    if (!result?.onlyMove) continue;
    const next = results[ply + 1]?.score;
    result.score = Number.isFinite(next) ? scoreBeforeOnlyMove(next) : null;
  }
  return results;
}

// A score of the engine as the judgement reads it, or null when unknown.
// The engine's scores are already in the judgement's scale (scores.js).
export const judgedScore = (score) => (Number.isFinite(score) ? score : null);

// The engine counts material, so a bare piece up reads as a win where no
// win exists: without a pawn, a side needs more than a minor piece's edge
// to mate (a minor piece, rook against minor, rook and minor against rook
// are draws as a rule). In such a position the edge of the side ahead is
// scaled down to a tenth (DRAWISH_SHARE), so that moves within a drawn
// ending are not judged by a material count that cannot become a win.
// On the review's fixture games at depth 6 this took the ?/?? that the
// judge confirms from 25 of 41 to 25 of 33 (one rook and bishop against
// rook ending gave eight), and no ?? of the judge's was lost. The winning
// chances' slope needs no change of its own for this engine's scores: a
// least-squares fit of W(engine's depth-6 score) to W(judge's score) over
// the fixture's positions gives 0.0046 on one half of the games and 0.0041
// on the other, around the 0.0037 in use; 0.0043 found one more of the
// judge's ?? but confirmed a smaller share of the ?/?? (25 of 34).
const PIECE_VALUE = { p: 1, n: 3, b: 3, r: 5, q: 9, k: 0 };
const DRAWISH_EDGE = 3;
const DRAWISH_SHARE = 0.1;
// `score`: the side to move's in `fen`, in the judgement's scale (mates and
// null pass unchanged).
export function drawishScore(fen, score) {
  if (!fen || !Number.isFinite(score) || isMate(score) || score === 0) return score;
  const mover = fen.split(' ')[1];
  const count = { w: { pawns: 0, pieces: 0 }, b: { pawns: 0, pieces: 0 } };
  for (const char of fen.split(' ')[0]) {
    const kind = char.toLowerCase();
    if (!(kind in PIECE_VALUE)) continue;
    const side = count[char === kind ? 'b' : 'w'];
    if (kind === 'p') side.pawns += 1;
    else side.pieces += PIECE_VALUE[kind];
  }
  const ahead = score > 0 ? mover : mover === 'w' ? 'b' : 'w';
  const behind = ahead === 'w' ? 'b' : 'w';
  if (count[ahead].pawns > 0 || count[ahead].pieces - count[behind].pieces > DRAWISH_EDGE) return score;
  return Math.round(score * DRAWISH_SHARE);
}

// The mark of the move played from position `ply` (UCI `played`), from the
// scores in `results` (as from searchPositions, after settleOnlyMoves): the
// mover's best is the score after the engine's best move where that was
// searched, else the position's own; the second look's scores, where there
// are any, judge instead of the first. `fenBefore`, `fenAfter`: the
// positions before and after the move, for drawishScore.
function judgeAt(results, ply, played, fenBefore, fenAfter) {
  const before = results[ply];
  const after = results[ply + 1];
  if (!before || !after || !played) return null;
  const deep = 'deepAfter' in before;
  const reply = drawishScore(fenAfterMove(fenBefore, before.best), judgedScore(deep ? before.deepBestReply : before.bestReply));
  return judgeMove({
    before: reply === null ? drawishScore(fenBefore, judgedScore(before.score)) : -reply,
    after: drawishScore(fenAfter, judgedScore(deep ? before.deepAfter : after.score)),
    best: before.best,
    played,
    onlyMove: before.onlyMove,
  });
}

// The marks of a reviewed game: per ply (the ply the move made) { symbol,
// nag, best } with the engine's best move in SAN. `moves`: chess.js's
// verbose moves; `results`: per position, after settleOnlyMoves.
export function markGame(moves, results) {
  const marks = new Map();
  moves.forEach((move, index) => {
    const mark = judgeAt(results, index, move.lan, move.before, move.after);
    if (!mark) return;
    let best = null;
    try {
      best = new Chess(move.before).move(uciToMove(results[index].best)).san;
    } catch {
      best = null;
    }
    marks.set(index + 1, { symbol: mark.symbol, nag: mark.nag, best });
  });
  return marks;
}

// The second look's "go" line for a review's: three plies deeper, or four
// times the time. Four plies deeper at depth 6 takes the page's review of a
// 79-ply game on 2 cores from 8.7 s to 32 s (doc/review.md), beyond what a
// review may take.
export const DEEPER_PLIES = 3;
export function deeperGo(go, plies = DEEPER_PLIES) {
  const depth = /^go depth (\d+)$/.exec(go);
  if (depth) return `go depth ${Number(depth[1]) + plies}`;
  const time = /^go movetime (\d+)$/.exec(go);
  return time ? `go movetime ${Number(time[1]) * 4}` : null;
}

