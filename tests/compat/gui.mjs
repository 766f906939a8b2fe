// Client compatibility test of the front-end mode, "korvane gui", through
// node-uci: what a graphical front end reads from each progress line.
// node-uci parses every "info" line into one record; in this mode each
// completed iteration must be one record that carries depth, score, nodes,
// nps, time and pv together (a front end that reads the score from the line
// with the pv fails otherwise), a proven mate must arrive as a mate ("mate
// N", not a raw number of centipawns), and analysis (goInfinite, stop) must
// go on working from one position to the next. The engine options are
// listed as node-uci reads them, "setoption" and several lines (MultiPV)
// work through its calls, and "go" with nodes, mate, searchmoves and
// ponder ends as a client expects.
//
//   node tests/compat/gui.mjs [--engine PATH]
//
// node-uci starts the engine without arguments, so the engine is started
// through a small script that adds the word "gui".
//
// Exit status: 0 when every case held; 1 when any failed or hung; 77 when the
// npm packages are not installed (npm ci --prefix tests/compat).

import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { TIMEOUT_MS, load_engine_class, parse_args, with_timeout } from './common.mjs';

const MOVE = /^[a-h][1-8][a-h][1-8][qrbn]?$/;

// A progress record as node-uci parsed it: everything on the one record.
function check_record(info, what) {
    for (const field of ['depth', 'nodes', 'nps', 'time', 'hashfull'])
        if (typeof info[field] !== 'number' || !(info[field] >= 0))
            throw new Error(`${what}: no ${field} on the record ${JSON.stringify(info)}`);
    if (!info.score || !['cp', 'mate'].includes(info.score.unit) || !Number.isInteger(info.score.value))
        throw new Error(`${what}: no score on the record ${JSON.stringify(info)}`);
    if (info.score.unit === 'cp' && Math.abs(info.score.value) >= 31768)
        throw new Error(`${what}: a mate score as centipawns: ${JSON.stringify(info.score)}`);
    if (typeof info.pv !== 'string' || !info.pv.split(' ').every((m) => MOVE.test(m)))
        throw new Error(`${what}: no pv on the record ${JSON.stringify(info)}`);
}

// The progress records of a "go" result: the iterations, not the lines
// during a long one (the root move, "currmove", or the counts alone; node-uci
// also keeps "info string" lines, and there should be none).
const is_iteration = (i) => i.depth !== undefined && i.currmove === undefined;
function progress_of(result, what) {
    const records = result.info.filter(is_iteration);
    for (const i of result.info) if (i.string !== undefined) throw new Error(`${what}: info string ${i.string}`);
    records.forEach((r) => check_record(r, what));
    records.forEach((r, k) => {
        if (k > 0 && (r.depth !== records[k - 1].depth + 1 || r.nodes < records[k - 1].nodes))
            throw new Error(`${what}: iteration ${JSON.stringify(r)} after ${JSON.stringify(records[k - 1])}`);
    });
    return records;
}

// Fixed-depth searches: depths from 1 up, one record each; the mates as
// mates with their distance in moves, for and against the side to move.
const SEARCHES = [
    { name: 'start position', fen: 'startpos', depth: 5, depths: [1, 2, 3, 4, 5], unit: 'cp', best: null },
    { name: 'mate in two', fen: 'k7/8/2K5/8/8/8/8/7R w - - 0 1', depth: 9, unit: 'mate', value: 2, best: ['c6b6'] },
    { name: 'mated in one', fen: 'k7/7p/1K6/8/8/8/8/3R4 b - - 0 1', depth: 9, unit: 'mate', value: -1, best: ['a8b8'] },
    { name: 'mate in one', fen: 'k7/8/1K6/8/8/8/8/7Q w - - 0 1', depth: 9, unit: 'mate', value: 1, best: ['h1a8', 'h1h8'] },
];

async function fixed_depth(engine, c) {
    await engine.position(c.fen);
    const result = await with_timeout(engine.go({ depth: c.depth }), TIMEOUT_MS, `go depth (${c.name})`);
    const records = progress_of(result, c.name);
    if (!records.length) throw new Error(`${c.name}: no progress record`);
    if (c.depths && records.map((r) => r.depth).join() !== c.depths.join())
        throw new Error(`${c.name}: depths ${records.map((r) => r.depth)}`);
    const last = records[records.length - 1];
    if (last.score.unit !== c.unit || (c.value !== undefined && last.score.value !== c.value))
        throw new Error(`${c.name}: last score ${JSON.stringify(last.score)}`);
    if (c.best && !c.best.includes(result.bestmove)) throw new Error(`${c.name}: bestmove ${result.bestmove}`);
    if (last.pv.split(' ')[0] !== result.bestmove)
        throw new Error(`${c.name}: pv ${last.pv} does not start with bestmove ${result.bestmove}`);
    console.log(`ok: ${c.name}: depth ${last.depth} score ${last.score.unit} ${last.score.value} pv ${last.pv}`);
}

