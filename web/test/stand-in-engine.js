// A stand-in for the engine worker, for testing the page where the wasm
// engine has not been built. It speaks the engine's side of the worker
// messages and the front-end mode's UCI lines the page relies on: "position"
// and "go" refused while a search runs, every "go" using up the position,
// one "info depth … score … pv …" line per iteration with a line without a
// score between them, errors as "info string error: …", "bestmove" at the
// end ("bestmove" alone for a position with one legal move, "bestmove
// (none)" after "score mate 0" for a mated one). It plays a mate in one when
// there is one and otherwise a legal move. Bundled by the browser test into
// an engine-worker.js of its test site; never shipped.

import { Chess } from 'chess.js';

let game = null;
let search = null;

const say = (line) => postMessage({ line });

function setPosition(words) {
  game = null;
  let index = 1;
  const board = new Chess();
  if (words[index] === 'startpos') {
    index += 1;
  } else if (words[index] === 'fen') {
    const fen = words.slice(index + 1, index + 7).join(' ');
    index += 7;
    try {
      board.load(fen);
    } catch {
      say('info string error: Invalid FEN string');
      return;
    }
  } else {
    say('info string error: Invalid position command');
    return;
  }
  if (words[index] === 'moves') {
    for (const text of words.slice(index + 1)) {
      try {
        board.move({ from: text.slice(0, 2), to: text.slice(2, 4), promotion: text[4] });
      } catch {
        say(`info string error: Invalid move: ${text}`);
        return;
      }
    }
  }
  game = board;
}

function choose(board) {
  const moves = board.moves({ verbose: true });
  const mate = moves.find((m) => m.san.endsWith('#'));
  if (mate) return { move: mate.lan, score: 'mate 1', only: moves.length === 1 };
  if (moves.length === 0) return { move: null, score: board.isCheckmate() ? 'mate 0' : 'cp 0' };
  return { move: moves[Math.floor(moves.length / 2)].lan, score: 'cp 20', only: moves.length === 1 };
}

function go(words) {
  if (!game) {
    say('info string error: No game to play, please set a position first');
    return;
  }
  const board = game;
  game = null;
  const infinite = words.includes('infinite');
  const movetime = words.includes('movetime') ? Number(words[words.indexOf('movetime') + 1]) : null;
  const depth = words.includes('depth') ? Number(words[words.indexOf('depth') + 1]) : null;
  const { move, score, only } = choose(board);
  if (!move || only) {
    if (!move) say(`info depth 0 score ${score} time 1`);
    say(`bestmove ${move ?? '(none)'}`);
    return;
  }
  let iteration = 0;
  const finish = () => {
    clearInterval(search.timer);
    search = null;
    say(`bestmove ${move}`);
  };
  const step = () => {
    iteration += 1;
    if (iteration > 1) say(`info depth ${iteration} currmove ${move} currmovenumber 1`);
    say(`info depth ${iteration} score ${score} nodes ${iteration * 1000} nps 10000 time ${iteration * 100} hashfull 0 pv ${move}`);
    if (!infinite && (depth !== null ? iteration >= depth : iteration >= 3)) finish();
  };
  search = { finish, timer: setInterval(step, infinite ? 150 : Math.min(100, (movetime ?? 300) / 4)) };
}

onmessage = (event) => {
  const line = String(event.data);
  const words = line.trim().split(/\s+/);
  switch (words[0]) {
    case 'uci':
      say('id name Stand-in');
      say('uciok');
      break;
    case 'isready':
      say('readyok');
      break;
    case 'position':
      if (search) say('info string error: A search is running, stop it first');
      else setPosition(words);
      break;
    case 'go':
      if (search) say('info string error: A search is running, stop it first');
      else go(words);
      break;
    case 'stop':
      search?.finish();
      break;
    default:
      break;
  }
};

postMessage({ ready: true });
