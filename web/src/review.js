// Game review: the positions of a game searched side by side on several
// engines, the marks of its moves, and the marks in PGN. No DOM here, so that
// it runs under node as well (the review's quality benchmark runs it with the
// native engine).
//
// Every position is searched on its own, on an emptied table ("ucinewgame"
// before it): a mate's distance is then the one of that position, not one
// stored while searching another, and the result does not depend on which
// engine searched what, or in which order. A move is judged by the mover's
// score before it (the engine's best there) and the score of the position
// after it (judge.js has the rules).

import { Chess } from 'chess.js';

import { MARKS, MATE, judgeMove, mateScore } from './judge.js';
import { FULL_SEARCH_MATE, mateMoves, scoreKind } from './scores.js';
import { uciToMove } from './uci.js';

export { MARKS };

export const markBySymbol = (symbol) => MARKS.find((mark) => mark.symbol === symbol) ?? null;
export const markByNag = (nag) => MARKS.find((mark) => mark.nag === nag) ?? null;

// ---- Searching the positions --------------------------------------------------

// The score of a position where the game has ended, side-to-move view: a
// mate against the side to move (no distance left), or a draw. The engine
// is not asked there: without a legal move it reports no distinct score.
export const FINISHED_MATED = -FULL_SEARCH_MATE;

// What a review does with a position: 'mated' or 'over' (the game has ended
// there: no search), 'only' (one legal move: no search, the score of the
// position after it), 'search'.
export function positionKind(fen) {
  const position = new Chess(fen);
  if (position.isCheckmate()) return 'mated';
  if (position.isGameOver()) return 'over';
  return position.moves().length === 1 ? 'only' : 'search';
}

// Searches the positions of a game on `engines` side by side, each engine
// taking the next position as soon as it is free. `positions`: per ply
// { fen, position: the "position" line }; `engines`: engine clients
// (engine.js); `go`: the "go" line of every search; `onResult(ply, result)`
// after each position, `onDone(results)` at the end. A result is
// { score, best, onlyMove } with the engine's own score (null when unknown)
// and best move in UCI. An engine that ends leaves its position to the
// others. Returns { cancel() }, which stops every search.
export function searchPositions({ positions, engines, go, onResult, onDone, onError }) {
  const results = new Array(positions.length);
  const queue = [];
  const idle = new Set();
  const tickets = new Set();
  let left = positions.length;
  let over = false;
  const finishIfDone = () => {
    if (over || (left > 0 && engines.some((engine) => !engine.ended))) return;
    over = true;
    onDone?.(results);
  };
  const record = (ply, result) => {
    results[ply] = result;
    left -= 1;
    onResult?.(ply, result);
  };
  const run = (engine) => {
    if (over) return;
    const ply = queue.shift();
    if (ply === undefined) return idle.add(engine);
    let last = null;
    const ticket = engine.search({
      fresh: true,
      position: positions[ply].position,
      go,
      onInfo: (info) => {
        last = info;
      },
      onDone: (bestmove) => {
        tickets.delete(ticket);
        if (over) return;
        record(ply, { score: Number.isFinite(last?.score) ? last.score : null, best: bestmove });
        finishIfDone();
        run(engine);
      },
      onError: (text) => {
        if (over) return;
        onError?.(text);
        if (!engine.ended) return;
        // The engine has ended: its position goes to another one.
        tickets.delete(ticket);
        queue.unshift(ply);
        const other = [...idle].find((candidate) => !candidate.ended);
        if (other) {
          idle.delete(other);
          run(other);
        }
        finishIfDone();
      },
    });
    tickets.add(ticket);
  };
  // Positions that need no search count as done first, in order.
  queueMicrotask(() => {
    if (over) return;
    positions.forEach(({ fen }, ply) => {
      const kind = positionKind(fen);
      if (kind === 'search') queue.push(ply);
      else if (kind === 'only') record(ply, { score: null, best: null, onlyMove: true });
      else record(ply, { score: kind === 'mated' ? FINISHED_MATED : 0, best: null });
    });
    finishIfDone();
    for (const engine of engines.filter((candidate) => !candidate.ended)) run(engine);
  });
  return {
    cancel() {
      over = true;
      for (const ticket of tickets) ticket.cancel();
      tickets.clear();
    },
  };
}

// The score of a position with one legal move: the negated score of the
// position after it, a mate one ply further away. `results` as from
// searchPositions; filled in place and returned.
export function settleOnlyMoves(results) {
  for (let ply = results.length - 1; ply >= 0; ply -= 1) {
    const result = results[ply];
    if (!result?.onlyMove) continue;
    const next = results[ply + 1]?.score;
    if (!Number.isFinite(next)) result.score = null;
    else if (scoreKind(next) === 'mate') result.score = -Math.sign(next) * (Math.abs(next) - 1);
    else result.score = -next;
  }
  return results;
}