// Roots without a choice: mated (depth 0, mate 0) and stalemated (depth 0,
// cp 0), answered "bestmove (none)"; a single legal move, searched like any
// other position (its records lead with the move).
const ROOTS = [
    { name: 'checkmated side', fen: '7k/6Q1/6K1/8/8/8/8/8 b - - 0 1', score: { unit: 'mate', value: 0 }, best: '(none)' },
    { name: 'stalemated side', fen: '7k/5Q2/6K1/8/8/8/8/8 b - - 0 1', score: { unit: 'cp', value: 0 }, best: '(none)' },
    { name: 'only move', fen: '7k/8/6K1/8/8/8/8/R7 b - - 0 1', score: null, best: 'h8g8' },
];

async function root_without_choice(engine, c) {
    await engine.position(c.fen);
    const result = await with_timeout(engine.go({ movetime: 200 }), TIMEOUT_MS, `go (${c.name})`);
    const records = result.info.filter((i) => (i.depth !== undefined || i.score !== undefined) && i.currmove === undefined);
    if (c.score === null) {
        if (!records.length) throw new Error(`${c.name}: no progress record`);
        records.forEach((r) => check_record(r, c.name));
        for (const r of records)
            if (r.pv.split(' ')[0] !== c.best) throw new Error(`${c.name}: pv ${r.pv} not led by ${c.best}`);
    } else {
        if (records.length !== 1 || records[0].depth !== 0) throw new Error(`${c.name}: progress ${JSON.stringify(records)}`);
        const s = records[0].score;
        if (!s || s.unit !== c.score.unit || s.value !== c.score.value)
            throw new Error(`${c.name}: score ${JSON.stringify(s)}`);
    }
    if (result.bestmove !== c.best)
        throw new Error(`${c.name}: bestmove ${result.bestmove}`);
    console.log(`ok: ${c.name}: ${records.length ? JSON.stringify(records[0].score) : 'no progress'}, bestmove ${result.bestmove}`);
}

// Analysis across the moves of a game: goInfinite, a few iterations, stop,
// the next position; every record whole, every stop answered.
const GAME = ['e2e4', 'e7e5', 'g1f3', 'b8c6', 'f1b5', 'a7a6'];

async function analysis(engine) {
    for (let n = 0; n <= GAME.length; n++) {
        const what = `analysis after ${n} moves`;
        await engine.position('startpos', GAME.slice(0, n));
        const records = [];
        const enough = new Promise((resolve_enough) => {
            engine.goInfinite().on('data', (data) => {
                if (!is_iteration(data)) return;
                records.push(data);
                if (records.length >= 3) resolve_enough();
            });
        });
        await with_timeout(enough, TIMEOUT_MS, `${what}: three iterations`);
        const result = await with_timeout(engine.stop(), TIMEOUT_MS, `${what}: stop`);
        records.forEach((r) => check_record(r, what));
        if (!MOVE.test(result.bestmove ?? '')) throw new Error(`${what}: bestmove ${result.bestmove}`);
        await with_timeout(engine.isready(), TIMEOUT_MS, `${what}: isready`);
    }
    console.log(`ok: analysis of ${GAME.length + 1} positions, each stopped and answered`);
}

// The options as node-uci read them from the answer to "uci".
function options(engine) {
    const want = {
        Hash: { type: 'spin', min: 1 },
        'Clear Hash': { type: 'button' },
        MultiPV: { type: 'spin', default: 1, min: 1, max: 64 },
        Ponder: { type: 'check', default: false },
        'Move Overhead': { type: 'spin', default: 0, min: 0, max: 5000 },
    };
    for (const [name, fields] of Object.entries(want)) {
        const option = engine.options.get(name);
        if (!option) throw new Error(`no option ${name} among ${JSON.stringify([...engine.options.keys()])}`);
        for (const [field, value] of Object.entries(fields))
            if (option[field] !== value) throw new Error(`${name}: ${field} ${JSON.stringify(option)}`);
    }
    const hash = engine.options.get('Hash');
    if (!(hash.default >= 1 && hash.max >= hash.default)) throw new Error(`Hash: ${JSON.stringify(hash)}`);
    console.log(`ok: options ${[...engine.options.keys()].join(', ')}; Hash default ${hash.default} max ${hash.max}`);
}

// setoption MultiPV 3: each depth's three records, numbered 1 to 3, each
// whole, best first, with three different first moves; back to one line.
async function multipv(engine) {
    await engine.setoption('MultiPV', 3);
    await engine.setoption('Hash', 16);
    await engine.position('startpos', ['e2e4']);
    const result = await with_timeout(engine.go({ depth: 4 }), TIMEOUT_MS, 'go depth 4 with MultiPV 3');
    const records = result.info.filter((i) => i.depth !== undefined);
    for (const i of result.info) if (i.string !== undefined) throw new Error(`info string ${i.string}`);
    if (records.length !== 12) throw new Error(`${records.length} records, not 12`);
    records.forEach((r, k) => {
        check_record(r, 'MultiPV 3');
        if (r.depth !== Math.floor(k / 3) + 1 || r.multipv !== (k % 3) + 1)
            throw new Error(`record ${k}: depth ${r.depth} multipv ${r.multipv}`);
    });
    const last = records.slice(9);
    const first_moves = new Set(last.map((r) => r.pv.split(' ')[0]));
    if (first_moves.size !== 3) throw new Error(`the lines share a first move: ${last.map((r) => r.pv)}`);
    if (!(last[0].score.value >= last[1].score.value && last[1].score.value >= last[2].score.value))
        throw new Error(`lines not best first: ${last.map((r) => r.score.value)}`);
    if (result.bestmove !== last[0].pv.split(' ')[0]) throw new Error(`bestmove ${result.bestmove}`);
    await engine.setoption('MultiPV', 1);
    await engine.position('startpos', ['e2e4']);
    const one = await with_timeout(engine.go({ depth: 3 }), TIMEOUT_MS, 'go depth 3 with MultiPV 1');
    if (one.info.some((i) => i.multipv !== undefined)) throw new Error('a multipv field with one line');
    console.log(`ok: MultiPV 3 at depth 4: ${last.map((r) => `${r.multipv}: ${r.score.value} ${r.pv}`).join('; ')}`);
}

