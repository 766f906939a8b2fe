#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
//
// How well the page's review judges moves: the page's own review (web/src/
// review.js, judge.js and engine.js, the files the page runs) reviews a set of
// games with Korvane, and its marks are set against those of a strong judge,
// Debian's stockfish at depth 18, judged by the same rules (judge.js) from
// its scores kept in the games' fixture, so a run needs no judge.
//
//   node scripts/review_quality.mjs [options]
//     --engine PATH      the engine (default build/release/korvane)
//     --wasm             the WebAssembly engine's node build, build/web/korvane-cli.mjs
//     --go "depth 7"     each position's search (default: the page's default review setting)
//     --games N          the first N games only
//     --deeper N         the second look N plies deeper than the first (default the page's)
//     --jobs N           engines side by side (default: the CPUs, at most 8)
//     --fixture PATH     the games (default web/test/data/review-games.pgn)
//     --quiet            the figures only, not the moves judged differently
//   node scripts/review_quality.mjs --make-fixture [--stockfish PATH] [--count 42] [--depth 18] [--jobs N]
//     plays and judges the fixture's games anew, written to --fixture
//   node scripts/review_quality.mjs --remark [--fixture PATH]
//     writes the judge's marks anew from the scores kept (after a change of judge.js)
//
// Printed per mark: how many Korvane and the judge give; the precision of
// Korvane's ? and ?? (how many of them the judge marks at least ?!); the
// recall of the judge's ?? and ? (how many of them Korvane marks at least
// ?!, and at least ?), also of the two together; the share of the moves the
// judge ranks best or within 10 centipawns of best that Korvane marks; the
// same for either half of the games; then every move the two judge
// differently.

import { readFileSync, writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { Chess } from 'chess.js';

import { ProcessWorker } from './review/process-worker.mjs';
import { finishedScore, fixtureGameText, makeFixture, parseScoreText } from './review_fixture.mjs';
import { ENGINE_MODE, EngineClient } from '../web/src/engine.js';
import { isMate, MARKS, judgeMove } from '../web/src/judge.js';
import { deeperGo, markGame, searchPositions, settleOnlyMoves } from '../web/src/review.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const DEFAULT_FIXTURE = path.join(ROOT, 'web', 'test', 'data', 'review-games.pgn');
const CLOSE_TO_BEST = 10;

// The page's default review setting, as a "go" line: the selected option of
// its review-strength list.
export function pageDefaultGo() {
  const html = readFileSync(path.join(ROOT, 'web', 'index.html'), 'utf8');
  const list = /<select id="review-strength"[\s\S]*?<\/select>/.exec(html)?.[0] ?? '';
  const value = /<option value="([^"]+)" selected>/.exec(list)?.[1];
  if (!value) throw new Error('review_quality: no selected review setting in web/index.html');
  return value.startsWith('depth') ? `go ${value}` : `go movetime ${Number(value)}`;
}

