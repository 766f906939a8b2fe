// The review's engines under node: how many run side by side, and the
// positions of a game searched on several of them (review.js) against
// scripted workers that answer like the engine.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Chess } from 'chess.js';

import { EngineClient } from '../src/engine.js';
import { ENGINE_MEMORY_MB, reviewEngineCount } from '../src/engine-pool.js';
import { FINISHED_MATED, markGame, searchPositions, settleOnlyMoves } from '../src/review.js';
import { MATE } from '../src/scores.js';

describe('the number of review engines', () => {
  test('one per core, no more than fit in a quarter of the memory, two where the browser tells nothing', () => {
    assert.equal(ENGINE_MEMORY_MB, 128);
    const cases = [
      // cores, memory in GB (navigator.deviceMemory), engines
      [4, 8, 4],
      [16, 8, 16], // 2 GB for 16 engines of 128 MB
      [32, 8, 16],
      [8, 4, 8],
      [8, 2, 4],
      [8, 1, 2],
      [8, 0.5, 1],
      [8, 0.25, 1], // never none
      [1, 8, 1],
      [4, undefined, 2], // no memory reported
      [1, undefined, 1],
      [undefined, 8, 2], // no cores reported
      [undefined, undefined, 2],
      [0, 0, 2],
      [Number.NaN, -1, 2],
      [2.5, 8, 2],
    ];
    for (const [cores, memoryGB, engines] of cases) {
      assert.equal(reviewEngineCount({ cores, memoryGB }), engines, `${cores} cores, ${memoryGB} GB`);
    }
    assert.equal(reviewEngineCount(), 2);
  });
});

// A worker that answers like the engine in its front-end mode: every "go" with one iteration and a
// bestmove a little later, its score the position's own (from `scoreOf`),
// so that a result shows which position was searched, whatever the order.
class AnsweringWorker {
  constructor() {
    this.sent = [];
    this.position = null;
    this.exitOnGo = false;
    AnsweringWorker.made.push(this);
  }
  postMessage(line) {
    this.sent.push(line);
    if (line.startsWith('position')) this.position = line;
    if (!line.startsWith('go')) return;
    if (this.exitOnGo) {
      setTimeout(() => this.onmessage({ data: { exit: 1 } }), 1);
      return;
    }
    const { score, best } = AnsweringWorker.scoreOf(this.position);
    setTimeout(() => {
      for (const text of [`info depth 4 score ${score} nodes 100 nps 100000 time 1 hashfull 0 pv ${best}`, `bestmove ${best}`]) {
        this.onmessage({ data: { line: text } });
      }
    }, 1 + (this.sent.length % 3));
  }
}
AnsweringWorker.made = [];

function engines(count) {
  globalThis.Worker = AnsweringWorker;
  AnsweringWorker.made = [];
  return Array.from({ length: count }, () => new EngineClient('engine-worker.js', () => {}));
}

// The Opera game's end: 15...Nxd7 16.Qb8+ Nxb8 (Black's only move) 17.Rd8#.
const START = '4kb1r/p2r1ppp/4qn2/1B2p1B1/4P3/1Q6/PPP2PPP/2KR4 w k - 2 15';
const MOVES = ['Bxd7', 'Nxd7', 'Qb8+', 'Nxb8', 'Rd8#'];

function positionsOf(moves) {
  const chess = new Chess(START);
  const uci = [];
  const positions = [{ fen: START, position: `position fen ${START}` }];
  for (const san of moves) {
    uci.push(chess.move(san).lan);
    positions.push({ fen: chess.fen(), position: `position fen ${START} moves ${uci.join(' ')}` });
  }
  return { positions, moves: chess.history({ verbose: true }) };
}

// Scores as a fresh search of each position gives them; the position's
// number of moves picks it.
AnsweringWorker.scoreOf = (position) => {
  const plies = position.split(' moves ')[1]?.split(' ').length ?? 0;
  return [
    { score: 'cp 250', best: 'b5d7' }, // White well up
    { score: 'cp -300', best: 'e6d7' }, // 15...Qxd7 holds on longer
    { score: 'mate 2', best: 'b3b8' }, // after 15...Nxd7: White mates in 2
    { score: 'cp 0', best: 'a1a1' }, // Black's only move: never asked
    { score: 'mate 1', best: 'd1d8' },
  ][plies];
};

function review(count) {
  const { positions, moves } = positionsOf(MOVES);
  const pool = engines(count);
  return new Promise((resolve) => {
    const order = [];
    searchPositions({
      positions,
      engines: pool,
      go: 'go depth 4',
      onResult: (ply) => order.push(ply),
      onDone: (results) => resolve({ results, order, moves, workers: AnsweringWorker.made }),
    });
  });
}

describe('searching a game\'s positions on several engines', () => {
  test('each position on an emptied table, none searched twice, the ended and only-move ones not at all', async () => {
    const { results, workers } = await review(3);
    const sent = workers.flatMap((worker) => worker.sent.filter((line) => !['uci', 'isready'].includes(line)));
    const searched = [];
    sent.forEach((line, index) => {
      if (!line.startsWith('position')) return;
      assert.equal(sent[index - 1], 'ucinewgame', `no ucinewgame before ${line}`);
      searched.push(line.split(' moves ')[1]?.split(' ').length ?? 0);
    });
    assert.deepEqual(searched.sort(), [0, 1, 2, 4]);
    assert.ok(workers.every((worker) => worker.sent.some((line) => line.startsWith('go'))), 'an engine stood idle');
    assert.deepEqual(results.map((result) => result.score), [250, -300, MATE - 2, null, MATE - 1, FINISHED_MATED]);
    assert.equal(results[3].onlyMove, true);
  });

  test('one engine or three give the same results and marks', async () => {
    const one = await review(1);
    const three = await review(3);
    assert.deepEqual(three.results, one.results);
    assert.deepEqual(three.order.slice().sort(), [0, 1, 2, 3, 4, 5]);
    const marks = markGame(one.moves, settleOnlyMoves(one.results));
    // 15...Nxd7 walks into a mate in two from -3.00: a blunder. 15.Bxd7+ and
    // 17.Rd8# are the engine's own best moves; 16...Nxb8 is forced.
    assert.deepEqual([...marks], [[2, { symbol: '??', nag: 4, best: 'Qxd7' }]]);
  });

  test('an engine that ends leaves its position to the others', async () => {
    const { positions } = positionsOf(MOVES);
    const pool = engines(2);
    AnsweringWorker.made[0].exitOnGo = true;
    const results = await new Promise((resolve) => {
      searchPositions({ positions, engines: pool, go: 'go depth 4', onDone: resolve, onError: () => {} });
    });
    assert.deepEqual(results.map((result) => result.score), [250, -300, MATE - 2, null, MATE - 1, FINISHED_MATED]);
  });

  test('a cancelled review searches no further and reports nothing', async () => {
    const { positions } = positionsOf(MOVES);
    const pool = engines(1);
    let heard = 0;
    const search = searchPositions({ positions, engines: pool, go: 'go depth 4', onResult: () => { heard += 1; }, onDone: () => { heard += 100; } });
    search.cancel();
    await new Promise((resolve) => setTimeout(resolve, 20));
    assert.equal(heard, 0);
    assert.equal(AnsweringWorker.made[0].sent.filter((line) => line.startsWith('go')).length, 0);
  });
});
