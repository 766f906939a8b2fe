// The engine's work for the page: its move in play, the analysis of the
// position on show, and the clocks of a timed game that run while the engine
// or the player thinks. The review runs in review-runner.js, on this engine
// and others beside it.

import { clockGoCommand, completeMove, newClock, startClock, stopClock, timeLeft } from './clock.js';
import { EngineClient } from './engine.js';
import { $, atEnd, enginePosition, engineToMove, fenAt, gameResult, plies, shownPosition, state } from './state.js';
import { uciToMove, whiteScore } from './uci.js';
import { clearInfo, drawAll, drawClocks, drawGraph, notice, showInfo } from './view.js';

// ---- Engine -------------------------------------------------------------

export const engine = new EngineClient('engine-worker.js', (kind, text) => {
  if (kind === 'ready') {
    state.engineReady = true;
    if (!engine.ended) state.engineFailure = null;
  } else if (kind === 'error') {
    if (!state.engineReady || engine.ended) {
      const isolation = globalThis.crossOriginIsolated
        ? ''
        : ' (the page is not cross-origin isolated: its host sends no COOP and COEP headers, and its service worker'
          + ' could not add them; it needs HTTPS or localhost)';
      state.engineFailure = text + isolation;
      state.thinking = state.analysis = state.review = null;
      state.analysing = false;
    } else {
      notice(`Engine: ${text}`);
    }
  }
  drawAll();
});

// The "go" line of the engine's own move: the real clocks in a timed game,
// else the fixed time or depth chosen on the page.
function strengthCommand() {
  if (state.clock) return clockGoCommand(state.clock, performance.now());
  const value = $('movetime').value;
  return value.startsWith('depth') ? `go ${value}` : `go movetime ${Number(value) || 1000}`;
}

// Starts the search that fits the state: an analysis of the position on show
// while analysing, the engine's move when it is the engine's turn at the end
// of the game in play, nothing otherwise (a review makes both wait).
export function engineTurn() {
  if (state.engineFailure || state.review) return;
  if (state.analysing) return runAnalysis();
  if (gameResult()) return;
  if (atEnd() && engineToMove() && !state.thinking) think();
}

function recordScore(ply, info, side) {
  if (typeof info?.score === 'number' && Number.isFinite(info.score)) state.scores.set(ply, whiteScore(info.score, side));
}

export function think() {
  const fen = state.game.fen();
  const side = state.game.turn();
  const ply = plies();
  let last = null;
  clearInfo('Korvane is thinking…');
  syncClock();
  const ticket = engine.search({
    position: enginePosition(ply),
    go: strengthCommand(),
    onInfo: (info) => {
      last = info;
      if (state.shown === ply) showInfo(info, fen, side);
    },
    onDone: (bestmove) => {
      if (state.thinking !== ticket) return;
      state.thinking = null;
      recordScore(ply, last, side);
      const move = uciToMove(bestmove);
      if (!move) {
        notice('The engine found no move in this position');
        return drawAll();
      }
      let played;
      try {
        played = state.game.move(move);
      } catch {
        notice(`The engine answered with a move that is not legal here: ${bestmove}`);
        return drawAll();
      }
      if (state.shown === ply) state.shown = plies();
      if (clockMove(played.color)) return;
      afterMove();
    },
    onError: (text) => notice(`Engine: ${text}`),
  });
  state.thinking = ticket;
  drawAll();
}

export function runAnalysis() {
  state.analysis?.cancel();
  state.analysis = null;
  if (shownPosition().isGameOver()) {
    clearInfo('The game is over in this position: there is nothing to analyse.');
    return drawAll();
  }
  const ply = state.shown;
  const fen = fenAt(ply);
  const side = fen.split(' ')[1];
  state.analysisEnded = false;
  clearInfo('Analysing…');
  const ticket = engine.search({
    position: enginePosition(ply),
    go: 'go infinite',
    onInfo: (info) => {
      recordScore(ply, info, side);
      showInfo(info, fen, side, true);
      drawGraph();
    },
    onDone: () => {
      if (state.analysis !== ticket) return;
      state.analysis = null;
      state.analysisEnded = state.analysing;
      drawAll();
      if (!state.analysing) engineTurn();
    },
    onError: (text) => notice(`Engine: ${text}`),
  });
  state.analysis = ticket;
  drawAll();
}

export function stopSearches() {
  state.thinking?.cancel();
  state.analysis?.cancel();
  state.thinking = state.analysis = null;
}

// ---- Clocks ----------------------------------------------------------------

// The clock runs for the side to move in a timed game from its first move
// on, while nothing else holds the game: no analysis, no review, no result.
export function syncClock() {
  const clock = state.clock;
  if (!clock) return;
  const now = performance.now();
  const runs = plies() > 0 && !state.analysing && !state.review && !gameResult();
  const side = runs ? state.game.turn() : null;
  if (clock.running === side) return;
  if (clock.running && stopClock(clock, now)) return flagFell();
  if (side) startClock(clock, side, now);
}

// A move was added to the game in a timed game; true when the mover's flag
// had fallen (the game has then ended on time).
export function clockMove(mover) {
  if (!state.clock) return false;
  if (completeMove(state.clock, mover, plies(), performance.now())) {
    state.game.undo();
    state.shown = Math.min(state.shown, plies());
    flagFell();
    return true;
  }
  syncClock();
  return false;
}

export function flagFell() {
  state.thinking?.cancel();
  state.thinking = null;
  state.message = null;
  drawAll();
}

setInterval(() => {
  const clock = state.clock;
  if (!clock?.running) return;
  if (timeLeft(clock, clock.running, performance.now()) <= 0) {
    stopClock(clock, performance.now());
    flagFell();
  } else {
    drawClocks();
  }
}, 100);

export function setTimeControl(control) {
  state.clock = control ? newClock(control) : null;
}

// A change to the game is done: redraw, and let the engine play if it is its turn.
export function afterMove() {
  state.message = null;
  drawAll();
  engineTurn();
}

// ---- Review ----------------------------------------------------------------

// The review runs on engines of its own beside this one (review-runner.js).
export { cancelReview, startReview } from './review-runner.js';
