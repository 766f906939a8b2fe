// The page: a board to play Korvane on, to analyse and review games with it.
//
// The game lives in one chess.js record (state.js), and every change of the
// state goes through game.js; the board, the move list, the FEN field, the
// graph and the status line are redrawn from it after every change
// (view.js), and the game is kept in localStorage and the address
// (store.js). The engine runs in a worker (engine.js); at most one of its
// searches serves the page at a time: the engine's own move in play, an
// open-ended analysis of the position on show (searches.js), or a review's
// search of one position (review-runner.js, with more engines beside it).
// The buttons, keys, board and texts are wired in controls.js. This module
// connects game.js to the drawing and the engine, and starts the timers.
// The service worker (hosting.js, sw.js) caches the site and makes it
// cross-origin isolated on any host.

import 'chessground/assets/chessground.base.css';
import 'chessground/assets/chessground.brown.css';
import 'chessground/assets/chessground.cburnett.css';
import './style.css';

import { prepareHosting } from './hosting.js';

document.querySelectorAll('[data-version]').forEach((element) => {
  element.textContent = KORVANE_VERSION; // eslint-disable-line no-undef
});

if (!(await prepareHosting())) {
  const [game, searches, review, view, store, controls] = await Promise.all([
    import('./game.js'), import('./searches.js'), import('./review-runner.js'), import('./view.js'), import('./store.js'),
    import('./controls.js'),
  ]);
  game.connect({
    draw: () => {
      view.drawAll();
      store.keepGame();
    },
    drawStatus: view.drawStatus,
    drawClocks: view.drawClocks,
    clearInfo: view.clearInfo,
    engineTurn: searches.engineTurn,
    runAnalysis: searches.runAnalysis,
    stopSearch: searches.stopSearch,
    stopSearches: searches.stopSearches,
    cancelReview: review.cancelReview,
  });
  searches.startEngine();
  setInterval(game.tickClock, 100);
  setInterval(searches.tickAnalysis, 500);
  controls.openPage();
}
