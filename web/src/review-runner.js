// The review on the page: every position of the game searched on the
// review's engines side by side (review.js), the scores drawn as they come,
// then a second, deeper look at the moves marked, then the marks and the
// summary. Navigation works meanwhile; analysis and play wait until the
// review has ended or is cancelled. The review's changes of the state go
// through game.js (reviewStarted, reviewScored, reviewEnded).

import { goCommand } from './engine.js';
import { browserEngineCount, reviewEngines } from './engine-pool.js';
import { IDLE_TEXT, notice, redraw, reviewEnded, reviewScored, reviewStarted } from './game.js';
import { reviewSummary } from './judge.js';
import { deeperGo, markGame, positionKind, searchPositions, settleOnlyMoves } from './review.js';
import { engine, enginePosition, engineTurn, stopSearches } from './searches.js';
import { $, fenAt, history, plies, state } from './state.js';
import { whiteScore } from './uci.js';
import { clearInfo, drawGraph, drawReview } from './view.js';

const sideAt = (ply) => fenAt(ply).split(' ')[1];

export function startReview() {
  if (state.engineFailure || state.review || !engine) return;
  if (plies() === 0) return notice('There are no moves to review yet', 'info');
  stopSearches();
  const moves = history();
  const positions = Array.from({ length: moves.length + 1 }, (_, ply) => ({
    fen: fenAt(ply, moves),
    position: enginePosition(ply),
    played: moves[ply]?.lan,
  }));
  const go = goCommand($('review-strength').value, 500);
  const searched = positions.filter(({ fen }) => positionKind(fen) === 'search').length;
  const review = { total: positions.length, done: 0, results: [], search: null, moves };
  reviewStarted(review);
  clearInfo('Reviewing the game…');
  review.search = searchPositions({
    positions,
    // No more engines than positions to search: each costs a worker and its memory.
    engines: reviewEngines(engine, Math.min(browserEngineCount(), Math.max(1, searched))),
    go,
    deepGo: deeperGo(go),
    onResult: (ply, result) => {
      review.results[ply] = result;
      const white = Number.isFinite(result.score) ? whiteScore(result.score, sideAt(ply)) : null;
      if (!reviewScored(review, ply, white)) return;
      drawReview();
      drawGraph();
    },
    onDone: () => {
      if (state.review === review) finishReview(review);
    },
    onError: (text) => notice(`Engine: ${text}`),
  });
  redraw();
}

// The marks from the scores found so far, and the scores of the positions
// with one legal move (White-relative, per ply).
function markMoves(review) {
  const results = settleOnlyMoves(review.results);
  const scores = [];
  results.forEach((result, ply) => {
    if (result?.onlyMove && Number.isFinite(result.score)) scores.push([ply, whiteScore(result.score, sideAt(ply))]);
  });
  return { marks: markGame(review.moves, results), scores };
}

// The summary of the reviewed game (judge.js): per side the marks, the
// average centipawn loss and the accuracy, from the positions' scores.
function summarise(marks, onlyScores) {
  const known = new Map([...state.scores, ...onlyScores]);
  const scores = Array.from({ length: plies() + 1 }, (_, ply) => {
    const white = known.get(ply);
    return typeof white === 'number' ? whiteScore(white, sideAt(ply)) : null;
  });
  const symbols = new Map([...marks].map(([ply, mark]) => [ply, mark.symbol]));
  return reviewSummary(scores, symbols, sideAt(0));
}

function finishReview(review) {
  const { marks, scores } = markMoves(review);
  reviewEnded(review, { marks, scores, summary: summarise(marks, scores) });
  clearInfo(IDLE_TEXT);
  const count = marks.size;
  notice(`Review done: ${count === 0 ? 'no move marked' : `${count} move${count === 1 ? '' : 's'} marked`}`, 'info');
  redraw();
  engineTurn();
}

// Stops the review: the moves searched so far are marked, without a summary.
export function cancelReview() {
  const review = state.review;
  if (!review) return;
  review.search?.cancel();
  reviewEnded(review, markMoves(review));
  clearInfo(IDLE_TEXT);
}
