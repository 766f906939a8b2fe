// How the page reads the engine: scores and lines as shown, and the engine
// client's one-search-at-a-time traffic, against a scripted worker that
// speaks the engine's front-end mode.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { EngineClient, ENGINE_MODE, goCommand, positionCommand } from '../src/engine.js';
import { describeScore, MATE, mateScore, scoreBeforeOnlyMove } from '../src/scores.js';
import { lineToSan, parseLine, searchReport, whiteScore } from '../src/uci.js';

describe('scores from White\'s point of view', () => {
  const cases = [
    // score (side to move's), side to move, shown, graph value, bar share
    [35, 'w', '+0.35', 0.35, 0.5175],
    [35, 'b', '-0.35', -0.35, 0.4825],
    [0, 'b', '0.00', 0, 0.5],
    [-120, 'w', '-1.20', -1.2, 0.44],
    [2500, 'w', '+25.00', 10, 1],
    [-2500, 'w', '-25.00', -10, 0],
    // An unproven king capture, as the engine prints it: a large finite score.
    [29765, 'w', '+297.65', 10, 1],
    [mateScore(1), 'w', '#1', 10, 1],
    [mateScore(1), 'b', '-#1', -10, 0],
    [mateScore(3), 'w', '#3', 10, 1],
    [mateScore(-2), 'w', '-#2', -10, 0],
    [mateScore(-1), 'b', '#1', 10, 1],
    [mateScore(450), 'w', '#450', 10, 1],
    // Mated on the board ("score mate 0").
    [mateScore(0), 'w', '-#', -10, 0],
    [mateScore(0), 'b', '#', 10, 1],
  ];
  for (const [score, side, shown, pawns, share] of cases) {
    test(`${score} with ${side} to move is ${shown}`, () => {
      const described = describeScore(whiteScore(score, side));
      assert.equal(described.text, shown);
      assert.equal(described.pawns, pawns);
      assert.ok(Math.abs(described.share - share) < 1e-9, `bar share ${described.share}, not ${share}`);
    });
  }
});

describe('a position with one legal move', () => {
  // 16. Qb8+ of the Opera game: Black's only move Nxb8 lets Rd8# follow.
  const cases = [
    [mateScore(1), mateScore(-1), 'the opponent mates in one after it: mated in one before it'],
    [mateScore(-2), mateScore(3), 'a mate of one\'s own one move farther'],
    [mateScore(0), mateScore(1), 'the only move mates'],
    [-35, 35, 'a plain score only turns'],
    [0, 0, 'a draw stays one'],
  ];
  for (const [after, before, why] of cases) {
    test(`${after} after it is ${before} before it (${why})`, () => {
      assert.equal(scoreBeforeOnlyMove(after), before);
    });
  }
  test('after 16. Qb8+ White mates in one more move: #1 with Black to move', () => {
    assert.equal(describeScore(0 - scoreBeforeOnlyMove(mateScore(1))).text, '#1');
  });
});

