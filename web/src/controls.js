// The page's controls: moving through the game, the board, the buttons and
// keys, the position and game texts, and the address (#fen=…, #tc=…). The
// engine's work they start is in searches.js.

import { Chess, DEFAULT_POSITION, validateFen } from 'chess.js';

import { parseTimeControl, pgnTimeControl, restoreClock, TIME_CONTROLS, timeControlLabel } from './clock.js';
import { movetext, readPgnMarks } from './review.js';
import {
  afterMove, cancelReview, clockMove, engine, engineTurn, runAnalysis, setTimeControl, startReview, stopSearches,
  syncClock,
} from './searches.js';
import { $, engineToMove, fenAt, gameResult, history, plies, shownPosition, state } from './state.js';
import { clearInfo, drawAll, drawBoard, drawGraph, notice, onBoardMove as setMoveHandler, onGraphSelect } from './view.js';

const IDLE_TEXT = 'Press Analyse to let the engine look at the position.';

for (const text of TIME_CONTROLS) {
  $('movetime').querySelector('optgroup[data-clock]').append(new Option(text, `tc ${text}`));
}

// ---- Moving through the game -----------------------------------------------

function goTo(ply) {
  const target = Math.max(0, Math.min(plies(), ply));
  if (target === state.shown) return;
  state.shown = target;
  state.message = null;
  $('promotion').hidden = true;
  if (state.analysing) runAnalysis();
  else if (!state.thinking) clearInfo(IDLE_TEXT);
  drawAll();
}

$('nav-start').addEventListener('click', () => goTo(0));
$('nav-back').addEventListener('click', () => goTo(state.shown - 1));
$('nav-forward').addEventListener('click', () => goTo(state.shown + 1));
$('nav-end').addEventListener('click', () => goTo(plies()));

$('moves').addEventListener('click', (event) => {
  const move = event.target.closest('[data-ply]');
  if (move) goTo(Number(move.dataset.ply));
});

onGraphSelect((ply) => goTo(ply));

document.addEventListener('keydown', (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.target.closest?.('input, textarea, select, [contenteditable]')) return;
  const steps = { ArrowLeft: () => state.shown - 1, ArrowRight: () => state.shown + 1, Home: () => 0, End: () => plies() };
  const step = steps[event.key];
  if (!step) return;
  event.preventDefault();
  goTo(step());
});

// ---- Actions ---------------------------------------------------------------

let pendingPromotion = null;

function onBoardMove(from, to) {
  const piece = shownPosition().get(from);
  if (piece?.type === 'p' && (to[1] === '8' || to[1] === '1')) {
    pendingPromotion = { from, to };
    showPromotion(piece.color);
    return;
  }
  playMove({ from, to });
}

// A move made on the board at the position on show. Made before the end of
// the game, it replaces the rest of the game.
function playMove(description) {
  const shown = state.shown;
  const total = plies();
  const trial = shownPosition();
  try {
    trial.move(description);
  } catch {
    drawBoard();
    return;
  }
  let replaced = null;
  if (shown < total) {
    const dropped = history()[shown];
    replaced = `${dropped.before.split(' ')[5]}.${dropped.color === 'b' ? '..' : ''} ${dropped.san}`;
    state.thinking?.cancel();
    state.thinking = null;
    while (plies() > shown) state.game.undo();
    for (const ply of [...state.scores.keys()]) if (ply > shown) state.scores.delete(ply);
    state.marks.clear();
  }
  const played = state.game.move(description);
  state.shown = plies();
  if (state.analysing) state.analysis?.cancel();
  if (clockMove(played.color)) return;
  afterMove();
  if (replaced) notice(`The moves from ${replaced} on were replaced by ${played.san}`, 'info');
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
  cancelReview();
  $('promotion').hidden = true;
  state.game = game;
  state.startFen = startFen && startFen !== DEFAULT_POSITION ? startFen : null;
  state.shown = plies();
  state.scores.clear();
  state.marks.clear();
  state.message = null;
  if (state.clock) setTimeControl(state.clock.control);
  clearInfo(state.analysing ? 'Analysing…' : IDLE_TEXT);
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
  syncClock();
  drawAll();
  engineTurn();
});

// Choosing a clock starts a new game on it; choosing a fixed time or depth
// keeps the game and drops the clocks.
$('movetime').addEventListener('change', (event) => {
  const value = event.target.value;
  if (value.startsWith('tc ')) {
    setTimeControl(parseTimeControl(value.slice(3)));
    state.analysing = false;
    resetGame(new Chess(), null);
  } else if (state.clock) {
    setTimeControl(null);
    drawAll();
  }
});

$('flip').addEventListener('click', () => {
  state.orientation = state.orientation === 'white' ? 'black' : 'white';
  drawAll();
});

// Take back goes to the end of the game first, then takes back one move (in
// play, the player's move and the engine's reply). In a timed game both
// clocks go back to what they showed when that position was reached.
$('take-back').addEventListener('click', () => {
  if (plies() === 0 || state.review) return;
  $('promotion').hidden = true;
  if (state.thinking) {
    state.thinking.cancel();
    state.thinking = null;
  }
  state.game.undo();
  if (!state.analysing && engineToMove() && plies() > 0) state.game.undo();
  state.shown = plies();
  for (const ply of [...state.scores.keys()]) if (ply > plies()) state.scores.delete(ply);
  for (const ply of [...state.marks.keys()]) if (ply > plies()) state.marks.delete(ply);
  if (state.clock) {
    restoreClock(state.clock, plies());
    syncClock();
  }
  state.message = null;
  clearInfo(state.analysing ? 'Analysing…' : IDLE_TEXT);
  drawAll();
  if (state.analysing) runAnalysis();
  else if (engineToMove() && plies() > 0) engineTurn();
});

