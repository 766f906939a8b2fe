// Client compatibility test of analysis mode: node-uci's goInfinite()
// followed by stop(), the way an analysis GUI drives an engine. The UCI
// protocol forbids "bestmove" before "stop" under "go infinite"; a client
// such as node-uci waits for the "bestmove" that answers its "stop", and
// would wait for ever if the engine had printed it on its own. Each case is
// a position where the engine's search finishes by itself (a mate in one,
// an only move, a mated and a stalemated side, a depth limit): the test
// waits until the search has printed the progress lines of its last
// iteration, checks with "isready" that no "bestmove" came, then stops the
// search and checks the one "bestmove" that stop() resolves with.
//
//   node tests/compat/analysis.mjs [--engine PATH]
//
// Exit status: 0 when every case held; 1 when any failed or hung; 77 when the
// npm packages are not installed (npm ci --prefix tests/compat).

import { TIMEOUT_MS, load_engine_class, parse_args, with_timeout } from './common.mjs';


// last: the iteration that ends the search, told by its depth or (none) by
// the first score that proves a mate for either side.
const CASES = [
    { name: 'mate in one', fen: 'k7/8/1K6/8/8/8/8/7Q w - - 0 1', go: {}, last: null, best: ['h1a8', 'h1h8'] },
    { name: 'only move', fen: '7k/8/6K1/8/8/8/8/R7 b - - 0 1', go: {}, last: 1, best: ['h8g8'] },
    { name: 'checkmated side', fen: '7k/6Q1/6K1/8/8/8/8/8 b - - 0 1', go: {}, last: null, best: ['none'] },
    { name: 'stalemated side', fen: '7k/5Q2/6K1/8/8/8/8/8 b - - 0 1', go: {}, last: null, best: ['none'] },
    { name: 'depth limit', fen: 'startpos', go: { depth: 2 }, last: 2, best: null },
];

async function run_case(Engine, path, c) {
    const engine = new Engine(path);
    await with_timeout(engine.init(), TIMEOUT_MS, 'uci');
    try {
        await with_timeout(engine.isready(), TIMEOUT_MS, 'isready');
        await with_timeout(engine.position(c.fen), TIMEOUT_MS, 'position');
        const early = [];
        let depth = 0;
        const finished = new Promise((resolve_finished) => {
            const emitter = engine.goInfinite(c.go);
            emitter.on('data', (data) => {
                if (data.bestmove) early.push(data.bestmove);
                if (data.depth !== undefined) depth = data.depth;
                if (data.score !== undefined) {
                    const mate = data.score.value >= 31768 || data.score.value <= -31769;
                    if (c.last === null ? mate : depth >= c.last) resolve_finished();
                }
            });
        });
        await with_timeout(finished, TIMEOUT_MS, `go infinite (${c.name}): its last iteration`);
        // The rest of that iteration's lines, then the answer to isready:
        // no bestmove may have come before it.
        await with_timeout(engine.isready(), TIMEOUT_MS, 'isready during the held search');
        if (early.length) throw new Error(`bestmove ${early[0]} before stop`);
        const result = await with_timeout(engine.stop(), TIMEOUT_MS, 'stop');
        if (c.best && !c.best.includes(result.bestmove))
            throw new Error(`bestmove ${result.bestmove}, expected ${c.best.join(' or ')}`);
        if (!c.best && !/^[a-h][1-8][a-h][1-8]$/.test(result.bestmove ?? ''))
            throw new Error(`bestmove ${result.bestmove}`);
        await with_timeout(engine.isready(), TIMEOUT_MS, 'isready after stop');
        console.log(`ok: ${c.name}: bestmove ${result.bestmove} after stop`);
    } finally {
        await with_timeout(engine.quit(), TIMEOUT_MS, 'quit').catch(() => engine.proc?.kill('SIGKILL'));
    }
}

async function main() {
    const opts = parse_args(process.argv.slice(2));
    const Engine = await load_engine_class();
    let failures = 0;
    for (const c of CASES) {
        try {
            await run_case(Engine, opts.engine, c);
        } catch (e) {
            failures += 1;
            console.log(`FAIL: ${c.name}: ${e.message}`);
        }
    }
    console.log(failures ? `compat analysis: ${failures} of ${CASES.length} cases failed` : 'compat analysis: all cases held');
    process.exit(failures ? 1 : 0);
}

main().catch((e) => {
    console.log(`compat analysis: ${e.stack || e}`);
    process.exit(1);
});
