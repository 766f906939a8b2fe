// Drawing the page from the state: the board, the move list, the score graph,
// the status line, the buttons and the analysis panel.

import { Chessground } from 'chessground';

import { drawScoreGraph } from './graph.js';
import { $, COLOUR_NAME, engineToMove, gameResult, legalDestinations, plies, state } from './state.js';
import { describeScore, lineToSan, uciToMove, whiteScore } from './uci.js';

// The position the analysis arrow belongs to: the arrow goes when the board
// shows another one.
let arrowFen = null;

// The controls' answer to a move made on the board (from, to).
let moveHandler = () => {};
export function onBoardMove(handler) {
  moveHandler = handler;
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

export function drawBoard() {
  const game = state.game;
  const turn = game.turn() === 'w' ? 'white' : 'black';
  const last = game.history({ verbose: true }).at(-1);
  const over = gameResult() !== null;
  const canMove = !over && state.engineFailure === null
    ? state.analysing || (!state.thinking && !engineToMove())
    : false;
  if (arrowFen !== game.fen()) board.setAutoShapes([]);
  board.set({
    fen: game.fen(),
    turnColor: turn,
    orientation: state.orientation,
    lastMove: last ? [last.from, last.to] : undefined,
    check: game.inCheck() ? turn : false,
    movable: { color: canMove ? turn : undefined, dests: canMove ? legalDestinations(game) : new Map() },
  });
}

export function drawMoves() {
  const list = $('moves');
  const history = state.game.history({ verbose: true });
  const items = [];
  let item = null;
  history.forEach((move, index) => {
    const number = move.before.split(' ')[5];
    if (move.color === 'w' || item === null) {
      item = document.createElement('li');
      const num = document.createElement('span');
      num.className = 'num';
      num.textContent = `${number}.`;
      item.append(num);
      if (move.color === 'b') {
        const gap = document.createElement('span');
        gap.className = 'gap';
        gap.textContent = '…';
        item.append(gap);
      }
      items.push(item);
    }
    const san = document.createElement('span');
    san.className = 'san';
    san.dataset.ply = String(index + 1);
    san.textContent = move.san;
    if (index === history.length - 1) san.classList.add('current');
    item.append(san);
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
  list.scrollTop = list.scrollHeight;
}

export function drawGraph() {
  const history = state.game.history();
  const points = [...state.scores.entries()]
    .filter(([ply]) => ply <= history.length)
    .sort((a, b) => a[0] - b[0])
    .map(([ply, score]) => {
      const { text, pawns } = describeScore(score);
      const label = ply === 0 ? 'Start' : `After ${history[ply - 1]}`;
      return { ply, pawns, text, label };
    });
  drawScoreGraph($('score-graph'), points, history.length, history.length);
}

export function drawStatus() {
  const status = $('status');
  let text;
  let kind;
  const result = gameResult();
  if (state.message) {
    ({ text, kind } = state.message);
  } else if (state.engineFailure) {
    text = `The engine is not available: ${state.engineFailure}`;
    kind = 'error';
  } else if (result) {
    text = result.text;
    kind = 'over';
  } else if (state.thinking) {
    text = 'Korvane is thinking…';
    kind = 'thinking';
  } else if (state.analysing) {
    text = `Analysing — ${COLOUR_NAME[state.game.turn()]} to move; you may move for either side`;
    kind = 'analysing';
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
  $('stop').disabled = !(state.analysing || state.thinking);
  $('analyse').disabled = state.analysing || state.engineFailure !== null;
  $('take-back').disabled = plies() === 0;
  const fen = $('fen');
  if (document.activeElement !== fen) fen.value = state.game.fen();
}

export function drawAnalysisState() {
  const panel = $('analysis');
  if (state.analysis?.stopSent || (state.analysis && !state.analysing)) panel.dataset.state = 'stopping';
  else if (state.analysis) panel.dataset.state = 'running';
  else if (state.analysing) panel.dataset.state = state.analysisEnded ? 'done' : 'running';
  else panel.dataset.state = state.thinking ? 'thinking' : 'idle';
}

export function drawAll() {
  drawBoard();
  drawMoves();
  drawGraph();
  drawStatus();
  drawButtons();
  drawAnalysisState();
}

export function notice(text, kind = 'error') {
  state.message = { text, kind };
  drawStatus();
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
}

export function clearInfo(text) {
  board.setAutoShapes([]);
  const panel = $('analysis');
  for (const name of ['score', 'depth', 'nodes']) panel.querySelector(`[data-field="${name}"]`).textContent = '–';
  panel.querySelector('[data-field="score"]').dataset.sign = 'even';
  panel.querySelector('[data-field="pv"]').textContent = text;
}

// Starts the search that fits the state: an analysis while analysing, the