// The limits python-chess and node-uci clients send: nodes, mate and
// searchmoves end by themselves; pondering ends at "ponderhit".
async function limits(engine) {
    await engine.position('startpos');
    const nodes = await with_timeout(engine.go({ nodes: 5000 }), TIMEOUT_MS, 'go nodes 5000');
    if (!MOVE.test(nodes.bestmove ?? '')) throw new Error(`go nodes: bestmove ${nodes.bestmove}`);
    await engine.position('k7/8/2K5/8/8/8/8/7R w - - 0 1');
    const mate = await with_timeout(engine.go({ mate: 2 }), TIMEOUT_MS, 'go mate 2');
    const mate_last = mate.info.filter((i) => i.depth !== undefined).pop();
    if (mate.bestmove !== 'c6b6' || mate_last?.score?.unit !== 'mate' || mate_last.score.value !== 2)
        throw new Error(`go mate 2: ${mate.bestmove} ${JSON.stringify(mate_last)}`);
    await engine.position('startpos');
    const some = await with_timeout(engine.go({ searchmoves: ['a2a3', 'h2h3'], depth: 3 }), TIMEOUT_MS, 'searchmoves');
    if (!['a2a3', 'h2h3'].includes(some.bestmove)) throw new Error(`searchmoves: bestmove ${some.bestmove}`);
    await engine.setoption('Ponder', true);
    await engine.position('startpos', ['e2e4', 'e7e5']);
    const pondering = engine.go({ ponder: true, wtime: 2000, btime: 2000, winc: 0, binc: 0 });
    // Not engine.ponderhit(): node-uci then waits for "readyok" but looks
    // only at the last line of each chunk it reads, and misses it when the
    // search's next lines arrive in the same chunk (a wait of 30 s, now and
    // then). The line itself is all a front end sends.
    engine.write('ponderhit');
    const hit = await with_timeout(pondering, TIMEOUT_MS, 'bestmove after ponderhit');
    if (!MOVE.test(hit.bestmove ?? '') || !MOVE.test(hit.ponder ?? ''))
        throw new Error(`ponderhit: bestmove ${hit.bestmove} ponder ${hit.ponder}`);
    await engine.setoption('Ponder', false);
    console.log(`ok: go nodes ${nodes.bestmove}, go mate 2 ${mate.bestmove}, searchmoves ${some.bestmove}, ` +
        `ponderhit ${hit.bestmove} ponder ${hit.ponder}`);
}

async function main() {
    const opts = parse_args(process.argv.slice(2));
    const Engine = await load_engine_class();
    const dir = mkdtempSync(join(tmpdir(), 'korvane-gui-'));
    const launcher = join(dir, 'korvane-gui');
    writeFileSync(launcher, `#!/bin/sh\nexec '${opts.engine.replace(/'/g, "'\\''")}' gui "$@"\n`);
    chmodSync(launcher, 0o755);
    const engine = new Engine(launcher);
    let failures = 0;
    const cases = [
        ...SEARCHES.map((c) => [c.name, () => fixed_depth(engine, c)]),
        ...ROOTS.map((c) => [c.name, () => root_without_choice(engine, c)]),
        ['analysis', () => analysis(engine)],
        ['options', () => options(engine)],
        ['multipv', () => multipv(engine)],
        ['limits', () => limits(engine)],
    ];
    try {
        await with_timeout(engine.init(), TIMEOUT_MS, 'uci');
        await with_timeout(engine.isready(), TIMEOUT_MS, 'isready');
        for (const [name, run] of cases) {
            try {
                await engine.ucinewgame();
                await run();
            } catch (e) {
                failures += 1;
                console.log(`FAIL: ${name}: ${e.message}`);
            }
        }
    } finally {
        await with_timeout(engine.quit(), TIMEOUT_MS, 'quit').catch(() => engine.proc?.kill('SIGKILL'));
        rmSync(dir, { recursive: true, force: true });
    }
    console.log(failures ? `compat gui: ${failures} of ${cases.length} cases failed` : 'compat gui: all cases held');
    process.exit(failures ? 1 : 0);
}

main().catch((e) => {
    console.log(`compat gui: ${e.stack || e}`);
    process.exit(1);
});
