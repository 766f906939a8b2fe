// SPDX-License-Identifier: GPL-3.0-or-later
//
// Tests of the match runner (scripts/match.mjs), for node's test runner:
//
//   npm ci --prefix scripts
//   node --test scripts/match.test.mjs      (KORVANE=path picks the engine)
//
// The runner's own pieces without engines (arguments, statistics, PGN writer,
// its --selftest), then whole matches: two short games between two korvane
// processes, the PGN read back with chess.js and checked against the score
// line, and the forfeit accounting against a scripted engine that plays an
// illegal move, exits, stops answering or overruns its clock. Everything is
// skipped, with a hint, when chess.js is not installed; the matches are
// skipped when there is no korvane binary.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const MATCH = join(HERE, 'match.mjs');
const KORVANE = resolve(process.env.KORVANE || join(HERE, '..', 'build', 'release', 'korvane'));

const m = await import('./match.mjs');
let noChess = false;
try {
    await m.loadChess();
} catch (e) {
    if (e.code !== 'NO_CHESS_JS') throw e;
    noChess = 'chess.js is not installed: npm ci --prefix scripts';
}
const noEngine = noChess || (existsSync(KORVANE) ? false : `no korvane binary at ${KORVANE} (make build, or set KORVANE)`);

const tmp = mkdtempSync(join(tmpdir(), 'korvane-match-test-'));
process.on('exit', () => rmSync(tmp, { recursive: true, force: true }));

// Runs the match script; resolves with its exit status and output.
function runMatch(args, timeoutMs = 120000) {
    return new Promise((resolveRun) => {
        execFile(process.execPath, [MATCH, ...args], { timeout: timeoutMs }, (error, stdout, stderr) => {
            resolveRun({ code: error ? (error.code ?? 'killed') : 0, stdout, stderr });
        });
    });
}

// The summary's counts: korvane's wins, losses, draws, games, and each side's
// losses by time, illegal move and crash.
function parseSummary(stdout) {
    const score = /^Score of .* vs .*: (\d+) - (\d+) - (\d+) {2}\[([\d.]+)\] (\d+)$/m.exec(stdout);
    assert.ok(score, `no score line in:\n${stdout}`);
    const losses = [...stdout.matchAll(/^.* losses by time (\d+), illegal move (\d+), crash (\d+)$/gm)]
        .map((x) => ({ time: Number(x[1]), illegal: Number(x[2]), crash: Number(x[3]) }));
    assert.equal(losses.length, 2, stdout);
    return { wins: Number(score[1]), losses: Number(score[2]), draws: Number(score[3]), score: Number(score[4]),
        games: Number(score[5]), forfeits: { engine: losses[0], opponent: losses[1] } };
}

test('arguments: defaults, prefixes, --opt=value, derived times', { skip: noChess }, () => {
    const a = m.parseArgs([], { engine: 'k', opponent: 's' });
    assert.equal(a.games, 20);
    assert.equal(a.baseMs, 10000);
    assert.equal(a.incMs, 100);
    assert.equal(a.tcPgn, '10+0.1');
    assert.equal(a.graceMs, 100);
    assert.equal(a.hangS, 10);
    assert.equal(a.concurrency, 1);
    assert.equal(a.pgn, 'match.pgn');
    assert.equal(a.event, 'korvane match');
    const b = m.parseArgs(['--elo', '1500', '--conc=3', '--tc', '5', '--option', 'Hash = 16', '--option=Threads=1',
        '--max-moves', '40', '--engine-option', 'X=y'], { engine: 'k', opponent: 's' });
    assert.equal(b.elo, 1500);
    assert.equal(b.concurrency, 3);
    assert.equal(b.baseMs, 5000);
    assert.equal(b.incMs, 0);
    assert.equal(b.tcPgn, '5+0');
    assert.deepEqual(b.option, [['Hash', '16'], ['Threads', '1']]);
    assert.deepEqual(b.engineOption, [['X', 'y']]);
    assert.equal(b.maxPlies, 80);
    for (const bad of [['--games', '0'], ['--concurrency', '0'], ['--tc', '0+1'], ['--tc', 'x'], ['--option', 'NoValue'],
        ['--bogus'], ['--e', 'x'], ['--games'], ['--elo', '15.5'], ['positional']]) {
        assert.throws(() => m.parseArgs(bad, { engine: 'k', opponent: 's' }), m.UsageError, bad.join(' '));
    }
});

test('engine commands split like a shell', { skip: noChess }, () => {
    assert.deepEqual(m.shellSplit('/path/to/engine --uci'), ['/path/to/engine', '--uci']);
    assert.deepEqual(m.shellSplit(` "a b"  'c d'e\\ f "x\\"y" `), ['a b', 'c de f', 'x"y']);
    assert.throws(() => m.shellSplit('"open'), m.UsageError);
});

