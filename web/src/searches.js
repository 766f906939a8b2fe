// The engine's work for the page: its move in play, the analysis of the
// position on show, the review's search of every position, and the clocks of
// a timed game that run while the engine or the player thinks.

import { Chess } from 'chess.js';

import { clockGoCommand, completeMove, newClock, startClock, stopClock, timeLeft } from './clock.js';
import { EngineClient } from './engine.js';
import { FINISHED_MATED, judgeMove, settleOnlyMoves } from './review.js';
import { $, atEnd, enginePosition, engineToMove, fenAt, gameResult, history, plies, shownPosition, state } from './state.js';
import { uciToMove, whiteScore } from './uci.js';
import { clearInfo, drawAll, drawClocks, drawGraph, drawReview, notice, showInfo } from './view.js';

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

// Searches every position of the game in turn, then marks the moves
// (review.js has the rules). Navigation works meanwhile; analysis and play
// wait until it has ended or is cancelled.
export function startReview() {
  if (state.engineFailure || state.review) return;
  if (plies() === 0) return notice('There are no moves to review yet', 'info');
  stopSearches();
  state.analysing = false;
  const setting = $('review-strength').value;
  const go = setting.startsWith('depth') ? `go ${setting}` : `go movetime ${Number(setting) || 500}`;
  const moves = history();
  const review = { total: moves.length + 1, done: 0, results: [], ticket: null, moves };
  state.review = review;
  state.marks.clear();
  state.message = null;
  syncClock();
  clearInfo('Reviewing the game…');
  const next = () => {
    if (state.review !== review) return;
    const ply = review.done;
    if (ply >= review.total) return finishReview(review);
    const fen = fenAt(ply, moves);
    const position = new Chess(fen);
    const side = position.turn();
    const record = (result) => {
      review.results[ply] = result;
      if (typeof result.score === 'number') state.scores.set(ply, whiteScore(result.score, side));
      review.done += 1;
      drawReview();
      drawGraph();
      next();
    };
    if (position.isCheckmate()) return record({ score: FINISHED_MATED, best: null });
    if (position.isGameOver()) return record({ score: 0, best: null });
    if (position.moves().length === 1) return record({ score: null, best: null, onlyMove: true });
    let last = null;
    review.ticket = engine.search({
      position: enginePosition(ply),
      go,
      onInfo: (info) => {
        last = info;
      },
      onDone: (bestmove) => record({ score: typeof last?.score === 'number' ? last.score : null, best: bestmove }),
      onError: (text) => notice(`Engine: ${text}`),
    });
  };
  drawAll();
  next();
}

function markMoves(review) {
  const results = settleOnlyMoves(review.results);
  state.marks.clear();
  review.moves.forEach((move, index) => {
    const before = results[index];
    const after = results[index + 1];
    if (!before || !after) return;
    if (typeof after.score === 'number') state.scores.set(index + 1, whiteScore(after.score, move.color === 'w' ? 'b' : 'w'));
    const mark = judgeMove({
      before: before.score,
      after: after.score,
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
    state.marks.set(index + 1, { symbol: mark.symbol, nag: mark.nag, best });
  });
}

function finishReview(review) {
  markMoves(review);
  state.review = null;
  const count = state.marks.size;
  notice(`Review done: ${count === 0 ? 'no move marked' : `${count} move${count === 1 ? '' : 's'} marked`}`, 'info');
  syncClock();
  drawAll();
  engineTurn();
}

export function cancelReview() {
  const review = state.review;
  if (!review) return;
  state.review = null;
  review.ticket?.cancel();
  markMoves(review);
}
