// The game's transitions: a move played on the board or by the engine, a new
// game or a loaded one, taking back, cancelling the engine's move, dropping
// the scores and marks past a ply, the position on show, Analyse and Stop,
// the game read from and written as PGN, the clocks of a timed game that run
// with the moves, and the game kept across a reload (localStorage) and in the
// address (#fen=…&tc=…&side=…, written by store.js from gameRecord). Every
// change of the state's modes goes through here: the controls call these,
// and so do the engine's searches when they start, report and end. The
// module reaches neither the page nor the engine itself: main.js connects
// it to them (connect), so that it runs under node as well.

import { Chess, DEFAULT_POSITION } from 'chess.js';

import { completeMove, newClock, parseTimeControl, pgnTimeControl, restoreClock, startClock, stopClock, timeLeft } from './clock.js';
import { movesPgn, movetext, readPgnNotes, readTags, SUMMARY_TAGS, summaryTags, tagText } from './pgn.js';
import { fenAt, gameResult, history, moveLabel, plies, shownPosition, startFen, state } from './state.js';
import { uciToMove } from './uci.js';

// What the game asks of the page around it, given by main.js (connect): the
// drawing (view.js) and the engine's searches (searches.js, review-runner.js).
// The defaults do nothing, so that the transitions run under node alone.
const world = {
  draw: () => {}, // the whole page from the state, after a change
  drawStatus: () => {}, // the status line (a notice)
  drawClocks: () => {}, // the clocks (each tick of a running one)
  clearInfo: () => {}, // the analysis panel emptied, with a text
  now: () => globalThis.performance?.now() ?? Date.now(),
  // The engine: start what the state asks for (its move, the analysis), the
  // analysis of the position on show, stop a search (its bestmove still
  // reaches it), stop every search, cancel a running review.
  engineTurn: () => {},
  runAnalysis: () => {},
  stopSearch: () => {},
  stopSearches: () => {},
  cancelReview: () => {},
};

export function connect(parts) {
  Object.assign(world, parts);
}

// The page redrawn from the state (and the game kept): for the searches and
// the controls, after a change of their own.
export const redraw = () => world.draw();

export const IDLE_TEXT = 'Press Analyse to let the engine look at the position.';

// ---- Scores, marks and notes past a ply -------------------------------------

// Drops what belongs to the positions after `ply` half-moves: the engine's
// scores, the review's marks and the player's notes on those moves.
export function dropPast(ply) {
  for (const map of [state.scores, state.marks, state.notes]) {
    for (const key of [...map.keys()]) if (key > ply) map.delete(key);
  }
  forgetSummary();
}

// The review's summary is of the whole game: a change of its moves ends it,
// and the summary an imported game carried in its tags.
function forgetSummary() {
  state.summary = null;
  for (const name of SUMMARY_TAGS) state.tags.delete(name);
}

// An imported game's result no longer holds once its moves change.
function resultOpen() {
  if (state.tags.has('Result')) state.tags.set('Result', '*');
}

// ---- Moves -------------------------------------------------------------------

export function cancelEngineMove() {
  state.thinking?.cancel();
  state.thinking = null;
}

// Cuts the game after the position on show; returns the text of the first
// move dropped ("12... Nf6"), or null when the position on show is the end.
function cutAtShown() {
  const shown = state.shown;
  if (shown >= plies()) return null;
  const dropped = history()[shown];
  cancelEngineMove();
  while (plies() > shown) state.game.undo();
  dropPast(shown);
  resultOpen();
  if (state.clock) restoreClock(state.clock, shown);
  return `${moveLabel(dropped)} ${dropped.san}`;
}

// A move made on the board at the position on show (a chess.js move
// description). Made before the end of the game, it replaces the rest of the
// game. Returns false when it is not legal there.
export function playMove(description) {
  try {
    shownPosition().move(description);
  } catch {
    return false;
  }
  const replaced = cutAtShown();
  const played = state.game.move(description);
  state.shown = plies();
  resultOpen();
  forgetSummary();
  if (state.analysing) state.analysis?.cancel();
  if (clockMove(played.color)) return true;
  afterMove();
  if (replaced) notice(`The moves from ${replaced} on were replaced by ${played.san}`, 'info');
  return true;
}

// The engine's move at the end of the game, searched at `ply`.
export function engineMoved(bestmove, ply) {
  const move = uciToMove(bestmove);
  if (!move) {
    notice('The engine found no move in this position');
    return world.draw();
  }
  let played;
  try {
    played = state.game.move(move);
  } catch {
    notice(`The engine answered with a move that is not legal here: ${bestmove}`);
    return world.draw();
  }
  if (state.shown === ply) state.shown = plies();
  forgetSummary();
  if (clockMove(played.color)) return;
  afterMove();
}

