// The page's controls: moving through the game, the board, the buttons and
// keys, the position and game texts, and the address (#fen=…&tc=…&side=…).
// They only wire the page: the game's changes are made in game.js, the
// engine's work in searches.js.

import { Chess, validateFen } from 'chess.js';

import { parseTimeControl, pgnTimeControl, TIME_CONTROLS, timeControlLabel } from './clock.js';
import {
  cancelEngineMove, enginePlaysFromHere, IDLE_TEXT, newGame, playMove, restoreGame, setGame, setSide, setTimeControl,
  syncClock, takeBack,
} from './game.js';
import { movesPgn, movetext, readPgnNotes, readTags, tagText } from './pgn.js';
import { cancelReview, engine, engineTurn, runAnalysis, startReview } from './searches.js';
import { $, fenAt, gameResult, plies, shownPosition, startFen, state } from './state.js';
import { clearInfo, drawAll, drawBoard, drawGraph, notice, onBoardMove as setMoveHandler, onGraphSelect } from './view.js';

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
  if (!playMove({ from, to })) drawBoard();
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
  if (!(move && button.dataset.piece && playMove({ ...move, promotion: button.dataset.piece }))) drawBoard();
});

$('new-game').addEventListener('click', () => {
  $('promotion').hidden = true;
  newGame();
});

$('engine-plays').addEventListener('click', () => {
  $('promotion').hidden = true;
  enginePlaysFromHere();
});

$('side').addEventListener('change', (event) => setSide(event.target.value));

// Choosing a clock starts a new game on it; choosing a fixed time or depth
// keeps the game and drops the clocks.
$('movetime').addEventListener('change', (event) => {
  const value = event.target.value;
  if (value.startsWith('tc ')) {
    setTimeControl(parseTimeControl(value.slice(3)));
    newGame();
  } else {
    if (state.clock) setTimeControl(null);
    drawAll();
  }
});

$('flip').addEventListener('click', () => {
  state.orientation = state.orientation === 'white' ? 'black' : 'white';
  drawAll();
});

$('take-back').addEventListener('click', () => {
  $('promotion').hidden = true;
  takeBack();
});

$('analyse').addEventListener('click', () => {
  if (state.engineFailure || state.review) return;
  if (shownPosition().isGameOver()) return notice('The game is over here: there is nothing to analyse', 'over');
  cancelEngineMove();
  // An analysis turns the game into an analysis board: the engine plays again on "Engine plays from here".
  state.analysing = true;
  state.enginePlays = false;
  state.message = null;
  syncClock();
  runAnalysis();
});

$('stop').addEventListener('click', () => {
  if (state.analysing) {
    // The analysis ends when the engine has answered "bestmove"; the engine does not move then.
    state.analysing = false;
    state.analysisEnded = false;
    if (state.analysis) engine.stop(state.analysis);
    syncClock();
    drawAll();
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
  // chess.js words its errors "Invalid FEN: …"; the page says that part once, itself.
  return check.ok ? { fen: text } : { error: String(check.error).replace(/^Invalid FEN:\s*/i, '') };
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
  setGame(new Chess(fen), fen);
});

// An imported game waits on the board at its end; its tags, the player's
// notes and the review's marks it carries are kept for its export.
function importPgn(text) {
  if (!text.trim()) return notice('Paste a PGN into the box first, or open a PGN file');
  const tags = readTags(text);
  const game = new Chess();
  try {
    game.loadPgn(movesPgn(text, tags));
  } catch (error) {
    return notice(`Invalid PGN: ${error.message}`);
  }
  const { notes, marks } = readPgnNotes(text);
  state.analysing = false;
  setGame(game, tags.get('FEN') ?? null, { tags, notes, marks });
  const variations = [...state.notes.values()].reduce((count, note) => count + note.variations.length, 0);
  const kept = variations ? `, ${variations} variation${variations === 1 ? '' : 's'} kept for the export` : '';
  notice(`Game imported: ${plies()} half-moves${kept}`, 'info');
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

// The game as PGN: the imported game's tags (a game played here gets its
// own), the result as it stands, the player's notes and the review's marks.
function pgnText() {
  const result = gameResult();
  const tags = new Map(state.tags);
  if (tags.size === 0) {
    const today = new Date();
    const date = `${today.getFullYear()}.${String(today.getMonth() + 1).padStart(2, '0')}.${String(today.getDate()).padStart(2, '0')}`;
    tags.set('Event', 'Casual game').set('Site', 'Korvane web page').set('Date', date).set('Round', '?');
    tags.set('White', state.player === 'w' ? 'Player' : 'Korvane').set('Black', state.player === 'b' ? 'Player' : 'Korvane');
    if (state.clock) tags.set('TimeControl', pgnTimeControl(state.clock.control));
    if (result?.onTime) tags.set('Termination', 'time forfeit');
  }
  const score = result?.score ?? tags.get('Result') ?? '*';
  tags.set('Result', score);
  if (state.startFen) tags.set('SetUp', '1').set('FEN', state.startFen);
  else if (tags.get('SetUp') === '1') tags.delete('SetUp');
  if (!state.startFen) tags.delete('FEN');
  const start = startFen().split(' ');
  const moves = movetext(state.game.history(), state.marks, state.notes, {
    firstNumber: Number(start[5]) || 1,
    blackFirst: start[1] === 'b',
    result: score,
  });
  return `${tagText(tags)}\n\n${moves}`;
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
  return fields;
}

// A link's position, clock and side: a position is shown and waits for the
// player; a clock alone starts a new game on it.
function followAddress(fields = readAddress()) {
  const problems = [];
  let fen = null;
  if (fields.has('side')) {
    const side = fields.get('side');
    if (side === 'w' || side === 'b') {
      state.player = side;
      state.orientation = side === 'w' ? 'white' : 'black';
      $('side').value = side;
    } else {
      problems.push(`"${side}" is no side (say w or b)`);
    }
  }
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
  state.analysing = false;
  if (fen) setGame(new Chess(fen), fen);
  else if (fields.has('tc')) setGame(new Chess(), null, { enginePlays: true });
  else drawAll();
  if (problems.length) notice(`Refused: ${problems.join('; ')}`);
}

// A link typed or followed into the open page.
window.addEventListener('hashchange', () => followAddress());

new ResizeObserver(() => drawGraph()).observe($('score-graph'));

setMoveHandler(onBoardMove);

// On opening: the game kept from the last visit, unless the address names
// another position (a link followed), which then wins.
const opened = readAddress();
const kept = restoreGame();
const keptFen = kept ? shownPosition().fen() : null;
if (kept && (!opened.has('fen') || readFen(opened.get('fen')).fen === keptFen)) {
  drawAll();
  engineTurn();
} else {
  followAddress(opened);
}
