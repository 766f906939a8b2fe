// Drawing the page from the state: the board with its evaluation bar and
// clocks, the move list with the review's marks, the score graph, the status
// line, the buttons, the review's progress and the analysis panel.

import { Chessground } from 'chessground';

import { formatClock, timeLeft } from './clock.js';
import { drawScoreGraph } from './graph.js';
import { markBySymbol } from './review.js';
import { describeScore } from './scores.js';
import {
  $, atEnd, COLOUR_NAME, engineToMove, fenAt, gameResult, history, legalDestinations, moveLabel, plies, shownPosition,
  state,
} from './state.js';
import { lineToSan, uciToMove, whiteScore } from './uci.js';

// The position the analysis arrow belongs to: the arrow goes when the board
// shows another one.
let arrowFen = null;

// The controls' answers to a move made on the board (from, to) and to a
// click on the graph (ply).
let moveHandler = () => {};
let graphHandler = () => {};
export function onBoardMove(handler) {
  moveHandler = handler;
}
export function onGraphSelect(handler) {
  graphHandler = handler;
}

export const board = Chessground($('board'), {
  orientation: 'white',
  coordinates: true,
  coordinatesOnSquares: false,
  animation: { enabled: true, duration: 180 },
  highlight: { lastMove: true, check: true },
  movable: { free: false, showDests: true, events: { after: (from, to) => moveHandler(from, to) } },
  premovable: { enabled: false },
  draggable: { enabled: true, showGhost: true },
  selectable: { enabled: true },
  drawable: { enabled: true },
});

// The board takes moves at the position on show while analysing and on an
// analysis board (for either side), or in play on the player's turn; in a
// timed game only at the end of the game, and never during a review.
function boardTakesMoves(position) {
  if (state.engineFailure || state.review || position.isGameOver()) return false;
  if (state.clock && state.enginePlays && (!atEnd() || gameResult())) return false;
  if (state.analysing || !state.enginePlays) return true;
  if (atEnd() && (state.thinking || gameResult())) return false;
  return position.turn() === state.player;
}

export function drawBoard() {
  const position = shownPosition();
  const turn = position.turn() === 'w' ? 'white' : 'black';
  const last = state.shown > 0 ? history()[state.shown - 1] : undefined;
  const canMove = boardTakesMoves(position);
  if (arrowFen !== position.fen()) board.setAutoShapes([]);
  board.set({
    fen: position.fen(),
    turnColor: turn,
    orientation: state.orientation,
    lastMove: last ? [last.from, last.to] : undefined,
    check: position.inCheck() ? turn : false,
    movable: { color: canMove ? turn : undefined, dests: canMove ? legalDestinations(position) : new Map() },
  });
  $('board-column').dataset.orientation = state.orientation;
  drawEvalBar();
  drawClocks();
}

// The evaluation bar: White's share of the score of the position on show.
function drawEvalBar() {
  const bar = $('eval-bar');
  const score = state.scores.get(state.shown);
  const known = typeof score === 'number';
  const described = known ? describeScore(score) : { text: '–', share: 0.5, kind: 'none' };
  bar.style.setProperty('--white-share', String(described.share));
  bar.dataset.kind = described.kind;
  // One decimal on the bar, so that its text stays large enough to read in its width.
  bar.querySelector('.eval-text').textContent = described.kind === 'pawns' ? shortPawns(score) : described.text;
  bar.title = known ? `Score of the position on the board: ${described.text}` : 'No score yet for this position';
}

const shortPawns = (white) => (white === 0 ? '0.0' : (white > 0 ? '+' : '-') + Math.abs(white / 100).toFixed(1));

// Each clock beside its side of the board: the clock of the side at the top
// above the board, the other below it.
export function drawClocks() {
  const clock = state.clock;
  $('board-column').dataset.clocks = clock ? 'on' : 'off';
  for (const slot of document.querySelectorAll('.clock-slot')) slot.hidden = !clock;
  if (!clock) return;
  const top = state.orientation === 'white' ? 'b' : 'w';
  const now = performance.now();
  for (const side of ['w', 'b']) {
    const element = document.querySelector(`.clock[data-side="${side}"]`);
    const slot = $(side === top ? 'clock-top' : 'clock-bottom');
    if (element.parentElement !== slot) slot.append(element);
    element.querySelector('.time').textContent = formatClock(timeLeft(clock, side, now));
    element.dataset.running = String(clock.running === side);
    element.dataset.flagged = String(clock.flagged === side);
    element.querySelector('.who').textContent = side === state.player ? `${COLOUR_NAME[side]} (you)` : `${COLOUR_NAME[side]} (Korvane)`;
  }
}