// A change to the game is done: redraw, and let the engine play if it is its turn.
export function afterMove() {
  state.message = null;
  world.draw();
  world.engineTurn();
}

// The engine takes the side to move at the position on show and plays on
// from there (the rest of the game, if any, is dropped).
export function enginePlaysFromHere() {
  if (state.review || shownPosition().isGameOver()) return;
  state.analysing = false;
  world.stopSearches();
  const replaced = cutAtShown();
  state.player = state.game.turn() === 'w' ? 'b' : 'w';
  state.orientation = state.player === 'w' ? 'white' : 'black';
  state.enginePlays = true;
  state.message = null;
  world.clearInfo(IDLE_TEXT);
  syncClock();
  afterMove();
  if (replaced) notice(`The moves from ${replaced} on were dropped: Korvane plays on from here`, 'info');
}

// Take back goes to the end of the game first, then takes back one move (in
// play, the player's move and the engine's reply). In a timed game both
// clocks go back to what they showed when that position was reached.
export function takeBack() {
  if (plies() === 0 || state.review) return;
  cancelEngineMove();
  const playing = state.enginePlays && !state.analysing;
  state.game.undo();
  if (playing && state.game.turn() !== state.player && plies() > 0) state.game.undo();
  state.shown = plies();
  dropPast(plies());
  resultOpen();
  if (state.clock) {
    restoreClock(state.clock, plies());
    syncClock();
  }
  state.message = null;
  world.clearInfo(state.analysing ? 'Analysing…' : IDLE_TEXT);
  world.draw();
  if (state.analysing) world.runAnalysis();
  else if (plies() > 0) world.engineTurn();
}

// ---- Moving through the game and analysing -----------------------------------

// Shows the position after `ply` half-moves (clamped to the game); a running
// analysis follows it.
export function showPly(ply) {
  const target = Math.max(0, Math.min(plies(), ply));
  if (target === state.shown) return;
  state.shown = target;
  state.message = null;
  if (state.analysing) world.runAnalysis();
  else if (!state.thinking) world.clearInfo(IDLE_TEXT);
  world.draw();
}

// Analyse: an open-ended search of the position on show. It turns the game
// into an analysis board: the engine plays again on "Engine plays from here".
export function analyse() {
  if (state.engineFailure || state.review) return;
  if (shownPosition().isGameOver()) return notice('The game is over here: there is nothing to analyse', 'over');
  cancelEngineMove();
  state.analysing = true;
  state.enginePlays = false;
  state.message = null;
  syncClock();
  world.runAnalysis();
}

// Stop ends an analysis (once the engine has answered "bestmove"), and the
// engine does not move then; while the engine thinks about its move, it
// plays the best move found so far.
export function stop() {
  if (state.analysing) {
    state.analysing = false;
    state.analysisEnded = false;
    if (state.analysis) world.stopSearch(state.analysis);
    syncClock();
    world.draw();
    return;
  }
  if (state.thinking) world.stopSearch(state.thinking);
  world.draw();
}

// ---- Games -------------------------------------------------------------------

// Puts a game on the board: `game` a chess.js record, `startFen` its start
// (null: the standard one). A new game is played by the engine from its
// start; a loaded position or game (`enginePlays` false) waits on the board
// until the player asks the engine to play. `tags`, `notes`, `marks`: an
// imported game's text (pgn.js).
export function setGame(game, startFen, { enginePlays = false, tags = new Map(), notes = new Map(), marks = new Map() } = {}) {
  world.stopSearches();
  world.cancelReview();
  state.game = game;
  state.startFen = startFen && startFen !== DEFAULT_POSITION ? startFen : null;
  state.shown = plies();
  state.enginePlays = enginePlays;
  state.scores.clear();
  state.marks = new Map([...marks].filter(([ply]) => ply <= plies()));
  state.summary = null;
  state.notes = new Map([...notes].filter(([ply]) => ply <= plies()));
  state.tags = tags;
  state.message = null;
  if (state.clock) setTimeControl(state.clock.control);
  world.clearInfo(state.analysing ? 'Analysing…' : IDLE_TEXT);
  world.draw();
  world.engineTurn();
}

export function newGame() {
  state.analysing = false;
  state.orientation = state.player === 'w' ? 'white' : 'black';
  setGame(new Chess(), null, { enginePlays: true });
}

export function setSide(side) {
  state.player = side === 'b' ? 'b' : 'w';
  state.orientation = state.player === 'w' ? 'white' : 'black';
  state.message = null;
  if (state.thinking && state.game.turn() === state.player) cancelEngineMove();
  syncClock();
  world.draw();
  world.engineTurn();
}

