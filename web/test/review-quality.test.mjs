// The review's quality measure in small (scripts/review_quality.mjs runs the
// whole of it as a benchmark): the fixture's judge marks as the judgement
// gives them, and the page's review of the famous games with the engine, at
// the page's default setting, against the judge. Its floors are below the
// figures measured (on lichess's scale, the whole fixture at depth 6: 0.66
// of ?/?? confirmed, 0.57 of the judge's ?? found, 3.5 % of sound moves
// marked; the three famous games mark fewer sound moves), so that a review
// that falls back to the old ways fails.
//
// The review needs an engine: the native build (build/release/korvane) where
// there is one, else the wasm engine's node build; without either the review
// part is skipped, unless KORVANE_WEB_REAL_ENGINE=1 makes that a failure.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  DEFAULT_FIXTURE, compare, judgeMarks, pageDefaultGo, readFixture, reviewGame, startEngines, stopEngines,
} from '../../scripts/review_quality.mjs';
import { MARKS, MATE } from '../src/judge.js';
import { drawishScore } from '../src/review.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const NATIVE = path.join(ROOT, 'build', 'release', 'korvane');
const WASM = path.join(ROOT, 'build', 'web', 'korvane-cli.mjs');
const command = existsSync(NATIVE) ? [NATIVE] : existsSync(WASM) ? [process.execPath, WASM] : null;
const skip = !command && process.env.KORVANE_WEB_REAL_ENGINE !== '1' ? 'no engine built (make build or make web)' : false;

const games = readFixture(readFileSync(DEFAULT_FIXTURE, 'utf8'));

describe('the review\'s fixture', () => {
  test('holds at least 40 games, the Opera game among them, each position judged', () => {
    assert.ok(games.length >= 40, `${games.length} games`);
    assert.ok(games.some((game) => game.tags.White === 'Morphy, Paul' && game.tags.Date.startsWith('1858')));
    for (const game of games) {
      assert.equal(game.judged.length, game.moves.length + 1);
      assert.ok(game.judged.every((position) => Number.isFinite(position.score)), `${game.tags.Event}: a position without a score`);
    }
  });

  test('its marks are the judgement\'s of the judge\'s scores', () => {
    for (const game of games) {
      const { marks } = judgeMarks(game);
      game.moves.forEach((move, index) => {
        const nag = game.nags[index + 1];
        const symbol = MARKS.find((mark) => mark.nag === nag)?.symbol ?? null;
        assert.equal(marks.get(index + 1) ?? null, symbol, `${game.tags.Event} ${game.tags.Round ?? ''}: ${move.san}`);
      });
    }
  });
});

test('a bare piece\'s edge without pawns is damped, a winning edge is not', () => {
  const cases = [
    // [fen, score for the side to move, expected]
    ['8/8/4k3/8/2B5/8/3RK3/5r2 w - - 0 1', 300, 30], // rook and bishop against rook
    ['8/8/4k3/8/2B5/8/3RK3/5r2 b - - 0 1', -300, -30], // the same, the side behind to move
    ['8/8/4k3/8/8/8/2N1K3/8 w - - 0 1', 280, 28], // a lone knight
    ['8/8/4k3/8/8/8/3RK3/5b2 w - - 0 1', 150, 15], // rook against bishop
    ['8/8/4k3/8/8/8/3QK3/5r2 w - - 0 1', 420, 420], // queen against rook: a win
    ['8/8/4k3/8/2B5/8/3RK3/8 w - - 0 1', 800, 800], // rook and bishop against the king
    ['8/8/4k3/8/2B5/6P1/3RK3/5r2 w - - 0 1', 400, 400], // a pawn left to queen
    ['8/8/4k3/8/2B5/8/3RK3/5r2 w - - 0 1', MATE - 12, MATE - 12], // a mate stays a mate
    ['8/8/4k3/8/2B5/8/3RK3/5r2 w - - 0 1', null, null], // no score
  ];
  for (const [fen, score, expected] of cases) assert.equal(drawishScore(fen, score), expected, `${fen} ${score}`);
});

describe('the review of famous games against the judge', { skip }, () => {
  test('at the page\'s default setting: its ?/?? confirmed, the judge\'s ?? found, sound moves left alone', async () => {
    const famous = games.filter((game) => !game.tags.Event.startsWith('Stockfish'));
    const go = pageDefaultGo();
    const engines = startEngines(command, 3);
    const reviewed = [];
    try {
      for (const game of famous) {
        const { marks, losses } = judgeMarks(game);
        reviewed.push({ game, korvane: await reviewGame(game, engines, go), judge: marks, losses });
      }
    } finally {
      stopEngines(engines);
    }
    const opera = reviewed[0].korvane;
    const rank = { '??': 3, '?': 2, '?!': 1 };
    // 15...Nxd7 (ply 30) allows mate in two; every move before it is sound
    // or the start of Morphy's attack (the judge marks none of them).
    assert.ok(rank[opera.get(30)?.symbol] >= 2, `the Opera game's 15...Nxd7: ${opera.get(30)?.symbol}`);
    assert.deepEqual([...opera.keys()].filter((ply) => ply < 30), [], 'the Opera game\'s sound moves marked');
    const figures = compare(reviewed);
    assert.ok(figures.closeMarked <= 0.02 * figures.close, `${figures.closeMarked} of ${figures.close} sound moves marked`);
    assert.ok(figures.confirmed >= 0.5 * figures.marked, `${figures.confirmed} of ${figures.marked} ?/?? confirmed`);
    assert.ok(figures.recall['??'].any >= 0.5 * figures.recall['??'].total, `the judge's ??: ${JSON.stringify(figures.recall['??'])}`);
  });
});
