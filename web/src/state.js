// The page's state: the game on the board, who plays which side, the engine's
// scores, the searches that run, and the facts about the game that the view
// and the controls both read.

import { Chess } from 'chess.js';

import { positionCommand } from './engine.js';

export const $ = (id) => document.getElementById(id);
export const COLOUR_NAME = { w: 'White', b: 'Black' };

export const state = {
  game: new Chess(),
  startFen: null, // null: the standard start position
  player: 'w',
  orientation: 'white',
  scores: new Map(), // ply → White-relative engine score of the position after that many half-moves
  thinking: null, // the engine's search for its move
  analysing: false, // between Analyse and Stop
  analysis: null, // the running analysis search
  analysisEnded: false, // the engine ended an analysis by itself
  engineReady: false,
  engineFailure: null,
  message: null, // { text, kind }: a notice that stays until the next action
};

// ---- Game facts --------------------------------------------------------

export const plies = () => state.game.history().length;
export const engineToMove = () => state.game.turn() !== state.player;

export function gameResult(game = state.game) {
  if (game.isCheckmate()) {
    const winner = game.turn() === 'w' ? 'b' : 'w';
    return { text: `Checkmate — ${COLOUR_NAME[winner]} wins`, score: winner === 'w' ? '1-0' : '0-1' };
  }
  if (game.isStalemate()) return { text: 'Stalemate — the game is drawn', score: '1/2-1/2' };
  if (game.isInsufficientMaterial()) return { text: 'Draw — neither side can mate', score: '1/2-1/2' };
  if (game.isThreefoldRepetition()) return { text: 'Draw by threefold repetition', score: '1/2-1/2' };
  if (game.isDrawByFiftyMoves()) return { text: 'Draw by the fifty-move rule', score: '1/2-1/2' };
  return null;
}

export function legalDestinations(game) {
  const dests = new Map();
  for (const move of game.moves({ verbose: true })) {
    const list = dests.get(move.from);
    if (list) list.push(move.to);
    else dests.set(move.from, [move.to]);
  }
  return dests;
}

export function enginePosition() {
  const moves = state.game.history({ verbose: true }).map((move) => move.lan);
  return positionCommand(state.startFen, moves, state.game.fen());
}

export function strengthCommand() {
  const value = $('movetime').value;
  return value.startsWith('depth') ? `go ${value}` : `go movetime ${Number(value) || 1000}`;
}
