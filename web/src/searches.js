// The engine's work for the page: its move in play and the analysis of the
// position on show; the review runs in review-runner.js, on this engine and
// others beside it. This module only drives the engine; every change of the
// state that a search makes goes through game.js.

import { Chess } from 'chess.js';

import { clockGoCommand } from './clock.js';
import { EngineClient, goCommand, positionCommand } from './engine.js';
import {
  analysisEnded, analysisStarted, engineFailed, engineMoved, engineReady, notice, redraw, scored, searchesDropped,
  setThinking, syncClock,
} from './game.js';
import { MATE, scoreBeforeOnlyMove } from './scores.js';
import { $, atEnd, fenAt, gameResult, history, plies, shownPosition, state } from './state.js';
import { whiteScore } from './uci.js';
import { clearInfo, drawAnalysisProgress, drawGraph, showInfo, showNodes } from './view.js';

// ---- Engine -------------------------------------------------------------

// The page's own engine, started by main.js (startEngine).
export let engine = null;

export function startEngine(workerUrl = 'engine-worker.js') {
  engine = new EngineClient(workerUrl, (kind, text) => {
    if (kind === 'ready') {
      if (!engine.ended) engineReady();
    } else if (kind === 'error') {
      if (!state.engineReady || engine.ended) {
        const isolation = globalThis.crossOriginIsolated
          ? ''
          : ' (the page is not cross-origin isolated: its host sends no COOP and COEP headers, and its service worker'
            + ' could not add them; it needs HTTPS or localhost)';
        engineFailed(text + isolation);
      } else {
        notice(`Engine: ${text}`);
      }
    }
    redraw();
  });
  return engine;
}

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
  if (state.engineFailure || state.review || !engine) return;
  if (state.analysing) return runAnalysis();
  if (!state.enginePlays || gameResult()) return;
  if (atEnd() && state.game.turn() !== state.player && !state.thinking) think();
}

function recordScore(ply, info, side) {
  if (Number.isFinite(info?.score)) scored(ply, whiteScore(info.score, side));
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
      setThinking(null);
      recordScore(ply, last, side);
      engineMoved(bestmove, ply);
    },
    onError: (text) => notice(`Engine: ${text}`),
  });
  setThinking(ticket);
  redraw();
}

// The open-ended analysis of the position on show, on a fresh table (its mate
// distances are its own). A position with one legal move is analysed as the
// position after that move, shown as the score before it and a line that
// begins with the move.
export function runAnalysis() {
  state.analysis?.cancel();
  analysisStarted(null, null);
  const position = shownPosition();
  if (position.isGameOver()) {
    clearInfo('The game is over in this position: there is nothing to analyse.');
    return redraw();
  }
  const ply = state.shown;
  const fen = fenAt(ply);
  const side = position.turn();
  const legal = position.moves({ verbose: true });
  const only = legal.length === 1 ? legal[0] : null;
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
      return show({ depth: 1, score: after.isCheckmate() ? MATE - 1 : 0, pv: [only.lan] });
    }
  }
  const progress = { depth: 0, started: performance.now() };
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
    onProgress: (fields) => {
      if (state.analysis === ticket) showNodes(fields.nodes);
    },
    onDone: () => {
      if (analysisEnded(ticket)) redraw();
    },
    onError: (text) => notice(`Engine: ${text}`),
  });
  analysisStarted(ticket, progress);
  redraw();
}

// The analysis's progress while an iteration runs: the depth it searches and
// the time since the analysis began (main.js redraws it each half second).
export function tickAnalysis() {
  if (state.analysisProgress && state.analysis) drawAnalysisProgress();
}

// Stops a search; its bestmove still reaches it.
export function stopSearch(ticket) {
  engine?.stop(ticket);
}

export function stopSearches() {
  state.thinking?.cancel();
  state.analysis?.cancel();
  searchesDropped();
}
