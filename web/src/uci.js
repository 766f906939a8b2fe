// What the page reads from the engine's output and how it shows it. No DOM
// here, so that these helpers run under node's test runner as well.

import { Chess } from 'chess.js';

import { mateScore } from './scores.js';

// One engine output line as a small record. The engine runs in its
// front-end mode: one "info" line per iteration with its fields (depth,
// score cp|mate, nodes, nps, time, pv, and others the page passes over),
// lines without a score while an iteration runs (currmove, or the counts
// alone), and errors as "info string error: …". Read:
//   { kind: 'bestmove', move }      move null for "bestmove (none)"
//   { kind: 'readyok' | 'uciok' }
//   { kind: 'error', text }         "info string error: …" (and a plain "error: …")
//   { kind: 'info', …fields }       depth, seldepth, multipv, nodes, nps, time,
//                                   hashfull, currmove, currmovenumber as numbers
//                                   (currmove as text); score in the page's scale
//                                   (scores.js) with bound 'lower' / 'upper' when
//                                   the line gives one; pv as a list of moves
//   { kind: 'string', text }        any other "info string"
//   { kind: 'other', text } / { kind: 'blank' }
const NUMBER_FIELDS = new Set(['depth', 'seldepth', 'multipv', 'nodes', 'nps', 'time', 'hashfull', 'currmovenumber', 'tbhits', 'cpuload']);

export function parseLine(line) {
  const words = line.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return { kind: 'blank' };
  if (words[0] === 'bestmove') {
    const move = words[1];
    return { kind: 'bestmove', move: move && move !== 'none' && move !== '(none)' ? move : null };
  }
  if (words[0] === 'readyok' || words[0] === 'uciok') return { kind: words[0] };
  if (line.startsWith('error:')) return { kind: 'error', text: line.slice('error:'.length).trim() };
  if (words[0] !== 'info') return { kind: 'other', text: line };
  if (words[1] === 'string') {
    const text = line.trim().replace(/^info\s+string\s*/, '');
    return text.startsWith('error:') ? { kind: 'error', text: text.slice('error:'.length).trim() } : { kind: 'string', text };
  }
  const info = { kind: 'info' };
  for (let at = 1; at < words.length; at += 1) {
    const word = words[at];
    if (word === 'pv') {
      info.pv = words.slice(at + 1);
      break;
    }
    if (word === 'string') break;
    if (word === 'score') {
      const value = Number(words[at + 2]);
      if (words[at + 1] === 'cp' && Number.isInteger(value)) info.score = value;
      else if (words[at + 1] === 'mate' && Number.isInteger(value)) info.score = mateScore(value);
      at += 2;
      if (words[at + 1] === 'lowerbound' || words[at + 1] === 'upperbound') {
        info.bound = words[at + 1].slice(0, 5);
        at += 1;
      }
    } else if (word === 'currmove') {
      info.currmove = words[at + 1];
      at += 1;
    } else if (NUMBER_FIELDS.has(word)) {
      const value = Number(words[at + 1]);
      if (Number.isFinite(value)) info[word] = value;
      at += 1;
    }
  }
  return info;
}

// What a search reports from a parsed line: { line } for the line of an
// iteration (a record with depth, score, nodes, nps, time and pv, the pv an
// empty list when the line names none), { progress } for a line without a
// score (the depth and move being searched, or the counts so far), null for
// anything else. Only exact scores of the first line (no multipv, or
// multipv 1) are an iteration's: a bound, or a second line of several,
// reports progress only.
export function searchReport(parsed) {
  if (parsed.kind !== 'info') return null;
  const { kind, bound, multipv, ...fields } = parsed;
  const main = multipv === undefined || multipv === 1;
  if (Number.isFinite(fields.score) && !bound && main) return { line: { ...fields, pv: fields.pv ?? [] } };
  delete fields.score;
  delete fields.pv;
  return Object.keys(fields).length ? { progress: fields } : null;
}

// A score from the side to move's view turned to White's.
export function whiteScore(score, sideToMove) {
  return sideToMove === 'b' ? 0 - score : score;
}

// A UCI move text ("e2e4", "e7e8q") as a chess.js move description.
export function uciToMove(text) {
  const match = /^([a-h][1-8])([a-h][1-8])([qrbn])?$/.exec(text ?? '');
  if (!match) return null;
  return match[3] ? { from: match[1], to: match[2], promotion: match[3] } : { from: match[1], to: match[2] };
}

// The line of UCI moves from `fen` in SAN with move numbers ("12... Qh4+
// 13. g3"). It ends at the first move that is not legal where it stands: a
// line read back from the engine's table can break off.
export function lineToSan(fen, uciMoves) {
  const board = new Chess(fen);
  const parts = [];
  for (const text of uciMoves) {
    const description = uciToMove(text);
    if (!description) break;
    const number = board.moveNumber();
    const white = board.turn() === 'w';
    let move;
    try {
      move = board.move(description);
    } catch {
      break;
    }
    if (white) parts.push(`${number}. ${move.san}`);
    else parts.push(parts.length === 0 ? `${number}... ${move.san}` : move.san);
  }
  return parts.join(' ');
}
