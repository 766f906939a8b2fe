// The page's controls: the engine's searches for play and analysis, and what
// the buttons, the board and the position fields do.

import { Chess, DEFAULT_POSITION, validateFen } from 'chess.js';

import { EngineClient } from './engine.js';
import { $, enginePosition, engineToMove, gameResult, plies, state, strengthCommand } from './state.js';
import { uciToMove, whiteScore } from './uci.js';
import { board, clearInfo, drawAll, drawBoard, drawGraph, notice, onBoardMove as setMoveHandler, showInfo } from './view.js';

// ---- Engine -------------------------------------------------------------

const engine = new EngineClient('engine-worker.js', (kind, text) => {
  if (kind === 'ready') {
    state.engineReady = true;
    if (!engine.ended) state.engineFailure = null;
  } else if (kind === 'error') {
    if (!state.engineReady || engine.ended) {
      const isolation = globalThis.crossOriginIsolated
        ? ''
        : ' (the page is not cross-origin isolated: serve it with the COOP and COEP headers)';
      state.engineFailure = text + isolation;
      state.thinking = state.analysis = null;
      state.analysing = false;
    } else {
      notice(`Engine: ${text}`);
    }
  }
  drawAll();
});

// engine's move when it is the engine's turn in play, nothing otherwise.
function engineTurn() {
  if (state.engineFailure || gameResult()) return;
  if (state.analysing) return runAnalysis();
  if (engineToMove() && !state.thinking) think();
}

function recordScore(ply, info, side) {
  if (typeof info?.score === 'number' && Number.isFinite(info.score)) state.scores.set(ply, whiteScore(info.score, side));
}

function think() {
  const fen = state.game.fen();
  const side = state.game.turn();
  const ply = plies();
  let last = null;
  clearInfo('Korvane is thinking…');
  const ticket = engine.search({
    position: enginePosition(),
    go: strengthCommand(),
    onInfo: (info) => {
      last = info;
      showInfo(info, fen, side);
    },
    onDone: (bestmove) => {
      state.thinking = null;
      recordScore(ply, last, side);
      const move = uciToMove(bestmove);
      if (!move) {
        notice('The engine found no move in this position');
        return drawAll();
      }
      try {
        state.game.move(move);
      } catch {
        notice(`The engine answered with a move that is not legal here: ${bestmove}`);
        return drawAll();
      }
      afterMove();
    },
    onError: (text) => notice(`Engine: ${text}`),
  });
  state.thinking = ticket;
  drawAll();
}