// An imported game waits on the board at its end; its tags, the player's
// notes and the review's marks it carries are kept for its export.
export function importGame(text) {
  if (!text.trim()) return notice('Paste a PGN into the box first, or open a PGN file');
  const tags = readTags(text);
  const game = new Chess();
  try {
    game.loadPgn(movesPgn(text, tags));
  } catch (error) {
    return notice(`Invalid PGN: ${error.message}`);
  }
  const { notes, marks } = readPgnNotes(text);
  state.analysing = false;
  setGame(game, tags.get('FEN') ?? null, { tags, notes, marks });
  const variations = [...state.notes.values()].reduce((count, note) => count + note.variations.length, 0);
  const kept = variations ? `, ${variations} variation${variations === 1 ? '' : 's'} kept for the export` : '';
  notice(`Game imported: ${plies()} half-moves${kept}`, 'info');
  world.draw();
}

// The game as PGN: the imported game's tags (a game played here gets its
// own), the result as it stands, the player's notes and the review's marks.
export function gameText() {
  const result = gameResult();
  const tags = new Map(state.tags);
  if (tags.size === 0) {
    const today = new Date();
    const date = `${today.getFullYear()}.${String(today.getMonth() + 1).padStart(2, '0')}.${String(today.getDate()).padStart(2, '0')}`;
    tags.set('Event', 'Casual game').set('Site', 'Korvane web page').set('Date', date).set('Round', '?');
    tags.set('White', state.player === 'w' ? 'Player' : 'Korvane').set('Black', state.player === 'b' ? 'Player' : 'Korvane');
    if (state.clock) tags.set('TimeControl', pgnTimeControl(state.clock.control));
    if (result?.onTime) tags.set('Termination', 'time forfeit');
  }
  const score = result?.score ?? tags.get('Result') ?? '*';
  tags.set('Result', score);
  for (const [name, value] of summaryTags(state.summary)) tags.set(name, value);
  if (state.startFen) tags.set('SetUp', '1').set('FEN', state.startFen);
  else if (tags.get('SetUp') === '1') tags.delete('SetUp');
  if (!state.startFen) tags.delete('FEN');
  const start = startFen().split(' ');
  const moves = movetext(state.game.history(), state.marks, state.notes, {
    firstNumber: Number(start[5]) || 1,
    blackFirst: start[1] === 'b',
    result: score,
  });
  return `${tagText(tags)}\n\n${moves}`;
}

// ---- Clocks ------------------------------------------------------------------

// The clock runs for the side to move in a timed game from its first move
// on, while the engine plays and nothing else holds the game: no analysis, no
// review, no result.
export function syncClock() {
  const clock = state.clock;
  if (!clock) return;
  const now = world.now();
  const runs = plies() > 0 && state.enginePlays && !state.analysing && !state.review && !gameResult();
  const side = runs ? state.game.turn() : null;
  if (clock.running === side) return;
  if (clock.running && stopClock(clock, now)) return flagFell();
  if (side) startClock(clock, side, now);
}

// A move was added to the game in a timed game; true when the mover's flag
// had fallen (the game has then ended on time).
function clockMove(mover) {
  if (!state.clock) return false;
  if (completeMove(state.clock, mover, plies(), world.now())) {
    state.game.undo();
    state.shown = Math.min(state.shown, plies());
    flagFell();
    return true;
  }
  syncClock();
  return false;
}

function flagFell() {
  cancelEngineMove();
  state.message = null;
  world.draw();
}

// One tick of the running clock (main.js runs it ten times a second): its
// flag falls at zero, else it is redrawn.
export function tickClock() {
  const clock = state.clock;
  if (!clock?.running) return;
  if (timeLeft(clock, clock.running, world.now()) <= 0) {
    stopClock(clock, world.now());
    flagFell();
  } else {
    world.drawClocks();
  }
}

export function setTimeControl(control) {
  state.clock = control ? newClock(control) : null;
}

// ---- Kept across a reload ---------------------------------------------------

// The game as store.js keeps it in localStorage: its start, its moves, the
// position on show, the side, the engine's part, the clock setting
// (`strength`, the page's choice) and the clocks' times (a closed page stops
// them), the scores, the marks, the summary and the imported text.
export function gameRecord(strength) {
  return {
    startFen: state.startFen,
    moves: history().map((move) => move.lan),
    shown: state.shown,
    player: state.player,
    orientation: state.orientation,
    enginePlays: state.enginePlays,
    strength,
    clock: state.clock && { left: state.clock.left, atPly: state.clock.atPly, flagged: state.clock.flagged },
    scores: [...state.scores],
    marks: [...state.marks],
    summary: state.summary,
    notes: [...state.notes],
    tags: [...state.tags],
  };
}

