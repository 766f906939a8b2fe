// The page's controls: moving through the game, the board, the buttons and
// keys, the position and game texts, and the address (#fen=…&tc=…&side=…).
// They only wire the page: the game's changes are made in game.js, the
// engine's work in searches.js and review-runner.js. main.js connects them
// and calls openPage once.

import { Chess, validateFen } from 'chess.js';

import { parseTimeControl, TIME_CONTROLS, timeControlLabel } from './clock.js';
import {
  analyse, enginePlaysFromHere, flipBoard, gameText, importGame, leaveAnalysis, newGame, notice, playMove, setGame, setSide,
  redraw, setTimeControl, showPly, stop, syncClock, takeBack, takeSide,
} from './game.js';
import { cancelReview, startReview } from './review-runner.js';
import { engineTurn } from './searches.js';
import { $, fenAt, plies, shownPosition, state } from './state.js';
import { restoreKeptGame } from './store.js';
import { drawBoard, drawGraph, onBoardMove as setMoveHandler, onGraphSelect } from './view.js';

for (const text of TIME_CONTROLS) {
  $('movetime').querySelector('optgroup[data-clock]').append(new Option(text, `tc ${text}`));
}

// ---- Moving through the game -----------------------------------------------

function goTo(ply) {
  $('promotion').hidden = true;
  showPly(ply);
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
    redraw();
  }
});

$('flip').addEventListener('click', flipBoard);

$('take-back').addEventListener('click', () => {
  $('promotion').hidden = true;
  takeBack();
});

$('analyse').addEventListener('click', analyse);
$('stop').addEventListener('click', stop);

// ---- Review ----------------------------------------------------------------

$('review').addEventListener('click', startReview);
$('review-cancel').addEventListener('click', () => {
  if (!state.review) return;
  cancelReview();
  notice('Review cancelled: the moves searched so far are marked', 'info');
  syncClock();
  redraw();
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
  $('promotion').hidden = true;
  setGame(new Chess(fen), fen);
});

$('pgn-import').addEventListener('click', () => {
  $('promotion').hidden = true;
  importGame($('pgn').value);
});

$('pgn-file').addEventListener('change', async (event) => {
  const file = event.target.files?.[0];
  if (!file) return;
  const text = await file.text();
  $('pgn').value = text;
  event.target.value = '';
  $('promotion').hidden = true;
  importGame(text);
});

$('pgn-export').addEventListener('click', async () => {
  const text = gameText();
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

// The import dialog, opened from beside New game: a game pasted or opened
// from a file is imported at once, and the dialog closes.
$('open-import').addEventListener('click', () => {
  $('promotion').hidden = true;
  $('import-dialog').showModal();
  $('import-text').focus();
});

function importFromDialog(text) {
  $('import-dialog').close();
  $('promotion').hidden = true;
  $('pgn').value = text;
  importGame(text);
}

$('import-go').addEventListener('click', () => importFromDialog($('import-text').value));

$('import-file').addEventListener('change', async (event) => {
  const file = event.target.files?.[0];
  if (!file) return;
  const text = await file.text();
  event.target.value = '';
  importFromDialog(text);
});

// ---- Help, source and licence (the footer) ------------------------------------

$('open-help').addEventListener('click', () => $('help').showModal());
$('open-source').addEventListener('click', () => {
  $('help').showModal();
  $('help-source').scrollIntoView({ block: 'start' });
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
      takeSide(side);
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
  leaveAnalysis();
  $('promotion').hidden = true;
  if (fen) setGame(new Chess(fen), fen);
  else if (fields.has('tc')) setGame(new Chess(), null, { enginePlays: true });
  else {
    redraw();
    engineTurn();
  }
  if (problems.length) notice(`Refused: ${problems.join('; ')}`);
}

// A link typed or followed into the open page.
window.addEventListener('hashchange', () => followAddress());

new ResizeObserver(() => drawGraph()).observe($('score-graph'));

setMoveHandler(onBoardMove);

// On opening: the game kept from the last visit, unless the address names
// another position (a link followed), which then wins.
export function openPage() {
  const opened = readAddress();
  const kept = restoreKeptGame();
  const keptFen = kept ? shownPosition().fen() : null;
  if (kept && (!opened.has('fen') || readFen(opened.get('fen')).fen === keptFen)) {
    redraw();
    engineTurn();
  } else {
    followAddress(opened);
  }
}
