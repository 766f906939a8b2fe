// What the page reads from the engine's output and how it shows it. No DOM
// here, so that these helpers run under node's test runner as well.

import { Chess } from 'chess.js';

// One engine output line as a small record.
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
  switch (words[1]) {
    case 'depth':
      return { kind: 'depth', value: Number(words[2]) };
    case 'score':
      return words[2] === 'cp' ? { kind: 'score', value: Number(words[3]) } : { kind: 'other', text: line };
    case 'nodes':
      return { kind: 'nodes', value: Number(words[2]) };
    case 'pv':
      return { kind: 'pv', moves: words.slice(2) };
    case 'time':
      return { kind: 'time', value: Number(words[2]) };
    default:
      return { kind: 'other', text: line };
  }
}

// Gathers an iteration's lines ("info depth", "info score cp", "info nodes",
// "info pv") into one record; returns it when the pv line completes it.
export function createInfoCollector() {
  let current = {};
  return (parsed) => {
    if (parsed.kind === 'depth') current = { depth: parsed.value };
    else if (parsed.kind === 'score') current.score = parsed.value;
    else if (parsed.kind === 'nodes') current.nodes = parsed.value;
    else if (parsed.kind === 'pv') {
      const info = { ...current, pv: parsed.moves };
      current = {};
      return info;
    }
    return null;
  };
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
