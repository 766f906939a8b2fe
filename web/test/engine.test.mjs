// How the page reads the engine: scores and lines as shown, and the engine
// client's one-search-at-a-time traffic, against a scripted worker.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { EngineClient, goCommand, positionCommand } from '../src/engine.js';
import { describeScore, FULL_SEARCH_MATE, scoreBeforeOnlyMove } from '../src/scores.js';
import { createInfoCollector, lineToSan, parseLine, whiteScore } from '../src/uci.js';

describe('scores from White\'s point of view', () => {
  const cases = [
    // raw score, side to move, shown, graph value, bar share
    [35, 'w', '+0.35', 0.35, 0.5175],
    [35, 'b', '-0.35', -0.35, 0.4825],
    [0, 'b', '0.00', 0, 0.5],
    [-120, 'w', '-1.20', -1.2, 0.44],
    [2500, 'w', '+25.00', 10, 1],
    [-2500, 'w', '-25.00', -10, 0],
    [28999, 'w', '+289.99', 10, 1],
    // The shallow searches' king captures: a mate or a stalemate not yet told apart.
    [29000, 'w', '#?', 10, 1],
    [29765, 'w', '#?', 10, 1],
    [29765, 'b', '-#?', -10, 0],
    [-30767, 'w', '-#?', -10, 0],
    [30768, 'b', '-#?', -10, 0],
    [31767, 'w', '#?', 10, 1],
    // Proven mates: N = ceil((32,668 - |score|) / 2) moves for the side that mates.
    [31768, 'w', '#450', 10, 1],
    [32667, 'w', '#1', 10, 1],
    [32667, 'b', '-#1', -10, 0],
    [32663, 'w', '#3', 10, 1],
    [32664, 'b', '-#2', -10, 0],
    [-32666, 'w', '-#1', -10, 0],
    [-32666, 'b', '#1', 10, 1],
    [-31768, 'w', '-#450', -10, 0],
    // A root without legal moves scores beyond every mate.
    [-32767, 'w', '-#', -10, 0],
  ];
  for (const [raw, side, shown, pawns, share] of cases) {
    test(`${raw} with ${side} to move is ${shown}`, () => {
      const described = describeScore(whiteScore(raw, side));
      assert.equal(described.text, shown);
      assert.equal(described.pawns, pawns);
      assert.ok(Math.abs(described.share - share) < 1e-9, `bar share ${described.share}, not ${share}`);
    });
  }
});

describe('a position with one legal move', () => {
  // 16. Qb8+ of the Opera game: Black's only move Nxb8 lets Rd8# follow.
  const cases = [
    [FULL_SEARCH_MATE - 1, -(FULL_SEARCH_MATE - 2), 'mated in two plies after the only move lets a mate in one'],
    [-(FULL_SEARCH_MATE - 2), FULL_SEARCH_MATE - 3, 'a mate of one\'s own one ply farther'],
    [-35, 35, 'a plain score only turns'],
    [0, 0, 'a draw stays one'],
  ];
  for (const [after, before, why] of cases) {
    test(`${after} after it is ${before} before it (${why})`, () => {
      assert.equal(scoreBeforeOnlyMove(after), before);
    });
  }
  test('after 16. Qb8+ White mates in one more move: #1 with Black to move', () => {
    assert.equal(describeScore(0 - scoreBeforeOnlyMove(FULL_SEARCH_MATE - 1)).text, '#1');
  });
});

describe('engine lines', () => {
  test('an iteration\'s four lines make one record; the pv line keeps no empty move', () => {
    const collect = createInfoCollector();
    const lines = ['info depth 5', 'info score cp -42', 'info nodes 12345', 'info pv e2e4 e7e5 g1f3 '];
    const records = lines.map((line) => collect(parseLine(line)));
    assert.deepEqual(records.slice(0, 3), [null, null, null]);
    assert.deepEqual(records[3], { depth: 5, score: -42, nodes: 12345, pv: ['e2e4', 'e7e5', 'g1f3'] });
    assert.deepEqual(collect(parseLine('info pv ')), { pv: [] });
  });

  test('bestmove, errors and other lines', () => {
    assert.deepEqual(parseLine('bestmove e7e8q'), { kind: 'bestmove', move: 'e7e8q' });
    assert.deepEqual(parseLine('bestmove none'), { kind: 'bestmove', move: null });
    assert.deepEqual(parseLine('error: Invalid FEN string'), { kind: 'error', text: 'Invalid FEN string' });
    assert.deepEqual(parseLine('info time 995'), { kind: 'time', value: 995 });
    assert.equal(parseLine('Caused by:').kind, 'other');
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
    for (const line of ['info time 95', 'info depth 1', 'info score cp 10', 'info nodes 1', 'info pv e2e4 ']) {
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
    for (const line of ['info depth 1', 'info score cp 10', 'info nodes 1', 'info pv e2e4 ', 'bestmove e2e4']) {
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
    worker.say('error: Invalid FEN string');
    worker.say('');
    worker.say('Caused by:');
    worker.say('    bad placement');
    engine.search(next.request('position startpos', 'go depth 1'));
    worker.say('error: No game to play, please set a position first');
    assert.deepEqual(log, [
      ['error', 'Invalid FEN string'],
      ['error', 'No game to play, please set a position first'],
      ['done', null],
    ]);
    assert.deepEqual(worker.sent.slice(-2), ['position startpos', 'go depth 1']);
  });

  test('a fresh search empties the table first; each search reports its own node count', () => {
    const { engine, worker } = client();
    const nodes = [];
    const search = (position, fresh) => engine.search({ position, go: 'go depth 2', fresh, onInfo: (info) => nodes.push(info.nodes) });
    const iterate = (...counts) => {
      counts.forEach((count, index) => {
        for (const line of [`info depth ${index + 1}`, 'info score cp 5', `info nodes ${count}`, 'info pv e2e4 ']) worker.say(line);
      });
      worker.say('bestmove e2e4');
    };
    // The engine's count goes on from one search to the next until "ucinewgame".
    search('position startpos', false);
    iterate(21, 424);
    search('position startpos moves e2e4', false);
    iterate(424, 1052);
    search('position startpos moves e2e4', true);
    iterate(1, 70);
    assert.deepEqual(worker.sent, ['position startpos', 'go depth 2', 'position startpos moves e2e4', 'go depth 2',
      'ucinewgame', 'position startpos moves e2e4', 'go depth 2']);
    assert.deepEqual(nodes, [21, 424, 0, 628, 1, 70]);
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