test('Elo estimate and its margin', { skip: noChess }, () => {
    assert.deepEqual(m.eloEstimate(0, 0, 0), [null, null]);
    assert.deepEqual(m.eloEstimate(3, 0, 0), [Infinity, null]);
    assert.deepEqual(m.eloEstimate(0, 2, 3).slice(0, 1), [m.eloFromScore(0.2)]);
    const [elo, margin] = m.eloEstimate(10, 0, 10);
    assert.equal(elo + 0, 0); // -400 log10(1) is -0
    // Values as tools/match (the Python runner this one replaces) computed them.
    assert.ok(Math.abs(margin - 163.321368699432) < 1e-9, String(margin));
    assert.deepEqual(m.eloEstimate(7, 5, 8).map((x) => x.toFixed(6)), ['-17.386278', '139.003959']);
    assert.ok(Math.abs(m.eloFromScore(0.75) - 190.85) < 0.01);
    const names = { engine: 'K', opponent: 'S' };
    const r = (white, result, loss = null) => Object.assign(new m.Result(1, 'x', white, white === 'engine' ? 'opponent' : 'engine'), { result, loss });
    const results = [r('engine', '1-0'), r('opponent', '1-0', ['engine', 'time']), r('opponent', '0-1', ['opponent', 'crash']),
        r('engine', '1/2-1/2'), null];
    assert.equal(m.summary(results, names, 5), [
        'Score of K vs S: 2 - 1 - 1  [0.625] 4 of 5',
        `Elo difference: +88.7 +/- ${m.eloEstimate(2, 1, 1)[1].toFixed(1)} (95%), draw ratio 25.0%`,
        'K losses by time 1, illegal move 0, crash 0',
        'S losses by time 0, illegal move 0, crash 1',
    ].join('\n'));
    assert.match(m.summary([r('engine', '0-1')], names, 1), /Elo difference: -inf \(score 0\.000; no error margin\)/);
});

test('PGN writer: tags escaped, reason in the last comment, lines at most 79 characters', { skip: noChess }, () => {
    const res = new m.Result(3, 'Slav', 'engine', 'opponent');
    Object.assign(res, { whiteName: 'A "1"', blackName: 'B\\2', result: '0-1', loss: ['engine', 'time'],
        reason: 'A loses on time (120 ms used, 10 ms left)', date: '2024.01.02' });
    res.sans = ['d4', 'd5', 'c4', 'c6'];
    res.comments = ['book', 'book', '+0.35/7 0.21s', ''];
    const text = m.pgnText(res, { event: 'e', tcPgn: '1+0' });
    assert.match(text, /^\[White "A \\"1\\""\]$/m);
    assert.match(text, /^\[Black "B\\\\2"\]$/m);
    assert.match(text, /^\[Termination "time forfeit"\]$/m);
    assert.match(text, /^\[PlyCount "4"\]$/m);
    assert.match(text, /^\[Date "2024\.01\.02"\]$/m);
    assert.match(text, /\n\n1\. d4 \{book\} d5 \{book\} 2\. c4 \{\+0\.35\/7 0\.21s\} c6\s\{A loses on time \(120 ms used, 10 ms left\)\} 0-1\n$/);
    const long = Object.assign(new m.Result(1, 'x', 'engine', 'opponent'), { result: '1/2-1/2', reason: 'threefold repetition' });
    long.sans = Array.from({ length: 60 }, (_, i) => ['Nf3', 'Nf6', 'Ng1', 'Ng8'][i % 4]);
    long.comments = long.sans.map(() => '+0.00/12 0.12s');
    const moveLines = m.pgnText(long, { event: 'e', tcPgn: '1+0' }).split('\n').filter((l) => l && !l.startsWith('['));
    assert.ok(moveLines.length > 10 && moveLines.every((l) => l.length <= 79));
});

test('--selftest: openings, game endings, SAN and the PGN round trip through chess.js', { skip: noChess }, async () => {
    const lines = [];
    assert.equal(await m.selftest((l) => lines.push(l)), 0, lines.join('\n'));
    const run = await runMatch(['--selftest']);
    assert.equal(run.code, 0, run.stdout + run.stderr);
    assert.match(run.stdout, /selftest passed/);
});

test('bad arguments exit with 2, an engine that cannot start with 1', { skip: noChess }, async () => {
    assert.equal((await runMatch(['--games', '0'])).code, 2);
    const run = await runMatch(['--engine', join(tmp, 'no-such-engine'), '--opponent', join(tmp, 'no-such-engine'), '--pgn', join(tmp, 'x.pgn')]);
    assert.equal(run.code, 1, run.stdout + run.stderr);
    assert.match(run.stderr, /cannot start the engines/);
});

