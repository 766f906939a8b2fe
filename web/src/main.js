// The page: a board to play Korvane on and to analyse with it.
//
// The game lives in one chess.js record (state.js); the board, the move list,
// the FEN field, the graph and the status line are redrawn from it after
// every change (view.js). The engine runs in a worker (engine.js); at most one
// of its searches serves the page at a time, either the engine's own move in
// play or an open-ended analysis of the position on the board (controls.js).

import 'chessground/assets/chessground.base.css';
import 'chessground/assets/chessground.brown.css';
import 'chessground/assets/chessground.cburnett.css';
import './style.css';

import './controls.js';
