// Client compatibility test: korvane plays whole games against itself, driven
// by a real UCI client library (node-uci) the way a chess GUI drives an engine,
// with every move checked and every game ended by an independent rules library
// (chess.js).
//
//   node tests/compat/selfplay.mjs [--engine PATH] [--games N] [--tc BASE+INC]
//                                  [--grace MS] [--pgn FILE] [--verbose]
//
// Two engine processes play (one per colour), each started once and kept for
// all games, as a GUI does: "uci" handshake, "isready", "ucinewgame" before
// every game, then for every move "position ..." and "go wtime .. btime ..
// winc .. binc .." (without the increments at a time control that has none,
// as front ends send it for sudden death). The clocks are kept here: the time
// from writing "go" to reading "bestmove" is taken off the mover's clock, then
// the increment is added. A move that overruns the remaining clock by more
// than the grace loses on time. Odd games send "position startpos moves ...",
// even games "position fen <FEN> moves ..." from the position after the
// opening line.
//
// Exit status: 0 when every game ended by the rules with only legal moves, no
// time loss, no hang, no crash and nothing written to standard error; 1 when
// any of those happened; 2 for bad arguments; 77 when the npm packages are not
// installed (npm ci --prefix tests/compat).

import { performance } from 'node:perf_hooks';
import { existsSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const SKIP = 77;

const USAGE = `usage: node selfplay.mjs [options]

  --engine PATH   engine binary (default: $KORVANE, else build/release/korvane)
  --games N       number of games (default 2)
  --tc BASE+INC   clock per side in seconds plus increment per move in seconds
                  (default 2+0.05)
  --grace MS      overrun of the remaining clock tolerated before a move counts
                  as a loss on time (default 100)
  --pgn FILE      write the games to FILE
  --verbose       print every move with its thinking time
`;

function parse_args(argv) {
    const opts = {
        engine: process.env.KORVANE || resolve(here, '../../build/release/korvane'),
        games: 2,
        base_ms: 2000,
        inc_ms: 50,
        grace_ms: 100,
        pgn: null,
        verbose: false,
    };
    const value = (i) => {
        if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
        return argv[i + 1];
    };
    for (let i = 0; i < argv.length; i++) {
        const a = argv[i];
        if (a === '--help' || a === '-h') {
            process.stdout.write(USAGE);
            process.exit(0);
        } else if (a === '--engine') {
            opts.engine = resolve(value(i++));
        } else if (a === '--games') {
            opts.games = Number(value(i++));
            if (!Number.isInteger(opts.games) || opts.games < 1) throw new Error('--games needs a positive whole number');
        } else if (a === '--tc') {
            const m = /^(\d+(?:\.\d+)?)(?:\+(\d+(?:\.\d+)?))?$/.exec(value(i++));
            if (!m) throw new Error('--tc needs BASE+INC in seconds, e.g. 2+0.05');
            opts.base_ms = Math.round(Number(m[1]) * 1000);
            opts.inc_ms = Math.round(Number(m[2] ?? 0) * 1000);
            if (opts.base_ms <= 0) throw new Error('--tc needs a base time above zero');
        } else if (a === '--grace') {
            opts.grace_ms = Number(value(i++));
            if (!(opts.grace_ms >= 0)) throw new Error('--grace needs a number of milliseconds');
        } else if (a === '--pgn') {
            opts.pgn = resolve(value(i++));
        } else if (a === '--verbose') {
            opts.verbose = true;
        } else {
            throw new Error(`unknown argument ${a}`);
        }
    }
    return opts;
}

async function load_libraries() {
    try {
        const { Engine } = (await import('node-uci')).default;
        const { Chess } = await import('chess.js');
        return { Engine, Chess };
    } catch (e) {
        if (e && e.code === 'ERR_MODULE_NOT_FOUND') {
            console.log('compat: the npm packages are not installed; install them with');
            console.log('    npm ci --prefix tests/compat');
            console.log('(versions pinned in tests/compat/package-lock.json)');
            process.exit(SKIP);
        }
        throw e;
    }
}

// Opening lines in UCI notation, all common and roughly balanced. Game i plays
// line (i - 1) mod their number; the first is the plain start position.
const OPENINGS = [
    [],
    ['e2e4', 'e7e5', 'g1f3', 'b8c6', 'f1b5', 'a7a6'],
    ['d2d4', 'd7d5', 'c2c4', 'e7e6', 'b1c3', 'g8f6'],
    ['e2e4', 'c7c5', 'g1f3', 'd7d6', 'd2d4', 'c5d4', 'f3d4', 'g8f6'],
    ['c2c4', 'e7e5', 'b1c3', 'g8f6', 'g2g3', 'd7d5'],
    ['e2e4', 'e7e6', 'd2d4', 'd7d5', 'b1c3', 'f8b4'],
    ['d2d4', 'g8f6', 'c2c4', 'g7g6', 'b1c3', 'f8g7', 'e2e4', 'd7d6'],
    ['e2e4', 'c7c6', 'd2d4', 'd7d5', 'e4e5', 'c8f5'],
    ['g1f3', 'd7d5', 'g2g3', 'g8f6', 'f1g2', 'c7c6'],
    ['e2e4', 'e7e5', 'g1f3', 'g8f6', 'f3e5', 'd7d6', 'e5f3', 'f6e4'],
];

const START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
// The engine keeps at most 398 moves after the position it is given; a longer
// game is sent from the last position after a capture or pawn move instead,
// as some GUIs do for every move.
const ENGINE_MAX_MOVES = 398;
const COMMAND_TIMEOUT_MS = 10000; // uci, isready, position, ucinewgame
const HANG_MARGIN_MS = 5000;      // beyond the remaining clock: the engine hangs

class Hang extends Error {}

function with_timeout(promise, ms, what) {
    let timer;
    const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Hang(`no answer to ${what} within ${ms} ms`)), ms);
    });
    return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// One engine process, seen through node-uci.