describe('engine lines in the front-end mode', () => {
  const line = (text) => searchReport(parseLine(text));
  test('an iteration\'s line: depth, score cp or mate, nodes, nps, time and the moves', () => {
    assert.deepEqual(line('info depth 5 score cp -42 nodes 12345 nps 60000 time 205 hashfull 3 pv e2e4 e7e5 g1f3'), {
      line: { depth: 5, score: -42, nodes: 12345, nps: 60000, time: 205, hashfull: 3, pv: ['e2e4', 'e7e5', 'g1f3'] },
    });
    assert.equal(line('info depth 9 seldepth 12 score mate 3 nodes 9 time 1 pv d1d8').line.score, MATE - 3);
    assert.equal(line('info depth 9 score mate -2 nodes 9 time 1 pv g8f8').line.score, -MATE + 2);
    // A finished game: mated (no pv), or stalemated.
    assert.deepEqual(line('info depth 0 score mate 0'), { line: { depth: 0, score: -MATE, pv: [] } });
    assert.deepEqual(line('info depth 0 score cp 0'), { line: { depth: 0, score: 0, pv: [] } });
    // A second line of several, and a bound: progress only.
    assert.deepEqual(line('info depth 7 multipv 1 score cp 30 nodes 5 pv e2e4').line.score, 30);
    assert.deepEqual(line('info depth 7 multipv 2 score cp 10 nodes 5 pv d2d4'), { progress: { depth: 7, nodes: 5 } });
    assert.deepEqual(line('info depth 7 score cp 50 lowerbound nodes 5 pv e2e4'), { progress: { depth: 7, nodes: 5 } });
  });

  test('lines without a score while an iteration runs are progress', () => {
    assert.deepEqual(line('info depth 12 currmove g1f3 currmovenumber 4'), {
      progress: { depth: 12, currmove: 'g1f3', currmovenumber: 4 },
    });
    assert.deepEqual(line('info nodes 3000000 nps 1500000 time 2000 hashfull 40'), {
      progress: { nodes: 3000000, nps: 1500000, time: 2000, hashfull: 40 },
    });
  });

  test('bestmove, errors and other lines', () => {
    assert.deepEqual(parseLine('bestmove e7e8q'), { kind: 'bestmove', move: 'e7e8q' });
    assert.deepEqual(parseLine('bestmove (none)'), { kind: 'bestmove', move: null });
    assert.deepEqual(parseLine('bestmove none'), { kind: 'bestmove', move: null });
    assert.deepEqual(parseLine('info string error: Invalid FEN string'), { kind: 'error', text: 'Invalid FEN string' });
    assert.deepEqual(parseLine('info string Caused by:'), { kind: 'string', text: 'Caused by:' });
    assert.equal(searchReport(parseLine('info string error: bad')), null);
    assert.equal(parseLine('id name Korvane').kind, 'other');
    assert.equal(parseLine('').kind, 'blank');
  });

  test('a line in SAN with move numbers, from either side, ending at the first move that does not fit', () => {
    const start = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
    assert.equal(lineToSan(start, ['e2e4', 'e7e5', 'g1f3']), '1. e4 e5 2. Nf3');
    const black = 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1';
    assert.equal(lineToSan(black, ['e7e5', 'g1f3', 'b8c6']), '1... e5 2. Nf3 Nc6');
    assert.equal(lineToSan(start, ['e2e4', 'e2e4', 'g1f3']), '1. e4');
    assert.equal(lineToSan(start, ['nonsense']), '');
    const promotion = '8/4P1k1/8/8/8/8/8/4K3 w - - 0 1';
    assert.equal(lineToSan(promotion, ['e7e8n']), '1. e8=N+');
  });

  test('the position line of a game', () => {
    assert.equal(positionCommand(null, [], 'x'), 'position startpos');
    assert.equal(positionCommand(null, ['e2e4', 'e7e5'], 'x'), 'position startpos moves e2e4 e7e5');
    const fen = '6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1';
    assert.equal(positionCommand(fen, [], 'x'), `position fen ${fen}`);
    assert.equal(positionCommand(fen, ['a1a8'], 'x'), `position fen ${fen} moves a1a8`);
    assert.equal(positionCommand(null, new Array(301).fill('g1f3'), 'CURRENT'), 'position fen CURRENT');
  });
});

// A worker whose engine side the test plays by hand.
class ScriptedWorker {
  constructor() {
    this.sent = [];
    ScriptedWorker.last = this;
  }
  postMessage(line) {
    this.sent.push(line);
  }
  say(line) {
    this.onmessage({ data: { line } });
  }
}

function client() {
  globalThis.Worker = ScriptedWorker;
  const heard = [];
  const engine = new EngineClient('engine-worker.js', (kind, text) => heard.push([kind, text]));
  const worker = ScriptedWorker.last;
  worker.sent.length = 0;
  return { engine, worker, heard };
}

function recorder() {
  const log = [];
  return {
    log,
    request: (position, go) => ({
      position,
      go,
      onInfo: (info) => log.push(['info', info.depth]),
      onDone: (move) => log.push(['done', move]),
      onError: (text) => log.push(['error', text]),
    }),
  };
}

