// The review on the page: every position of the game searched on the
// review's engines side by side (review.js), the scores drawn as they come,
// then a second, deeper look at the moves marked, then the marks. Navigation
// works meanwhile; analysis and play wait until the review has ended or is
// cancelled.

import { goCommand } from './engine.js';
import { browserEngineCount, reviewEngines } from './engine-pool.js';
import { IDLE_TEXT, syncClock } from './game.js';
import { reviewSummary } from './judge.js';
import { deeperGo, markGame, positionKind, searchPositions, settleOnlyMoves } from './review.js';
import { engine, enginePosition, engineTurn, stopSearches } from './searches.js';
import { $, fenAt, history, plies, state } from './state.js';
import { whiteScore } from './uci.js';
import { clearInfo, drawAll, drawGraph, drawReview, notice } from './view.js';

const sideAt = (ply) => fenAt(ply).split(' ')[1];

export function startReview() {
  if (state.engineFailure || state.review) return;
  if (plies() === 0) return notice('There are no moves to review yet', 'info');
  stopSearches();
  state.analysing = false;
  const moves = history();
  const positions = Array.from({ length: moves.length + 1 }, (_, ply) => ({
    fen: fenAt(ply, moves),
    position: enginePosition(ply),
    played: moves[ply]?.lan,
  }));
  const go = goCommand($('review-strength').value, 500);
  const searched = positions.filter(({ fen }) => positionKind(fen) === 'search').length;
  const review = { total: positions.length, done: 0, results: [], search: null, moves };
  state.review = review;
  state.marks.clear();
  state.summary = null;
  state.message = null;
  syncClock();
  clearInfo('Reviewing the game…');
  review.search = searchPositions({
    positions,
    // No more engines than positions to search: each costs a worker and its memory.
    engines: reviewEngines(engine, Math.min(browserEngineCount(), Math.max(1, searched))),
    go,
    deepGo: deeperGo(go),
    onResult: (ply, result) => {
      if (state.review !== review) return;
      review.results[ply] = result;
      if (Number.isFinite(result.score)) state.scores.set(ply, whiteScore(result.score, sideAt(ply)));
      review.done += 1;
      drawReview();
      drawGraph();
    },
    onDone: () => {
      if (state.review === review) finishReview(review);
    },
    onError: (text) => notice(`Engine: ${text}`),
  });
  drawAll();
}

// The marks from the scores found so far, and the scores of the positions
// with one legal move.
function markMoves(review) {
  const results = settleOnlyMoves(review.results);
  results.forEach((result, ply) => {
    if (result?.onlyMove && Number.isFinite(result.score)) state.scores.set(ply, whiteScore(result.score, sideAt(ply)));
  });
  state.marks.clear();
  for (const [ply, mark] of markGame(review.moves, results)) state.marks.set(ply, mark);
}

// The summary of the reviewed game (judge.js): per side the marks, the
// average centipawn loss and the accuracy, from the positions' scores.
function summarise() {
  const scores = Array.from({ length: plies() + 1 }, (_, ply) => {
    const white = state.scores.get(ply);
    return typeof white === 'number' ? whiteScore(white, sideAt(ply)) : null;
  });
  const symbols = new Map([...state.marks].map(([ply, mark]) => [ply, mark.symbol]));
  return reviewSummary(scores, symbols, sideAt(0));
}

function finishReview(review) {
  markMoves(review);
  state.summary = summarise();
  state.review = null;
  clearInfo(IDLE_TEXT);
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
  review.search?.cancel();
  markMoves(review);
  clearInfo(IDLE_TEXT);
}