class Player {
    constructor(Engine, path, label) {
        this.Engine = Engine;
        this.path = path;
        this.label = label;
        this.engine = null;
        this.stderr = '';
        this.exit = null;
    }

    async start() {
        this.engine = new this.Engine(this.path);
        this.exit = null;
        await with_timeout(this.engine.init(), COMMAND_TIMEOUT_MS, 'uci');
        const proc = this.engine.proc;
        proc.stderr.setEncoding('utf8');
        proc.stderr.on('data', (text) => { this.stderr += text; });
        proc.on('exit', (code, signal) => { this.exit = signal ? `signal ${signal}` : `exit status ${code}`; });
        if (this.engine.id.name !== 'Korvane 0.1.0 AB') {
            throw new Error(`${this.label}: unexpected id name ${JSON.stringify(this.engine.id.name)}`);
        }
        await with_timeout(this.engine.isready(), COMMAND_TIMEOUT_MS, 'isready');
    }

    // Ends the process whatever state it is in (after a hang or a crash).
    kill() {
        if (this.engine && this.engine.proc) {
            this.engine.proc.kill('SIGKILL');
        }
        this.engine = null;
    }

    async quit() {
        if (!this.engine || !this.engine.proc) return;
        try {
            await with_timeout(this.engine.quit(), COMMAND_TIMEOUT_MS, 'quit');
        } catch (e) {
            this.kill();
            throw e;
        }
    }
}

function describe_failure(player, e) {
    if (e instanceof Hang) return { kind: 'hang', text: `${player.label}: ${e.message}` };
    if (player.exit || !player.engine || !player.engine.proc || player.engine.proc.exitCode !== null) {
        return { kind: 'crash', text: `${player.label}: engine ended (${player.exit ?? 'unknown'})` };
    }
    if (typeof e === 'number' || e === null || e === undefined) {
        return { kind: 'crash', text: `${player.label}: engine closed its output (${e})` };
    }
    return { kind: 'crash', text: `${player.label}: ${e.message ?? e}` };
}

// The "position" arguments a GUI would send: node-uci's position(fen, moves)
// takes 'startpos' or a FEN, and the moves after it.
function position_args(start_fen, use_startpos, moves, fens) {
    if (moves.length <= ENGINE_MAX_MOVES) {
        return use_startpos ? ['startpos', moves] : [start_fen, moves];
    }
    // fens[i] is the position after moves[i - 1] (fens[0] the start).
    let last = 0;
    for (let i = fens.length - 1; i >= 0; i--) {
        if (fens[i].split(' ')[4] === '0') { last = i; break; }
    }
    return [fens[last], moves.slice(last)];
}