test('two games between two korvane processes: the PGN reads back and agrees with the score', { skip: noEngine }, async () => {
    const pgn = join(tmp, 'korvane.pgn');
    const run = await runMatch(['--engine', KORVANE, '--opponent', KORVANE, '--games', '2', '--tc', '1+0.02',
        '--concurrency', '2', '--pgn', pgn]);
    assert.equal(run.code, 0, run.stdout + run.stderr);
    const s = parseSummary(run.stdout);
    assert.equal(s.games, 2);
    assert.equal(s.wins + s.losses + s.draws, 2);
    assert.deepEqual(s.forfeits.engine, { time: 0, illegal: 0, crash: 0 }, run.stdout);
    assert.deepEqual(s.forfeits.opponent, { time: 0, illegal: 0, crash: 0 }, run.stdout);
    assert.ok(!existsSync(`${pgn}.tmp`));

    const games = m.readPgn(readFileSync(pgn, 'utf8'));
    assert.equal(games.length, 2);
    let wins = 0;
    let losses = 0;
    let draws = 0;
    games.forEach((g, i) => {
        const h = g.headers;
        assert.equal(h.Round, String(i + 1));
        assert.equal(h.Opening, 'Ruy Lopez');
        assert.equal(h.TimeControl, '1+0.02');
        assert.equal(h.Termination, 'normal');
        assert.equal(h.PlyCount, String(g.sans.length));
        assert.equal(g.sans.slice(0, 8).join(' '), 'e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6');
        // Colours swap: game 1 has the engine under test as White.
        assert.match(h.White, i === 0 ? /\(engine\)$/ : /\(opponent\)$/);
        // A game ended by the rules: chess.js, replaying it, agrees.
        assert.ok(g.chess.isGameOver(), `game ${i + 1} is not over in ${g.fen}`);
        const expected = g.chess.isCheckmate() ? (g.chess.turn() === 'w' ? '0-1' : '1-0') : '1/2-1/2';
        assert.equal(h.Result, expected);
        const engineWhite = i === 0;
        if (h.Result === '1/2-1/2') draws++;
        else if ((h.Result === '1-0') === engineWhite) wins++;
        else losses++;
    });
    assert.deepEqual([wins, losses, draws], [s.wins, s.losses, s.draws]);
});

// A scripted UCI engine: MODE illegal answers every go with an illegal move,
// crash exits on go, hang never answers go, late answers after its clock
// and grace have run out.
const FAKE = `
import { createInterface } from 'node:readline';
const mode = process.argv[2];
createInterface({ input: process.stdin }).on('line', (line) => {
    const w = line.trim().split(/\\s+/);
    if (w[0] === 'uci') console.log('id name Fake ' + mode + '\\nuciok');
    else if (w[0] === 'isready') console.log('readyok');
    else if (w[0] === 'quit') process.exit(0);
    else if (w[0] === 'go') {
        if (mode === 'illegal') console.log('info depth 1 score cp 0\\nbestmove e2e5');
        else if (mode === 'crash') { console.error('fake: giving up'); process.exit(3); }
        else if (mode === 'late') setTimeout(() => console.log('bestmove 0000'), 600);
    }
});
`;

test('forfeits: illegal move, crash, no answer and overrun each lose and are counted', { skip: noEngine }, async () => {
    const fake = join(tmp, 'fake.mjs');
    writeFileSync(fake, FAKE);
    const cases = [
        ['illegal', 'illegal', 'rules infraction', /plays illegal move 'e2e5'/],
        ['crash', 'crash', 'abandoned', /ended \(exit status 3\).*stderr: fake: giving up/],
        ['hang', 'time', 'time forfeit', /loses on time \(no bestmove after/],
        ['late', 'time', 'time forfeit', /loses on time \(\d+ ms used, \d+ ms left\)/],
    ];
    await Promise.all(cases.map(async ([mode, kind, termination, reason]) => {
        const pgn = join(tmp, `fake-${mode}.pgn`);
        const run = await runMatch(['--engine', KORVANE, '--opponent', `${process.execPath} ${fake} ${mode}`, '--games', '2',
            '--tc', '0.2+0', '--grace', '100', '--hang', '0.5', '--pgn', pgn]);
        assert.equal(run.code, 0, run.stdout + run.stderr);
        const s = parseSummary(run.stdout);
        assert.deepEqual([s.wins, s.losses, s.draws, s.games], [2, 0, 0, 2], `${mode}:\n${run.stdout}`);
        assert.deepEqual(s.forfeits.engine, { time: 0, illegal: 0, crash: 0 }, run.stdout);
        assert.deepEqual(s.forfeits.opponent, { time: 0, illegal: 0, crash: 0, [kind]: 2 }, run.stdout);
        const games = m.readPgn(readFileSync(pgn, 'utf8'));
        assert.equal(games.length, 2);
        games.forEach((g, i) => {
            assert.equal(g.headers.Termination, termination);
            // Game 1: korvane is White and the fake engine fails on its first move.
            assert.equal(g.headers.Result, i === 0 ? '1-0' : '0-1');
            assert.equal(g.sans.length, i === 0 ? 9 : 8, g.sans.join(' '));
        });
        assert.match(readFileSync(pgn, 'utf8'), reason);
    }));
});