function runAnalysis() {
  state.analysis?.cancel();
  const fen = state.game.fen();
  const side = state.game.turn();
  const ply = plies();
  state.analysisEnded = false;
  clearInfo('Analysing…');
  const ticket = engine.search({
    position: enginePosition(),
    go: 'go infinite',
    onInfo: (info) => {
      showInfo(info, fen, side, true);
      recordScore(ply, info, side);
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

function stopSearches() {
  state.thinking?.cancel();
  state.analysis?.cancel();
  state.thinking = state.analysis = null;
}

// ---- Actions ---------------------------------------------------------------

function afterMove() {
  state.message = null;
  drawAll();
  engineTurn();
}

let pendingPromotion = null;

function onBoardMove(from, to) {
  const piece = state.game.get(from);
  if (piece?.type === 'p' && (to[1] === '8' || to[1] === '1')) {
    pendingPromotion = { from, to };
    showPromotion(piece.color);
    return;
  }
  playMove({ from, to });
}

function playMove(description) {
  try {
    state.game.move(description);
  } catch {
    drawBoard();
    return;
  }
  if (state.analysing) state.analysis?.cancel();
  afterMove();
}

const PROMOTION_GLYPHS = { w: { q: '♕', r: '♖', b: '♗', n: '♘' }, b: { q: '♛', r: '♜', b: '♝', n: '♞' } };

function showPromotion(colour) {
  const dialog = $('promotion');
  for (const button of dialog.querySelectorAll('[data-piece]')) {
    if (button.dataset.piece) button.textContent = PROMOTION_GLYPHS[colour][button.dataset.piece];
  }
  dialog.hidden = false;
  dialog.querySelector('[data-piece="q"]').focus();
}

$('promotion').addEventListener('click', (event) => {
  const button = event.target.closest('[data-piece]');
  if (!button) return;
  $('promotion').hidden = true;
  const move = pendingPromotion;
  pendingPromotion = null;
  if (move && button.dataset.piece) playMove({ ...move, promotion: button.dataset.piece });
  else drawBoard();
});

function resetGame(game, startFen) {
  stopSearches();
  $('promotion').hidden = true;
  state.game = game;
  state.startFen = startFen && startFen !== DEFAULT_POSITION ? startFen : null;
  state.scores.clear();
  state.message = null;
  clearInfo(state.analysing ? 'Analysing…' : 'Press Analyse to let the engine look at the position.');
  drawAll();
  engineTurn();
}

$('new-game').addEventListener('click', () => {
  state.analysing = false;
  state.orientation = state.player === 'w' ? 'white' : 'black';
  resetGame(new Chess(), null);
});

$('side').addEventListener('change', (event) => {
  state.player = event.target.value === 'b' ? 'b' : 'w';
  state.orientation = state.player === 'w' ? 'white' : 'black';
  state.message = null;
  if (state.thinking && !engineToMove()) {
    state.thinking.cancel();
    state.thinking = null;
  }
  drawAll();
  engineTurn();
});

$('flip').addEventListener('click', () => {
  state.orientation = state.orientation === 'white' ? 'black' : 'white';
  board.set({ orientation: state.orientation });
});

$('take-back').addEventListener('click', () => {
  if (plies() === 0) return;
  $('promotion').hidden = true;
  if (state.thinking) {
    state.thinking.cancel();
    state.thinking = null;
  }
  state.game.undo();
  // In play, take back to the player's own turn: their move and the reply.
  if (!state.analysing && engineToMove() && plies() > 0) state.game.undo();
  for (const ply of state.scores.keys()) if (ply > plies()) state.scores.delete(ply);
  state.message = null;
  clearInfo(state.analysing ? 'Analysing…' : 'Press Analyse to let the engine look at the position.');
  drawAll();
  if (state.analysing) runAnalysis();
  else if (engineToMove() && plies() > 0) engineTurn();
});

$('analyse').addEventListener('click', () => {
  if (state.engineFailure) return;
  if (gameResult()) return notice('The game is over: there is nothing to analyse', 'over');
  if (state.thinking) {
    state.thinking.cancel();
    state.thinking = null;
  }
  state.analysing = true;
  state.message = null;
  runAnalysis();
});

$('stop').addEventListener('click', () => {
  if (state.analysing) {
    // The analysis ends when the engine has answered "bestmove".
    state.analysing = false;
    state.analysisEnded = false;
    if (state.analysis) engine.stop(state.analysis);
    drawAll();
    if (!state.analysis) engineTurn();
    return;
  }
  // While the engine thinks about its move: play the best move found so far.
  if (state.thinking) engine.stop(state.thinking);
  drawAll();
});

$('fen-form').addEventListener('submit', (event) => {
  event.preventDefault();
  let text = $('fen').value.trim().replace(/\s+/g, ' ');
  if (text.split(' ').length === 4) text += ' 0 1';
  const check = validateFen(text);
  if (!text || !check.ok) {
    notice(`Invalid FEN: ${text ? check.error : 'the field is empty'}`);
    return;
  }
  $('fen').blur();
  resetGame(new Chess(text), text);
});

function importPgn(text) {
  if (!text.trim()) return notice('Paste a PGN into the box first, or open a PGN file');
  const game = new Chess();
  try {
    game.loadPgn(text);
  } catch (error) {
    return notice(`Invalid PGN: ${error.message}`);
  }
  resetGame(game, game.getHeaders().FEN ?? null);
  notice(`Game imported: ${game.history().length} half-moves`, 'info');
}

$('pgn-import').addEventListener('click', () => importPgn($('pgn').value));

$('pgn-file').addEventListener('change', async (event) => {
  const file = event.target.files?.[0];
  if (!file) return;
  const text = await file.text();
  $('pgn').value = text;
  event.target.value = '';
  importPgn(text);
});

function pgnText() {
  const game = new Chess();
  if (state.startFen) game.load(state.startFen);
  for (const san of state.game.history()) game.move(san);
  const today = new Date();
  const date = `${today.getFullYear()}.${String(today.getMonth() + 1).padStart(2, '0')}.${String(today.getDate()).padStart(2, '0')}`;
  game.setHeader('Event', 'Casual game');
  game.setHeader('Site', 'Korvane web page');
  game.setHeader('Date', date);
  game.setHeader('White', state.player === 'w' ? 'Player' : 'Korvane');
  game.setHeader('Black', state.player === 'b' ? 'Player' : 'Korvane');
  game.setHeader('Result', gameResult()?.score ?? '*');
  return game.pgn();
}

$('pgn-export').addEventListener('click', async () => {
  const text = pgnText();
  $('pgn').value = text;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text + '\n'], { type: 'application/x-chess-pgn' }));
  link.download = 'korvane-game.pgn';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  let copied = false;
  try {
    await navigator.clipboard?.writeText(text);
    copied = Boolean(navigator.clipboard);
  } catch {
    copied = false;
  }
  notice(copied ? 'PGN downloaded and copied to the clipboard' : 'PGN downloaded (and shown in the box below)', 'info');
});

new ResizeObserver(() => drawGraph()).observe($('score-graph'));

drawAll();

setMoveHandler(onBoardMove);