async function play_game(Chess, number, opts, white, black) {
    const opening = OPENINGS[(number - 1) % OPENINGS.length];
    const use_startpos = number % 2 === 1;
    const chess = new Chess();
    for (const m of opening) chess.move(m);
    // Even games start from the FEN after the opening line; odd ones send the
    // opening moves after "startpos".
    const start_fen = use_startpos ? START_FEN : chess.fen();
    const moves = use_startpos ? [...opening] : [];
    const fens = [start_fen];
    const clock = { w: opts.base_ms, b: opts.base_ms };
    const game = {
        number, chess, result: '*', reason: '', failure: null,
        opening: opening.join(' ') || '(start position)',
        form: use_startpos ? 'startpos moves' : 'fen moves',
        slowest: { ms: 0, clock: 0 }, plies: 0, long_form: false,
    };
    const players = { w: white, b: black };

    for (const p of [white, black]) {
        try {
            await with_timeout(p.engine.ucinewgame(), COMMAND_TIMEOUT_MS, 'ucinewgame');
        } catch (e) {
            game.failure = describe_failure(p, e);
            game.result = '*';
            game.reason = game.failure.text;
            return game;
        }
    }

    for (;;) {
        if (chess.isCheckmate()) { game.result = chess.turn() === 'w' ? '0-1' : '1-0'; game.reason = 'checkmate'; break; }
        if (chess.isStalemate()) { game.result = '1/2-1/2'; game.reason = 'stalemate'; break; }
        if (chess.isInsufficientMaterial()) { game.result = '1/2-1/2'; game.reason = 'insufficient material'; break; }
        if (chess.isThreefoldRepetition()) { game.result = '1/2-1/2'; game.reason = 'threefold repetition'; break; }
        if (chess.isDrawByFiftyMoves()) { game.result = '1/2-1/2'; game.reason = 'fifty-move rule'; break; }

        const side = chess.turn();
        const player = players[side];
        const [pos, pos_moves] = position_args(start_fen, use_startpos, moves, fens);
        if (pos_moves.length !== moves.length) game.long_form = true;
        const before = clock[side];
        let result;
        let elapsed;
        try {
            await with_timeout(player.engine.position(pos, pos_moves), COMMAND_TIMEOUT_MS, 'position');
            const go = {
                wtime: Math.max(0, Math.floor(clock.w)),
                btime: Math.max(0, Math.floor(clock.b)),
            };
            // Front ends playing sudden death leave the increments out.
            if (opts.inc_ms > 0) {
                go.winc = opts.inc_ms;
                go.binc = opts.inc_ms;
            }
            const t0 = performance.now();
            result = await with_timeout(player.engine.go(go), Math.round(Math.max(0, before) + opts.grace_ms + HANG_MARGIN_MS), 'go');
            elapsed = performance.now() - t0;
        } catch (e) {
            game.failure = describe_failure(player, e);
            game.result = side === 'w' ? '0-1' : '1-0';
            game.reason = game.failure.text;
            break;
        }

        if (elapsed > game.slowest.ms) game.slowest = { ms: elapsed, clock: before };
        clock[side] -= elapsed;
        if (clock[side] < -opts.grace_ms) {
            game.failure = {
                kind: 'time',
                text: `${player.label} lost on time: ${elapsed.toFixed(0)} ms used with ${before.toFixed(0)} ms left`,
            };
            game.result = side === 'w' ? '0-1' : '1-0';
            game.reason = game.failure.text;
            break;
        }
        clock[side] += opts.inc_ms;

        const text = result.bestmove;
        const legal = chess.moves({ verbose: true }).map((m) => m.lan);
        if (!legal.includes(text)) {
            game.failure = {
                kind: 'illegal',
                text: `${player.label} played illegal move ${JSON.stringify(text)} in ${chess.fen()}`,
            };
            game.result = side === 'w' ? '0-1' : '1-0';
            game.reason = game.failure.text;
            break;
        }
        chess.move(text);
        moves.push(text);
        fens.push(chess.fen());
        game.plies++;
        if (opts.verbose) {
            console.log(`  ${String(chess.moveNumber()).padStart(3)} ${side} ${text.padEnd(6)} ${elapsed.toFixed(0).padStart(5)} ms, clock ${clock[side].toFixed(0)} ms`);
        }
    }
    return game;
}