$('analyse').addEventListener('click', () => {
  if (state.engineFailure || state.review) return;
  if (shownPosition().isGameOver()) return notice('The game is over here: there is nothing to analyse', 'over');
  if (state.thinking) {
    state.thinking.cancel();
    state.thinking = null;
  }
  state.analysing = true;
  state.message = null;
  syncClock();
  runAnalysis();
});

$('stop').addEventListener('click', () => {
  if (state.analysing) {
    // The analysis ends when the engine has answered "bestmove".
    state.analysing = false;
    state.analysisEnded = false;
    if (state.analysis) engine.stop(state.analysis);
    syncClock();
    drawAll();
    if (!state.analysis) engineTurn();
    return;
  }
  // While the engine thinks about its move: play the best move found so far.
  if (state.thinking) engine.stop(state.thinking);
  drawAll();
});

// ---- Review ----------------------------------------------------------------

$('review').addEventListener('click', startReview);
$('review-cancel').addEventListener('click', () => {
  if (!state.review) return;
  cancelReview();
  notice('Review cancelled: the moves searched so far are marked', 'info');
  syncClock();
  drawAll();
  engineTurn();
});

// ---- Positions and games in text -------------------------------------------

// A FEN text as typed or linked: spaces tidied, the move counters added when
// they are missing. Returns { fen } or { error }.
function readFen(raw) {
  let text = String(raw ?? '').trim().replace(/\s+/g, ' ');
  if (!text) return { error: 'the field is empty' };
  if (text.split(' ').length === 4) text += ' 0 1';
  const check = validateFen(text);
  return check.ok ? { fen: text } : { error: check.error };
}

// A FEN being typed stays in its field until it is loaded or the position on show changes: the
// field is redrawn whenever the engine reports, and the click on "Load FEN" takes the focus from
// it before the form is sent (view.js, drawButtons).
$('fen').addEventListener('input', () => {
  $('fen').dataset.typedAt = fenAt(state.shown);
});

$('fen-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const { fen, error } = readFen($('fen').value);
  if (error) return notice(`Invalid FEN: ${error}`);
  delete $('fen').dataset.typedAt;
  $('fen').blur();
  resetGame(new Chess(fen), fen);
  window.history.replaceState(null, '', `#fen=${encodeURIComponent(fen)}`);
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
  for (const [ply, mark] of readPgnMarks(text)) if (ply <= plies()) state.marks.set(ply, mark);
  notice(`Game imported: ${plies()} half-moves`, 'info');
  drawAll();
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
  const today = new Date();
  const date = `${today.getFullYear()}.${String(today.getMonth() + 1).padStart(2, '0')}.${String(today.getDate()).padStart(2, '0')}`;
  const result = gameResult();
  game.setHeader('Event', 'Casual game');
  game.setHeader('Site', 'Korvane web page');
  game.setHeader('Date', date);
  game.setHeader('White', state.player === 'w' ? 'Player' : 'Korvane');
  game.setHeader('Black', state.player === 'b' ? 'Player' : 'Korvane');
  game.setHeader('Result', result?.score ?? '*');
  if (state.clock) game.setHeader('TimeControl', pgnTimeControl(state.clock.control));
  if (result?.onTime) game.setHeader('Termination', 'time forfeit');
  const headers = Object.entries(game.getHeaders())
    .map(([name, value]) => `[${name} "${String(value).replace(/[\\"]/g, '\\$&')}"]`)
    .join('\n');
  const start = (state.startFen ?? DEFAULT_POSITION).split(' ');
  const moves = movetext(state.game.history(), state.marks, {
    firstNumber: Number(start[5]) || 1,
    blackFirst: start[1] === 'b',
    result: result?.score ?? '*',
  });
  return `${headers}\n\n${moves}`;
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

// ---- The address: #fen=… and #tc=… ------------------------------------------

// The clock option for a time control, added to the list when the address
// asks for one it does not offer.
function selectTimeControl(text, control) {
  const select = $('movetime');
  let option = [...select.options].find((candidate) => candidate.value === `tc ${text}`);
  if (!option) {
    option = new Option(`${timeControlLabel(control)} (from the address)`, `tc ${text}`);
    select.querySelector('optgroup[data-clock]').append(option);
  }
  select.value = option.value;
}

function readAddress() {
  const fields = new Map();
  for (const part of window.location.hash.replace(/^#/, '').split('&')) {
    const at = part.indexOf('=');
    if (at <= 0) continue;
    try {
      fields.set(part.slice(0, at), decodeURIComponent(part.slice(at + 1)));
    } catch {
      fields.set(part.slice(0, at), null);
    }
  }
  const problems = [];
  let fen = null;
  if (fields.has('tc')) {
    const text = fields.get('tc');
    const control = parseTimeControl(text);
    if (control) {
      selectTimeControl(text, control);
      setTimeControl(control);
    } else {
      problems.push(`"${text}" is no time control (say 3+2, or 5s+0 for seconds)`);
    }
  }
  if (fields.has('fen')) {
    const found = readFen(fields.get('fen'));
    if (found.error) problems.push(`the position in the address is not valid: ${found.error}`);
    else fen = found.fen;
  }
  if (fen || fields.has('tc')) resetGame(fen ? new Chess(fen) : new Chess(), fen);
  if (problems.length) notice(`Refused: ${problems.join('; ')}`);
}

window.addEventListener('hashchange', readAddress);

new ResizeObserver(() => drawGraph()).observe($('score-graph'));

setMoveHandler(onBoardMove);
drawAll();
readAddress();