export function drawMoves() {
  const list = $('moves');
  const moves = history();
  const items = [];
  let item = null;
  moves.forEach((move, index) => {
    const ply = index + 1;
    if (move.color === 'w' || item === null) {
      item = document.createElement('li');
      const num = document.createElement('span');
      num.className = 'num';
      // The row's number, also where Black moves first: "12." before "… Nf6".
      num.textContent = `${moveLabel(move).replace(/\.+$/, '')}.`;
      item.append(num);
      if (move.color === 'b') {
        const gap = document.createElement('span');
        gap.className = 'gap';
        gap.textContent = '…';
        item.append(gap);
      }
      items.push(item);
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'move';
    button.dataset.ply = String(ply);
    const san = document.createElement('span');
    san.className = 'san';
    san.textContent = move.san;
    button.append(san);
    // The player's own mark from an imported game, then the review's.
    const glyph = state.notes.get(ply)?.glyph;
    if (glyph) {
      const own = document.createElement('span');
      own.className = 'own-mark';
      own.textContent = glyph;
      button.append(own);
    }
    const mark = state.marks.get(ply);
    if (mark) {
      const glyph = document.createElement('span');
      glyph.className = 'mark';
      glyph.dataset.mark = mark.symbol;
      glyph.textContent = mark.symbol;
      button.append(glyph);
      const name = markBySymbol(mark.symbol)?.name ?? '';
      button.title = mark.best ? `${name}: best was ${mark.best}` : name;
    }
    if (ply === state.shown) {
      button.classList.add('current');
      button.setAttribute('aria-current', 'step');
    }
    item.append(button);
    if (move.color === 'b') item = null;
  });
  const result = gameResult();
  if (result) {
    const end = document.createElement('li');
    end.className = 'result';
    end.textContent = result.score;
    items.push(end);
  }
  list.replaceChildren(...items);
  if (items.length === 0) {
    const empty = document.createElement('li');
    empty.className = 'empty';
    empty.textContent = 'No moves yet';
    list.append(empty);
  }
  const current = list.querySelector('.current');
  if (current) list.scrollTop = Math.max(0, current.offsetTop - list.clientHeight / 2);
  else if (state.shown === 0) list.scrollTop = 0;
}

export function drawGraph() {
  const sans = state.game.history();
  const points = [...state.scores.entries()]
    .filter(([ply]) => ply <= sans.length)
    .sort((a, b) => a[0] - b[0])
    .map(([ply, score]) => {
      const { text, pawns } = describeScore(score);
      const mark = state.marks.get(ply)?.symbol ?? '';
      const label = ply === 0 ? 'Start' : `After ${sans[ply - 1]}${mark}`;
      return { ply, pawns, text, label };
    });
  drawScoreGraph($('score-graph'), points, sans.length, state.shown, graphHandler);
}

// The review's progress while it runs; afterwards, the mark of the move that
// led to the position on show, with the engine's better move.
export function drawReview() {
  const review = state.review;
  const progress = $('review-progress');
  progress.hidden = !review;
  if (review) {
    progress.querySelector('progress').max = review.total;
    progress.querySelector('progress').value = review.done;
    progress.querySelector('.count').textContent = `${review.done} / ${review.total}`;
  }
  const note = $('review-note');
  const mark = state.marks.get(state.shown);
  if (mark && state.shown > 0) {
    const move = history()[state.shown - 1];
    const name = markBySymbol(mark.symbol)?.name ?? '';
    const number = moveLabel(move);
    const before = state.scores.get(state.shown - 1);
    const after = state.scores.get(state.shown);
    const scores = typeof before === 'number' && typeof after === 'number'
      ? ` (${describeScore(before).text} → ${describeScore(after).text})`
      : '';
    note.textContent = `${number} ${move.san}${mark.symbol} ${name.toLowerCase()}${scores}${mark.best ? ` — best was ${mark.best}` : ''}`;
    note.dataset.mark = mark.symbol;
  } else {
    note.textContent = '';
    delete note.dataset.mark;
  }
  drawSummary();
}

// The last review's summary under the graph: per side the marks, the
// average centipawn loss and the accuracy.
function drawSummary() {
  const table = $('review-summary');
  const summary = state.review ? null : state.summary;
  table.hidden = !summary;
  if (!summary) return;
  for (const side of ['w', 'b']) {
    const row = table.querySelector(`tr[data-side="${side}"]`);
    const figures = summary[side] ?? {};
    for (const cell of row.querySelectorAll('[data-field]')) {
      const value = figures[cell.dataset.field];
      const known = Number.isFinite(value);
      cell.textContent = known ? `${value}${cell.dataset.field === 'accuracy' ? ' %' : ''}` : '–';
    }
  }
}

export function drawStatus() {
  const status = $('status');
  let text;
  let kind;
  const result = gameResult();
  const position = shownPosition();
  if (state.message) {
    ({ text, kind } = state.message);
  } else if (state.engineFailure) {
    text = `The engine is not available: ${state.engineFailure}`;
    kind = 'error';
  } else if (state.review) {
    text = `Reviewing the game (${state.review.done} / ${state.review.total}); you may look through the moves`;
    kind = 'reviewing';
  } else if (result && (atEnd() || result.onTime)) {
    text = result.text;
    kind = 'over';
  } else if (state.analysing) {
    text = `Analysing — ${COLOUR_NAME[position.turn()]} to move; you may move for either side`;
    kind = 'analysing';
  } else if (!atEnd()) {
    const move = history()[state.shown - 1];
    text = state.shown === 0
      ? 'The start of the game'
      : `After ${moveLabel(move)} ${move.san}`;
    text += state.clock && state.enginePlays ? ' (the game goes on at its end)' : ' — a move here replaces the rest of the game';
    kind = 'browsing';
  } else if (state.thinking) {
    text = 'Korvane is thinking…';
    kind = 'thinking';
  } else if (!state.enginePlays) {
    text = `${position.inCheck() ? 'Check! ' : ''}${COLOUR_NAME[position.turn()]} to move — move for either side, or press`
      + ' "Engine plays from here"';
    kind = 'board';
  } else if (engineToMove()) {
    text = `Korvane plays ${COLOUR_NAME[state.game.turn()]}`;
    kind = 'waiting';
  } else {
    text = `${state.game.inCheck() ? 'Check! ' : ''}Your move (${COLOUR_NAME[state.player]})`;
    kind = 'turn';
  }
  if (!state.engineReady && !state.engineFailure && !state.message && kind !== 'over') {
    text += ' (the engine is loading)';
  }
  status.textContent = text;
  status.dataset.kind = kind;
}

export function drawButtons() {
  const reviewing = state.review !== null;
  $('stop').disabled = !(state.analysing || state.thinking);
  $('analyse').disabled = state.analysing || reviewing || state.engineFailure !== null;
  $('take-back').disabled = plies() === 0 || reviewing;
  const playing = state.enginePlays && !state.analysing && atEnd();
  $('engine-plays').disabled = reviewing || state.engineFailure !== null || playing || shownPosition().isGameOver();
  $('review').disabled = reviewing || plies() === 0 || state.engineFailure !== null;
  $('review-cancel').disabled = !reviewing;
  $('nav-start').disabled = $('nav-back').disabled = state.shown === 0;
  $('nav-end').disabled = $('nav-forward').disabled = atEnd();
  // The field follows the position on show, but for a text being typed into it for this position
  // (controls.js).
  $('side').value = state.player;
  const fen = $('fen');
  const shown = fenAt(state.shown);
  if (document.activeElement !== fen && fen.dataset.typedAt !== shown) fen.value = shown;
}

export function drawAnalysisState() {
  const panel = $('analysis');
  if (state.analysis?.stopSent || (state.analysis && !state.analysing)) panel.dataset.state = 'stopping';
  else if (state.analysis) panel.dataset.state = 'running';
  else if (state.analysing) panel.dataset.state = state.analysisEnded ? 'done' : 'running';
  else panel.dataset.state = state.review ? 'reviewing' : state.thinking ? 'thinking' : 'idle';
}

export function drawAll() {
  drawBoard();
  drawMoves();
  drawGraph();
  drawStatus();
  drawButtons();
  drawReview();
  drawAnalysisState();
  drawAnalysisProgress();
}

// "thinking: depth 11, elapsed 25 s" while the analysis searches its next
// depth, so that a long iteration shows that the engine still works.
export function drawAnalysisProgress() {
  const field = $('analysis').querySelector('[data-field="progress"]');
  const progress = state.analysis && state.analysing ? state.analysisProgress : null;
  field.hidden = !progress;
  if (!progress) return;
  const seconds = Math.floor((performance.now() - progress.started) / 1000);
  const elapsed = seconds < 60 ? `${seconds} s` : `${Math.floor(seconds / 60)} min ${String(seconds % 60).padStart(2, '0')} s`;
  field.textContent = `thinking: depth ${progress.depth + 1}, elapsed ${elapsed}`;
}

export function showInfo(info, fen, side, arrow = false) {
  const panel = $('analysis');
  const field = (name) => panel.querySelector(`[data-field="${name}"]`);
  if (typeof info.score === 'number' && Number.isFinite(info.score)) {
    const white = whiteScore(info.score, side);
    const { text } = describeScore(white);
    field('score').textContent = text;
    field('score').dataset.sign = white > 0 ? 'white' : white < 0 ? 'black' : 'even';
  }
  field('depth').textContent = info.depth ?? '–';
  field('nodes').textContent = typeof info.nodes === 'number' ? info.nodes.toLocaleString('en') : '–';
  field('pv').textContent = lineToSan(fen, info.pv) || '–';
  // In analysis, the best move so far as an arrow on the board.
  const best = arrow ? uciToMove(info.pv[0]) : null;
  arrowFen = best ? fen : null;
  board.setAutoShapes(best ? [{ orig: best.from, dest: best.to, brush: 'paleBlue' }] : []);
  drawEvalBar();
}

// The nodes searched so far, from a line without a score while an
// iteration runs (the engine prints the counts now and then).
export function showNodes(nodes) {
  if (!Number.isFinite(nodes)) return;
  $('analysis').querySelector('[data-field="nodes"]').textContent = nodes.toLocaleString('en');
}

export function clearInfo(text) {
  board.setAutoShapes([]);
  const panel = $('analysis');
  for (const name of ['score', 'depth', 'nodes']) panel.querySelector(`[data-field="${name}"]`).textContent = '–';
  panel.querySelector('[data-field="score"]').dataset.sign = 'even';
  panel.querySelector('[data-field="pv"]').textContent = text;
}