async function main() {
    let opts;
    try {
        opts = parse_args(process.argv.slice(2));
    } catch (e) {
        console.error(`selfplay: ${e.message}\n\n${USAGE}`);
        process.exit(2);
    }
    const { Engine, Chess } = await load_libraries();
    if (!existsSync(opts.engine)) {
        console.error(`selfplay: no engine at ${opts.engine} (build it, or pass --engine PATH)`);
        process.exit(2);
    }

    console.log(`compat: ${opts.games} game(s) of korvane against itself at ${opts.base_ms / 1000}+${opts.inc_ms / 1000} s, grace ${opts.grace_ms} ms`);
    const white = new Player(Engine, opts.engine, 'white');
    const black = new Player(Engine, opts.engine, 'black');
    const games = [];
    const failures = [];
    for (let n = 1; n <= opts.games; n++) {
        for (const p of [white, black]) {
            if (!p.engine) {
                try {
                    await p.start();
                } catch (e) {
                    const f = describe_failure(p, e);
                    failures.push(f);
                    console.log(`FAIL starting the ${p.label} engine: ${f.text}`);
                    white.kill();
                    black.kill();
                    report(games, failures, opts);
                    process.exit(1);
                }
            }
        }
        const game = await play_game(Chess, n, opts, white, black);
        games.push(game);
        const tail = game.long_form ? ', sent from FEN after 398 moves' : '';
        console.log(`game ${n}: ${game.result} ${game.reason}, ${game.plies} plies after ${game.opening} (${game.form}); slowest move ${game.slowest.ms.toFixed(0)} ms with ${game.slowest.clock.toFixed(0)} ms on the clock${tail}`);
        if (game.failure) {
            failures.push(game.failure);
            console.log(`FAIL ${game.failure.kind}: ${game.failure.text}`);
            // Start both engines afresh after a hang or crash.
            if (game.failure.kind === 'hang' || game.failure.kind === 'crash') {
                white.kill();
                black.kill();
            }
        }
    }
    for (const p of [white, black]) {
        try {
            await p.quit();
        } catch (e) {
            failures.push(describe_failure(p, e));
        }
        if (p.stderr) {
            failures.push({ kind: 'stderr', text: `${p.label} wrote to standard error: ${JSON.stringify(p.stderr.slice(0, 500))}` });
        }
    }
    report(games, failures, opts);
    process.exit(failures.length ? 1 : 0);
}

function report(games, failures, opts) {
    const count = (r) => games.filter((g) => g.result === r).length;
    const kinds = (k) => failures.filter((f) => f.kind === k).length;
    console.log(`games ${games.length}: white wins ${count('1-0')}, black wins ${count('0-1')}, draws ${count('1/2-1/2')}; ` +
        `illegal moves ${kinds('illegal')}, time losses ${kinds('time')}, hangs ${kinds('hang')}, crashes ${kinds('crash')}` +
        (kinds('stderr') ? `, standard error output ${kinds('stderr')}` : ''));
    for (const f of failures.filter((f) => f.kind === 'stderr')) console.log(`FAIL stderr: ${f.text}`);
    if (opts.pgn) {
        const text = games.map((g) => {
            g.chess.setHeader('Event', 'korvane compatibility self-play');
            g.chess.setHeader('Round', String(g.number));
            g.chess.setHeader('White', 'Korvane');
            g.chess.setHeader('Black', 'Korvane');
            g.chess.setHeader('TimeControl', `${opts.base_ms / 1000}+${opts.inc_ms / 1000}`);
            g.chess.setHeader('Result', g.result);
            g.chess.setHeader('Termination', g.reason);
            let pgn = g.chess.pgn();
            // chess.js ends the movetext with the result only for decided games.
            if (!/(1-0|0-1|1\/2-1\/2|\*)\s*$/.test(pgn)) pgn += ` ${g.result}`;
            return pgn;
        }).join('\n\n');
        writeFileSync(opts.pgn, `${text}\n`);
        console.log(`games written to ${opts.pgn}`);
    }
    console.log(failures.length ? 'compat: FAILED' : 'compat: passed');
}

main().catch((e) => {
    console.error(`selfplay: ${e.stack ?? e}`);
    process.exit(1);
});
