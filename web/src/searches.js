// The engine's work for the page: its move in play and the analysis of the
// position on show; the review runs in review-runner.js, on this engine and
// others beside it. This module only drives the engine; what a search's
// result does to the game is in game.js.

import { Chess } from 'chess.js';

import { clockGoCommand } from './clock.js';
import { EngineClient, goCommand, positionCommand } from './engine.js';
import { engineMoved, syncClock } from './game.js';
import { MATE, scoreBeforeOnlyMove } from './scores.js';
import { $, atEnd, fenAt, gameResult, history, plies, shownPosition, state } from './state.js';
import { whiteScore } from './uci.js';
import { clearInfo, drawAll, drawAnalysisProgress, drawGraph, notice, showInfo } from './view.js';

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

// The "position" line of the position after `ply` half-moves of the game,
// or of the position after `then` (a chess.js move) from there.
export function enginePosition(ply = plies(), then = null) {
  const moves = history();
  const upTo = Math.min(ply, moves.length);
  const uci = moves.slice(0, upTo).map((move) => move.lan);
  if (then) uci.push(then.lan);
  return positionCommand(state.startFen, uci, then ? then.after : fenAt(upTo, moves));
}

// The "go" line of the engine's own move: the real clocks in a timed game,
// else the fixed time or depth chosen on the page.
function strengthCommand() {
  if (state.clock) return clockGoCommand(state.clock, performance.now());
  return goCommand($('movetime').value, 1000);
}

// Starts the search that fits the state: an analysis of the position on show
// while analysing, the engine's move when the engine plays and it is its turn
// at the end of the game, nothing otherwise (a review makes both wait).
export function engineTurn() {
  if (state.engineFailure || state.review) return;
  if (state.analysing) return runAnalysis();
  if (!state.enginePlays || gameResult()) return;
  if (atEnd() && state.game.turn() !== state.player && !state.thinking) think();
}

function recordScore(ply, info, side) {
  if (typeof info?.score === 'number' && Number.isFinite(info.score)) state.scores.set(ply, whiteScore(info.score, side));
}

// The engine's move, searched on the table it keeps from its earlier moves.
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
      engineMoved(bestmove, ply);
    },
    onError: (text) => notice(`Engine: ${text}`),
  });
  state.thinking = ticket;
  drawAll();
}

// The open-ended analysis of the position on show, on a fresh table (its mate
// distances are its own). A position with one legal move is analysed as the
// position after that move, shown as the score before it and a line that
// begins with the move.
export function runAnalysis() {
  state.analysis?.cancel();
  state.analysis = null;
  state.analysisProgress = null;
  const position = shownPosition();
  if (position.isGameOver()) {
    clearInfo('The game is over in this position: there is nothing to analyse.');
    return drawAll();
  }
  const ply = state.shown;
  const fen = fenAt(ply);
  const side = position.turn();
  const legal = position.moves({ verbose: true });
  const only = legal.length === 1 ? legal[0] : null;
  state.analysisEnded = false;
  clearInfo('Analysing…');
  const show = (info) => {
    recordScore(ply, info, side);
    showInfo(info, fen, side, true);
    drawAnalysisProgress();
    drawGraph();
  };
  if (only) {
    const after = new Chess(only.after);
    // The only move ends the game: mate (the mover mates in one) or a draw.
    if (after.isGameOver()) {
      return show({ depth: 1, nodes: 0, score: after.isCheckmate() ? MATE - 1 : 0, pv: [only.lan] });
    }
  }
  const progress = { depth: 0, started: performance.now() };
  state.analysisProgress = progress;
  const ticket = engine.search({
    position: enginePosition(ply, only),
    go: 'go infinite',
    fresh: true,
    onInfo: (info) => {
      progress.depth = info.depth ?? progress.depth;
      if (!only) return show(info);
      const score = typeof info.score === 'number' ? scoreBeforeOnlyMove(info.score) : info.score;
      show({ ...info, depth: (info.depth ?? 0) + 1, score, pv: [only.lan, ...info.pv] });
    },
    onDone: () => {
      if (state.analysis !== ticket) return;
      state.analysis = null;
      state.analysisProgress = null;
      state.analysisEnded = state.analysing;
      drawAll();
    },
    onError: (text) => notice(`Engine: ${text}`),
  });
  state.analysis = ticket;
  drawAll();
}

// The analysis's progress while an iteration runs: the depth it searches and
// the time since the analysis began, redrawn each half second.
setInterval(() => {
  if (state.analysisProgress && state.analysis) drawAnalysisProgress();
}, 500);

// Stops a search; its bestmove still reaches it.
export function stopSearch(ticket) {
  engine.stop(ticket);
}

export function stopSearches() {
  state.thinking?.cancel();
  state.analysis?.cancel();
  state.thinking = state.analysis = null;
  state.analysisProgress = null;
}

// ---- Review ----------------------------------------------------------------

// The review runs on engines of its own beside this one (review-runner.js).
export { cancelReview, startReview } from './review-runner.js';