// A record kept by an earlier visit, put back; false when it does not read
// as a game. `strength`: the setting to play at, as the page has it (the
// record's own where the page offers it); a clock setting ("tc 3+2") sets
// up the clocks.
export function restoreGame(record, strength) {
  if (!record || !Array.isArray(record.moves)) return false;
  const game = new Chess();
  try {
    if (record.startFen) game.load(record.startFen);
    for (const lan of record.moves) game.move(uciToMove(lan));
  } catch {
    return false;
  }
  const control = String(strength ?? '').startsWith('tc ') ? parseTimeControl(strength.slice(3)) : null;
  setTimeControl(control);
  if (state.clock && record.clock?.left) {
    Object.assign(state.clock, { left: { ...record.clock.left }, atPly: record.clock.atPly, flagged: record.clock.flagged ?? null });
  }
  state.player = record.player === 'b' ? 'b' : 'w';
  state.orientation = record.orientation === 'black' ? 'black' : 'white';
  world.stopSearches();
  state.game = game;
  state.startFen = record.startFen ?? null;
  state.shown = Math.max(0, Math.min(plies(), Number(record.shown) || 0));
  state.enginePlays = record.enginePlays !== false;
  const entries = (list) => new Map(Array.isArray(list) ? list.filter(([ply]) => ply <= plies()) : []);
  state.scores = entries(record.scores);
  state.marks = entries(record.marks);
  state.summary = record.summary?.w && record.summary?.b ? record.summary : null;
  state.notes = entries(record.notes);
  state.tags = new Map(Array.isArray(record.tags) ? record.tags : []);
  world.clearInfo(IDLE_TEXT);
  syncClock();
  return true;
}

// ---- The modes: who plays, the engine's searches, the review, notices ---------

// The player's side as a link or a kept game gives it, the board turned to it.
export function takeSide(side) {
  state.player = side === 'b' ? 'b' : 'w';
  state.orientation = state.player === 'w' ? 'white' : 'black';
}

// Analysis ends without a search of its own to stop (a new game or link).
export function leaveAnalysis() {
  state.analysing = false;
}

export function flipBoard() {
  state.orientation = state.orientation === 'white' ? 'black' : 'white';
  world.draw();
}

// A notice on the status line, until the next action.
export function notice(text, kind = 'error') {
  state.message = { text, kind };
  world.drawStatus();
}

export function clearNotice() {
  state.message = null;
}

// The engine has started (`ready`) or failed for good (`failure`, its text):
// a failure ends every search and the review.
export function engineReady() {
  state.engineReady = true;
  state.engineFailure = null;
}

export function engineFailed(text) {
  state.engineFailure = text;
  state.thinking = state.analysis = state.review = null;
  state.analysisProgress = null;
  state.analysing = false;
}

// A score the engine reported for the position after `ply` half-moves
// (White-relative), while thinking or analysing.
export function scored(ply, white) {
  if (Number.isFinite(white)) state.scores.set(ply, white);
}

// The engine's search for its move: started (its ticket) or ended (null).
export function setThinking(ticket) {
  state.thinking = ticket;
}

// The analysis's search: started (its ticket and progress record), or ended,
// by the engine itself while still analysing (`endedByEngine`) or stopped.
export function analysisStarted(ticket, progress) {
  state.analysis = ticket;
  state.analysisProgress = progress;
  state.analysisEnded = false;
}

export function analysisEnded(ticket) {
  if (state.analysis !== ticket) return false;
  state.analysis = null;
  state.analysisProgress = null;
  state.analysisEnded = state.analysing;
  return true;
}

// Every search is dropped (their tickets are cancelled by the caller).
export function searchesDropped() {
  state.thinking = state.analysis = null;
  state.analysisProgress = null;
}

// The review: started (its record: total, done, results), its positions
// scored (`ply` → the White-relative score), and finished or cancelled
// with the marks found (`marks`: ply → mark) and, when it ran to its end,
// the game's summary.
export function reviewStarted(review) {
  state.analysing = false;
  state.review = review;
  state.marks.clear();
  state.summary = null;
  state.message = null;
  syncClock();
}

export function reviewScored(review, ply, white) {
  if (state.review !== review) return false;
  if (Number.isFinite(white)) state.scores.set(ply, white);
  review.done += 1;
  return true;
}

export function reviewEnded(review, { marks, scores, summary = null }) {
  if (state.review === review) state.review = null;
  for (const [ply, white] of scores) state.scores.set(ply, white);
  state.marks = new Map(marks);
  state.summary = summary;
  syncClock();
}
