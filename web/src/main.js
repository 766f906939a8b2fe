// The page: a board to play Korvane on, to analyse and review games with it.
//
// The game lives in one chess.js record (state.js); the board, the move list,
// the FEN field, the graph and the status line are redrawn from it after
// every change (view.js). The engine runs in a worker (engine.js); at most one
// of its searches serves the page at a time: the engine's own move in play,
// an open-ended analysis of the position on show, or a review's search of one
// position (searches.js, which also runs the clocks). The buttons, keys, board
// and texts are wired in controls.js. The service worker (hosting.js, sw.js)
// caches the site and makes it cross-origin isolated on any host.

import 'chessground/assets/chessground.base.css';
import 'chessground/assets/chessground.brown.css';
import 'chessground/assets/chessground.cburnett.css';
import './style.css';

import { prepareHosting } from './hosting.js';

document.querySelectorAll('[data-version]').forEach((element) => {
  element.textContent = KORVANE_VERSION; // eslint-disable-line no-undef
});

if (!(await prepareHosting())) await import('./controls.js');
