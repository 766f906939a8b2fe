// Game review: how much each move lost against the engine's best move, the
// marks that follow, and the marks in PGN. No DOM here, so that it runs under
// node as well.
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