// The fixture's games: tags, the moves (chess.js verbose moves), and per
// position the judge's score (judge.js scale) and best move.
export function readFixture(text) {
  const games = [];
  for (const block of text.split(/\n(?=\[Event )/)) {
    if (!block.trim()) continue;
    const tags = Object.fromEntries([...block.matchAll(/^\[(\w+) "([^"]*)"\]$/gm)].map((m) => [m[1], m[2]]));
    const body = block.replace(/^\[[^\]\n]*\]$/gm, '');
    const chess = new Chess();
    const judged = [{ score: parseScoreText(tags.JudgeStart), best: null }];
    const nags = [];
    for (const token of body.match(/\{[^}]*\}|\$\d+|[^\s{}$]+/g) ?? []) {
      if (token.startsWith('{')) {
        const found = /^\{judge (cp -?\d+|mate -?\d+|none) best (\S+)\}$/.exec(token);
        if (!found) throw new Error(`review_quality: a comment that is not the judge's: ${token}`);
        const ply = chess.history().length;
        judged[ply] = { score: found[1] === 'none' ? finishedScore(chess.fen()) : parseScoreText(found[1]), best: null };
        judged[ply - 1].best = found[2] === 'none' ? null : found[2];
      } else if (token.startsWith('$')) {
        nags[chess.history().length] = Number(token.slice(1));
      } else if (!/^(\d+\.+|1-0|0-1|1\/2-1\/2|\*)$/.test(token)) {
        chess.move(token);
      }
    }
    games.push({ tags, moves: chess.history({ verbose: true }), judged, nags });
  }
  return games;
}

// The judge's marks of a fixture game, per ply, by judge.js from the kept
// scores; with the loss of every move in centipawns.
export function judgeMarks(game) {
  const marks = new Map();
  const losses = [];
  game.moves.forEach((move, index) => {
    const before = game.judged[index];
    const after = game.judged[index + 1];
    const onlyMove = new Chess(move.before).moves().length === 1;
    losses[index + 1] = move.lan === before.best ? 0 : before.score + after.score;
    const mark = judgeMove({ before: before.score, after: after.score, best: before.best, played: move.lan, onlyMove });
    if (mark) marks.set(index + 1, mark.symbol);
  });
  return { marks, losses };
}

// A fixture game's text with the judge's marks as the judgement gives them
// now, from the scores kept (after a change of the judgement's rules).
function remarked(game) {
  const tags = { ...game.tags };
  delete tags.JudgeStart;
  const judged = game.judged.map(({ score, best }, ply) => {
    const fen = ply === 0 ? new Chess().fen() : game.moves[ply - 1].after;
    return { score: new Chess(fen).isGameOver() ? null : score, best };
  });
  return fixtureGameText({ tags, moves: game.moves.map((move) => move.san).join(' ') }, judged);
}

// Korvane's review of one game, by the page's own code: results per position.
export function reviewGame(game, engines, go, deeper = undefined) {
  const positions = [];
  const uci = game.moves.map((move) => move.lan);
  for (let ply = 0; ply <= game.moves.length; ply += 1) {
    positions.push({
      fen: ply === 0 ? new Chess().fen() : game.moves[ply - 1].after,
      position: ply === 0 ? 'position startpos' : `position startpos moves ${uci.slice(0, ply).join(' ')}`,
      played: uci[ply],
    });
  }
  return new Promise((resolve, reject) => {
    searchPositions({
      positions,
      engines,
      go,
      deepGo: deeperGo(go, deeper),
      onDone: (results) => {
        if (results.some((result) => !result)) reject(new Error('review_quality: the engines ended during the review'));
        else resolve(markGame(game.moves, settleOnlyMoves(results)));
      },
      onError: (text) => reject(new Error(`review_quality: engine: ${text}`)),
    });
  });
}

// `count` engine clients over processes of `command`, each run in the
// engine's front-end mode, as the page runs it.
export function startEngines(command, count) {
  globalThis.Worker = ProcessWorker;
  return Array.from({ length: count }, () => new EngineClient(JSON.stringify([...command, ENGINE_MODE]), () => {}));
}

export function stopEngines(engines) {
  for (const engine of engines) engine.worker?.terminate();
}

const RANK = { '??': 3, '?': 2, '?!': 1 };
const rank = (symbol) => RANK[symbol] ?? 0;
const moveName = (move, ply) => `${Math.ceil(ply / 2)}${move.color === 'w' ? '.' : '...'}${move.san}`;

// The figures of Korvane's marks against the judge's over reviewed games:
// per game { game, korvane: Map ply → symbol, judge: Map, losses }.
export function compare(reviewed) {
  const counts = { korvane: { '??': 0, '?': 0, '?!': 0 }, judge: { '??': 0, '?': 0, '?!': 0 } };
  let marked = 0;
  let confirmed = 0;
  const recall = { '??': { total: 0, any: 0, mistake: 0 }, '?': { total: 0, any: 0, mistake: 0 } };
  let close = 0;
  let closeMarked = 0;
  let moves = 0;
  const differences = [];
  // The judge's ?/?? that Korvane leaves unmarked, by kind: a mate in the
  // judge's scores before or after the move, or a loss in centipawns only;
  // and Korvane's ?/?? that the judge leaves unmarked, by the judge's loss.
  const missed = { mate: 0, centipawns: 0 };
  const falseAlarms = { under10: 0, under50: 0, more: 0 };
  for (const { game, korvane, judge, losses } of reviewed) {
    game.moves.forEach((move, index) => {
      const ply = index + 1;
      moves += 1;
      const ours = korvane.get(ply)?.symbol ?? korvane.get(ply) ?? null;
      const theirs = judge.get(ply) ?? null;
      if (ours) counts.korvane[ours] += 1;
      if (theirs) counts.judge[theirs] += 1;
      if (rank(ours) >= 2) {
        marked += 1;
        if (rank(theirs) >= 1) confirmed += 1;
      }
      if (rank(theirs) >= 2 && rank(ours) === 0) {
        const mate = isMate(game.judged[index].score) || isMate(game.judged[index + 1].score);
        missed[mate ? 'mate' : 'centipawns'] += 1;
      }
      if (rank(ours) >= 2 && rank(theirs) === 0) {
        falseAlarms[losses[ply] < 10 ? 'under10' : losses[ply] < 50 ? 'under50' : 'more'] += 1;
      }
      if (theirs === '??' || theirs === '?') {
        recall[theirs].total += 1;
        if (rank(ours) >= 1) recall[theirs].any += 1;
        if (rank(ours) >= 2) recall[theirs].mistake += 1;
      }
      if (losses[ply] <= CLOSE_TO_BEST) {
        close += 1;
        if (ours) closeMarked += 1;
      }
      if (ours !== theirs) {
        differences.push(`${game.tags.White} – ${game.tags.Black} (${game.tags.Round ?? game.tags.Date}): `
          + `${moveName(move, ply)} Korvane ${ours ?? '-'}, judge ${theirs ?? '-'} (loss ${losses[ply]} cp)`);
      }
    });
  }
  return { counts, marked, confirmed, recall, close, closeMarked, moves, differences, missed, falseAlarms };
}

const share = (part, whole) => (whole === 0 ? 'n/a' : (part / whole).toFixed(2));

export function report(figures, { go, games, seconds, part }) {
  const { counts, marked, confirmed, recall, close, closeMarked, moves } = figures;
  const lines = [`review quality${part ? ` (${part})` : ''}: ${games} games, ${moves} moves, Korvane "${go}" against the judge's marks`
    + (seconds === undefined ? '' : `, ${seconds.toFixed(1)} s`)];
  for (const { symbol } of MARKS) lines.push(`  ${symbol.padEnd(2)}  Korvane ${String(counts.korvane[symbol]).padStart(4)}   judge ${String(counts.judge[symbol]).padStart(4)}`);
  lines.push(`  precision of Korvane's ?/??: ${share(confirmed, marked)} (${confirmed} of ${marked} marked at least ?! by the judge)`);
  const both = ['??', '?'].reduce((sum, symbol) => ({
    total: sum.total + recall[symbol].total, any: sum.any + recall[symbol].any, mistake: sum.mistake + recall[symbol].mistake,
  }), { total: 0, any: 0, mistake: 0 });
  for (const [symbol, { total, any, mistake }] of [['??', recall['??']], ['?', recall['?']], ['?/??', both]]) {
    lines.push(`  recall of the judge's ${symbol.padEnd(4)}: ${share(any, total)} marked at least ?! (${any} of ${total}), ${share(mistake, total)} at least ?`);
  }
  lines.push(`  moves the judge ranks best or within ${CLOSE_TO_BEST} cp of best: ${close}, marked by Korvane ${closeMarked} `
    + `(${close === 0 ? 'n/a' : `${((100 * closeMarked) / close).toFixed(1)} %`})`);
  const { missed, falseAlarms } = figures;
  lines.push(`  the judge's ?/?? unmarked by Korvane: ${missed.mate} with a mate in the judge's scores, ${missed.centipawns} without`);
  lines.push(`  Korvane's ?/?? unmarked by the judge, by the judge's loss: ${falseAlarms.under10} under 10 cp, `
    + `${falseAlarms.under50} from 10 to 50 cp, ${falseAlarms.more} from 50 cp`);
  return lines.join('\n');
}

function option(argv, name, fallback) {
  const at = argv.indexOf(name);
  return at >= 0 && at + 1 < argv.length ? argv[at + 1] : fallback;
}

export async function main(argv = process.argv.slice(2)) {
  const fixture = option(argv, '--fixture', DEFAULT_FIXTURE);
  const jobs = Number(option(argv, '--jobs', Math.min(8, availableParallelism())));
  if (argv.includes('--make-fixture')) {
    const text = await makeFixture({
      stockfish: option(argv, '--stockfish', '/usr/games/stockfish'),
      count: Number(option(argv, '--count', 42)),
      depth: Number(option(argv, '--depth', 18)),
      jobs,
      log: (line) => console.error(`review_quality: ${line}`),
    });
    writeFileSync(fixture, text);
    console.log(`review_quality: wrote ${fixture}`);
    return 0;
  }
  if (argv.includes('--remark')) {
    const games = readFixture(readFileSync(fixture, 'utf8'));
    writeFileSync(fixture, games.map(remarked).join('\n'));
    console.log(`review_quality: the judge's marks of ${games.length} games in ${fixture} written anew`);
    return 0;
  }
  const go = option(argv, '--go', null) ? `go ${option(argv, '--go').replace(/^go /, '')}` : pageDefaultGo();
  const command = argv.includes('--wasm')
    ? [process.execPath, path.join(ROOT, 'build', 'web', 'korvane-cli.mjs')]
    : [option(argv, '--engine', path.join(ROOT, 'build', 'release', 'korvane'))];
  const deeper = option(argv, '--deeper') === undefined ? undefined : Number(option(argv, '--deeper'));
  let games = readFixture(readFileSync(fixture, 'utf8'));
  if (option(argv, '--games')) games = games.slice(0, Number(option(argv, '--games')));
  const engines = startEngines(command, jobs);
  const started = performance.now();
  const reviewed = [];
  try {
    for (const game of games) {
      const { marks, losses } = judgeMarks(game);
      reviewed.push({ game, korvane: await reviewGame(game, engines, go, deeper), judge: marks, losses });
    }
  } finally {
    stopEngines(engines);
  }
  const figures = compare(reviewed);
  console.log(report(figures, { go, games: games.length, seconds: (performance.now() - started) / 1000 }));
  // The fixture's two halves (its first and its second half of the games), so
  // that a setting chosen on the whole is seen to hold on each part.
  if (reviewed.length >= 2) {
    const middle = Math.ceil(reviewed.length / 2);
    for (const [name, part] of [['first half', reviewed.slice(0, middle)], ['second half', reviewed.slice(middle)]]) {
      console.log(report(compare(part), { go, games: part.length, part: `${name} of the games` }));
    }
  }
  if (!argv.includes('--quiet')) {
    console.log('moves judged differently:');
    for (const line of figures.differences) console.log(`  ${line}`);
  }
  return 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  main().then((status) => process.exit(status), (error) => {
    console.error(error.message);
    process.exit(1);
  });
}