describe('the engine client', () => {
  test('a search sends its position and go, hears its iterations and ends on bestmove', () => {
    const { engine, worker } = client();
    const { log, request } = recorder();
    engine.search(request('position startpos', 'go movetime 100'));
    assert.deepEqual(worker.sent, ['position startpos', 'go movetime 100']);
    for (const line of ['info depth 1 score cp 10 nodes 20 nps 20000 time 1 pv e2e4', 'info depth 2 currmove e2e4 currmovenumber 1']) {
      worker.say(line);
    }
    assert.equal(engine.busy, true);
    worker.say('bestmove e2e4');
    assert.equal(engine.busy, false);
    assert.deepEqual(log, [['info', 1], ['done', 'e2e4']]);
  });

  test('a search asked for during another stops it and starts only after its bestmove', () => {
    const { engine, worker } = client();
    const first = recorder();
    const second = recorder();
    const third = recorder();
    engine.search(first.request('position startpos', 'go infinite'));
    engine.search(second.request('position startpos moves e2e4', 'go infinite'));
    engine.search(third.request('position startpos moves d2d4', 'go depth 3'));
    assert.deepEqual(worker.sent, ['position startpos', 'go infinite', 'stop']);
    worker.say('bestmove e2e4');
    assert.deepEqual(worker.sent.slice(3), ['position startpos moves d2d4', 'go depth 3']);
    assert.deepEqual(first.log, [['done', 'e2e4']]);
    assert.deepEqual(second.log, [], 'a replaced request ran');
    worker.say('bestmove g8f6');
    assert.deepEqual(third.log, [['done', 'g8f6']]);
  });

  test('a cancelled search is stopped once and its lines reach no one', () => {
    const { engine, worker } = client();
    const { log, request } = recorder();
    const ticket = engine.search(request('position startpos', 'go infinite'));
    ticket.cancel();
    ticket.cancel();
    engine.stop(ticket);
    assert.deepEqual(worker.sent, ['position startpos', 'go infinite', 'stop']);
    for (const line of ['info depth 1 score cp 10 nodes 1 time 1 pv e2e4', 'bestmove e2e4']) {
      worker.say(line);
    }
    assert.deepEqual(log, []);
    assert.equal(engine.busy, false);
  });

  test('an infinite search that ends by itself ends like a stopped one', () => {
    const { engine, worker } = client();
    const { log, request } = recorder();
    engine.search(request('position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1', 'go infinite'));
    worker.say('bestmove a1a8');
    assert.deepEqual(log, [['done', 'a1a8']]);
    engine.stop();
    assert.deepEqual(worker.sent.slice(2), [], 'stop sent with no search running');
  });

  test('a refused position ends the search with its error, and the next one runs', () => {
    const { engine, worker } = client();
    const { log, request } = recorder();
    const next = recorder();
    engine.search(request('position fen bad', 'go movetime 100'));
    worker.say('info string error: Invalid FEN string');
    worker.say('info string Caused by:');
    worker.say('info string     bad placement');
    engine.search(next.request('position startpos', 'go depth 1'));
    worker.say('info string error: No game to play, please set a position first');
    assert.deepEqual(log, [
      ['error', 'Invalid FEN string'],
      ['error', 'No game to play, please set a position first'],
      ['done', null],
    ]);
    assert.deepEqual(worker.sent.slice(-2), ['position startpos', 'go depth 1']);
  });

  test('a fresh search empties the table first; a forced move\'s bare bestmove and a finished game end it', () => {
    const { engine, worker } = client();
    const heard = [];
    const search = (position, fresh) => engine.search({
      position,
      go: 'go depth 2',
      fresh,
      onInfo: (info) => heard.push(['info', info.score, info.nodes]),
      onProgress: (fields) => heard.push(['progress', fields.nodes ?? fields.currmove]),
      onDone: (move) => heard.push(['done', move]),
    });
    search('position startpos', false);
    worker.say('info depth 1 score cp 5 nodes 21 nps 21000 time 1 pv e2e4');
    worker.say('info nodes 400 nps 40000 time 10 hashfull 0');
    worker.say('bestmove e2e4');
    search('position fen r1bqkb1r/pppp1Bp1/2n2n1p/4p1N1/4P3/8/PPPP1PPP/RNBQK2R b KQkq - 0 5', true);
    worker.say('bestmove e8e7');
    search('position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1', true);
    worker.say('info depth 0 score mate 0 nodes 1 time 1');
    worker.say('bestmove (none)');
    assert.deepEqual(worker.sent, ['position startpos', 'go depth 2',
      'ucinewgame', 'position fen r1bqkb1r/pppp1Bp1/2n2n1p/4p1N1/4P3/8/PPPP1PPP/RNBQK2R b KQkq - 0 5', 'go depth 2',
      'ucinewgame', 'position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1', 'go depth 2']);
    assert.deepEqual(heard, [['info', 5, 21], ['progress', 400], ['done', 'e2e4'], ['done', 'e8e7'],
      ['info', -MATE, 1], ['done', null]]);
  });

  test('the worker is named for the engine\'s front-end mode', () => {
    let options = null;
    globalThis.Worker = class extends ScriptedWorker {
      constructor(url, given) {
        super();
        options = given;
      }
    };
    new EngineClient('engine-worker.js', () => {}); // eslint-disable-line no-new
    assert.deepEqual(options, { name: ENGINE_MODE });
    assert.equal(ENGINE_MODE, 'gui');
  });

  test('the go line of a page setting: a depth, or a time per move', () => {
    assert.equal(goCommand('depth 3', 500), 'go depth 3');
    assert.equal(goCommand('250', 500), 'go movetime 250');
    assert.equal(goCommand('', 1000), 'go movetime 1000');
  });

  test('an engine that ends fails the running search and refuses new ones', async () => {
    const { engine, worker, heard } = client();
    const { log, request } = recorder();
    engine.search(request('position startpos', 'go infinite'));
    worker.onmessage({ data: { exit: 1 } });
    assert.deepEqual(log, [['error', 'the engine has ended (status 1)']]);
    assert.deepEqual(heard.at(-1), ['error', 'the engine has ended (status 1)']);
    const later = recorder();
    engine.search(later.request('position startpos', 'go depth 1'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.deepEqual(later.log, [['error', 'the engine is not running']]);
  });
});