// A score of the engine in the judgement's scale (judge.js), or null: the
// shallow searches' king captures ("#?", not yet told to be a mate or a
// stalemate) count as unknown.
export function judgedScore(score) {
  if (!Number.isFinite(score)) return null;
  const kind = scoreKind(score);
  if (kind === 'king-capture') return null;
  if (kind === 'pawns') return score;
  const moves = mateMoves(score);
  return moves === 0 ? Math.sign(score) * MATE : mateScore(Math.sign(score) * moves);
}

// The marks of a reviewed game: per ply (the ply the move made) { symbol,
// nag, best } with the engine's best move in SAN. `moves`: chess.js's
// verbose moves; `results`: per position, after settleOnlyMoves.
export function markGame(moves, results) {
  const marks = new Map();
  moves.forEach((move, index) => {
    const before = results[index];
    const after = results[index + 1];
    if (!before || !after) return;
    const mark = judgeMove({
      before: judgedScore(before.score),
      after: judgedScore(after.score),
      best: before.best,
      played: move.lan,
      onlyMove: before.onlyMove,
    });
    if (!mark) return;
    let best = null;
    try {
      best = new Chess(move.before).move(uciToMove(before.best)).san;
    } catch {
      best = null;
    }
    marks.set(index + 1, { symbol: mark.symbol, nag: mark.nag, best });
  });
  return marks;
}

// ---- The marks in PGN -------------------------------------------------------

// The comment that carries the best move: "Blunder; best Nf3".
export function markComment(mark) {
  return `${mark.name}; best ${mark.best}`;
}

// The marks and best moves of a PGN's main line, read before chess.js reads
// the game (it keeps comments but drops the annotation glyphs): per ply,
// { symbol, nag, best }. Suffixes ("Qh5??") and NAGs ($4) both count; the
// best move comes from a "best X" comment after the move.
export function readPgnMarks(text) {
  const marks = new Map();
  const body = String(text).replace(/^\s*\[[^\]\n]*\]\s*$/gm, '');
  let ply = 0;
  let depth = 0;
  const tokens = body.match(/\{[^}]*\}|;[^\n]*|\(|\)|\$\d+|[^\s(){};$]+/g) ?? [];
  for (const token of tokens) {
    if (token === '(') depth += 1;
    else if (token === ')') depth = Math.max(0, depth - 1);
    if (depth > 0 || token === ')') continue;
    if (token.startsWith('{') || token.startsWith(';')) {
      const found = /\bbest:?\s+([^\s;,.}]+)/i.exec(token);
      const mark = marks.get(ply);
      if (found && mark) mark.best = found[1];
      continue;
    }
    if (token.startsWith('$')) {
      const mark = markByNag(Number(token.slice(1)));
      if (mark && ply > 0) marks.set(ply, { symbol: mark.symbol, nag: mark.nag, best: marks.get(ply)?.best ?? null });
      continue;
    }
    if (/^\d+\.*$/.test(token) || /^(1-0|0-1|1\/2-1\/2|\*)$/.test(token)) continue;
    const move = /^\d*\.*([^!?]+)([!?]{1,2})?$/.exec(token);
    if (!move) continue;
    ply += 1;
    const mark = move[2] ? markBySymbol(move[2]) : null;
    if (mark) marks.set(ply, { symbol: mark.symbol, nag: mark.nag, best: null });
  }
  return marks;
}

// The game's movetext with the marks: "1. e4 e5 2. Qh5 $4 {Blunder; best
// Nf3} …", wrapped at 80 columns, ending with the result. `sans`: the moves
// in SAN; `firstNumber`, `blackFirst`: where the game's numbering starts.
export function movetext(sans, marks, { firstNumber = 1, blackFirst = false, result = '*' } = {}) {
  const words = [];
  let number = firstNumber;
  let black = blackFirst;
  sans.forEach((san, index) => {
    const ply = index + 1;
    if (!black) words.push(`${number}.`);
    else if (index === 0) words.push(`${number}...`);
    words.push(san);
    const mark = marks.get(ply);
    if (mark) {
      words.push(`$${mark.nag}`);
      if (mark.best) words.push(`{${markComment({ ...markBySymbol(mark.symbol), best: mark.best })}}`);
    }
    // After a comment the numbering is written again for Black's move.
    if (!black && mark && index + 1 < sans.length) words.push(`${number}...`);
    if (black) number += 1;
    black = !black;
  });
  words.push(result);
  const lines = [];
  let line = '';
  for (const word of words) {
    if (line && line.length + 1 + word.length > 80) {
      lines.push(line);
      line = word;
    } else {
      line = line ? `${line} ${word}` : word;
    }
  }
  if (line) lines.push(line);
  return lines.join('\n');
}
