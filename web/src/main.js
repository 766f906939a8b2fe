// The page: a board to play Korvane on and to analyse with it.
//
// The game lives in one chess.js record; the board, the move list, the FEN
// field, the graph and the status line are redrawn from it after every
// change. The engine runs in a worker (engine.js); at most one of its
// searches serves the page at a time, either the engine's own move in play
// or an open-ended analysis of the position on the board.

import 'chessground/assets/chessground.base.css';
import 'chessground/assets/chessground.brown.css';
import 'chessground/assets/chessground.cburnett.css';
import './style.css';

import { Chess, DEFAULT_POSITION, validateFen } from 'chess.js';
import { Chessground } from 'chessground';

import { EngineClient, positionCommand } from './engine.js';
import { drawScoreGraph } from './graph.js';
import { describeScore, lineToSan, uciToMove, whiteScore } from './uci.js';

const $ = (id) => document.getElementById(id);
const COLOUR_NAME = { w: 'White', b: 'Black' };

const state = {
  game: new Chess(),
  startFen: null, // null: the standard start position
  player: 'w',
  orientation: 'white',
  scores: new Map(), // ply → White-relative engine score of the position after that many half-moves
  thinking: null, // the engine's search for its move
  analysing: false, // between Analyse and Stop
  analysis: null, // the running analysis search
  analysisEnded: false, // the engine ended an analysis by itself
  engineReady: false,
  engineFailure: null,
  message: null, // { text, kind }: a notice that stays until the next action
};

// ---- Game facts --------------------------------------------------------

const plies = () => state.game.history().length;
const engineToMove = () => state.game.turn() !== state.player;

function gameResult(game = state.game) {
  if (game.isCheckmate()) {
    const winner = game.turn() === 'w' ? 'b' : 'w';
    return { text: `Checkmate — ${COLOUR_NAME[winner]} wins`, score: winner === 'w' ? '1-0' : '0-1' };
  }
  if (game.isStalemate()) return { text: 'Stalemate — the game is drawn', score: '1/2-1/2' };
  if (game.isInsufficientMaterial()) return { text: 'Draw — neither side can mate', score: '1/2-1/2' };
  if (game.isThreefoldRepetition()) return { text: 'Draw by threefold repetition', score: '1/2-1/2' };
  if (game.isDrawByFiftyMoves()) return { text: 'Draw by the fifty-move rule', score: '1/2-1/2' };
  return null;
}

function legalDestinations(game) {
  const dests = new Map();
  for (const move of game.moves({ verbose: true })) {
    const list = dests.get(move.from);
    if (list) list.push(move.to);
    else dests.set(move.from, [move.to]);
  }
  return dests;
}

function enginePosition() {
  const moves = state.game.history({ verbose: true }).map((move) => move.lan);
  return positionCommand(state.startFen, moves, state.game.fen());
}

function strengthCommand() {
  const value = $('movetime').value;
  return value.startsWith('depth') ? `go ${value}` : `go movetime ${Number(value) || 1000}`;
}

// ---- Drawing -------------------------------------------------------------

const board = Chessground($('board'), {
  orientation: 'white',
  coordinates: true,
  coordinatesOnSquares: false,
  animation: { enabled: true, duration: 180 },
  highlight: { lastMove: true, check: true },
  movable: { free: false, showDests: true, events: { after: onBoardMove } },
  premovable: { enabled: false },
  draggable: { enabled: true, showGhost: true },
  selectable: { enabled: true },
  drawable: { enabled: true },
});

function drawBoard() {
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

function drawMoves() {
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

function drawGraph() {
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

function drawStatus() {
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

function drawButtons() {
  $('stop').disabled = !(state.analysing || state.thinking);
  $('analyse').disabled = state.analysing || state.engineFailure !== null;
  $('take-back').disabled = plies() === 0;
  const fen = $('fen');
  if (document.activeElement !== fen) fen.value = state.game.fen();
}

function drawAnalysisState() {
  const panel = $('analysis');
  if (state.analysis?.stopSent || (state.analysis && !state.analysing)) panel.dataset.state = 'stopping';
  else if (state.analysis) panel.dataset.state = 'running';
  else if (state.analysing) panel.dataset.state = state.analysisEnded ? 'done' : 'running';
  else panel.dataset.state = state.thinking ? 'thinking' : 'idle';
}

function drawAll() {
  drawBoard();
  drawMoves();
  drawGraph();
  drawStatus();
  drawButtons();
  drawAnalysisState();
}

function notice(text, kind = 'error') {
  state.message = { text, kind };
  drawStatus();
}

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

let arrowFen = null;

function showInfo(info, fen, side, arrow = false) {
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

function clearInfo(text) {
  board.setAutoShapes([]);
  const panel = $('analysis');
  for (const name of ['score', 'depth', 'nodes']) panel.querySelector(`[data-field="${name}"]`).textContent = '–';
  panel.querySelector('[data-field="score"]').dataset.sign = 'even';
  panel.querySelector('[data-field="pv"]').textContent = text;
}

// Starts the search that fits the state: an analysis while analysing, the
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
