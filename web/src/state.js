// The page's state: the game, the position on show, who plays which side,
// the engine's scores, the review's marks, the game's own tags and notes, the
// clocks, and the facts about the game that the view and the controls both
// read. Its changes are made in game.js.

import { Chess, DEFAULT_POSITION } from 'chess.js';

export const $ = (id) => document.getElementById(id);
export const COLOUR_NAME = { w: 'White', b: 'Black' };

export const state = {
  game: new Chess(),
  startFen: null, // null: the standard start position
  shown: 0, // the ply on show: the position after that many half-moves
  player: 'w',
  // The engine plays its side at the end of the game: on after "New game" and
  // "Engine plays from here", off on an analysis board (a loaded position, an
  // imported game, after Analyse), where the player moves for either side.
  enginePlays: true,
  orientation: 'white',
  scores: new Map(), // ply → White-relative engine score of the position after that many half-moves
  marks: new Map(), // ply → { symbol, nag, best } for the move that made that ply (review.js)
  summary: null, // the last review's summary of the whole game: { w, b } (judge.js, reviewSummary)
  // The game's text as imported (pgn.js): its tags, and per ply the notes on
  // the move that made it (ply 0: before the first move).
  tags: new Map(),
  notes: new Map(), // ply → { glyph, nags, comments, variations }
  review: null, // the running review (controls.js)
  thinking: null, // the engine's search for its move
  analysing: false, // between Analyse and Stop
  analysis: null, // the running analysis search
  analysisEnded: false, // the engine ended an analysis by itself
  analysisProgress: null, // { depth, started } of the running analysis: the depth reached, since when
  clock: null, // the clocks of a timed game (clock.js)
  engineReady: false,
  engineFailure: null,
  message: null, // { text, kind }: a notice that stays until the next action
};

// ---- Game facts --------------------------------------------------------

export const history = () => state.game.history({ verbose: true });
export const plies = () => state.game.history().length;
export const atEnd = () => state.shown >= plies();
export const engineToMove = () => state.game.turn() !== state.player;

export const startFen = () => state.startFen ?? DEFAULT_POSITION;

// The number before a move in the game's texts: "12." before White's move,
// "12..." before Black's. \`move\`: a chess.js verbose move.
export const moveLabel = (move) => `${move.before.split(' ')[5]}.${move.color === 'b' ? '..' : ''}`;

// The FEN of the position after `ply` half-moves.
export function fenAt(ply, moves = history()) {
  return ply <= 0 ? startFen() : moves[Math.min(ply, moves.length) - 1].after;
}

// The position on show as a chess.js record of its own (no game history:
// enough for its legal moves, check and mate, not for repetitions).
export const shownPosition = () => new Chess(fenAt(state.shown));

// The game's result: a flag fallen on the clock, or the end the rules give
// the last position.
export function gameResult(game = state.game) {
  if (game === state.game && state.clock?.flagged) {
    const loser = state.clock.flagged;
    const winner = loser === 'w' ? 'b' : 'w';
    return {
      text: `${COLOUR_NAME[loser]} lost on time — ${COLOUR_NAME[winner]} wins`,
      score: winner === 'w' ? '1-0' : '0-1',
      onTime: true,
    };
  }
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
