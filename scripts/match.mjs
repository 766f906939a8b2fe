#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Plays a match between korvane and another UCI engine, with chess.js keeping
// the rules. See HELP below and doc/match.md.
//
// The module also exports its pieces (argument parsing, the game, the PGN
// writer, the statistics, selftest) for scripts/match.test.mjs; run as a
// program it plays the match.

import { spawn } from 'node:child_process';
import { existsSync, renameSync, writeFileSync, accessSync, constants as fsConstants } from 'node:fs';
import { dirname, join, resolve, delimiter } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const REPO = dirname(HERE);
const PROG = 'scripts/match.mjs';

const HELP = `Play a match between korvane and another UCI engine.

Plays N games from a small built-in set of balanced opening lines, each line
twice with the colours swapped, at a Fischer time control kept by this
script. Every move is checked by chess.js and every game is ended by its
rules: checkmate, stalemate, threefold repetition, the fifty-move rule,
insufficient material, or an optional move limit. A move that overruns the
mover's clock by more than the grace loses on time, an illegal or malformed
move loses the game, an engine that exits or closes its output loses by
crash, and one that stops answering loses on time and is started afresh for
the next game. The games are written to a PGN file.

At the end it prints wins, draws and losses, the Elo difference with its 95%
error margin, and each side's losses by time, illegal move and crash.

Examples (from the repository root, after npm ci --prefix scripts):

  scripts/match.mjs --elo 1500 --games 40 --tc 10+0.1 --concurrency 2
      korvane (build/release/korvane) against Stockfish limited to about
      1500 Elo with UCI_LimitStrength and UCI_Elo, two games at a time.

  scripts/match.mjs --opponent "/path/to/engine --uci" --option Hash=64 --games 10
      another engine; --option sets its UCI options.

  scripts/match.mjs --selftest
      check this script's use of chess.js (openings, game endings, PGN).

Exit status: 0 after a completed match (whatever its score), 1 when an
engine could not be started, 2 for bad arguments, 130 when interrupted.
`;

export const START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';

// Korvane keeps at most this many moves after the position it is given.
const ENGINE_MAX_MOVES = 398;

// chess.js, loaded on first use so that --help and argument errors work
// without the npm packages.
let Chess = null;
export async function loadChess() {
    if (Chess) return Chess;
    try {
        ({ Chess } = await import('chess.js'));
    } catch (e) {
        if (e && e.code === 'ERR_MODULE_NOT_FOUND') {
            const err = new Error('chess.js is not installed; install it with: npm ci --prefix scripts');
            err.code = 'NO_CHESS_JS';
            throw err;
        }
        throw e;
    }
    return Chess;
}

// --------------------------------------------------------------------------
// Opening lines in UCI notation: common, roughly balanced main lines.

export const OPENINGS = [
    ['Ruy Lopez', 'e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6'],
    ["Queen's Gambit Declined", 'd2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c1g5 f8e7'],
    ['Sicilian, Najdorf', 'e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6'],
    ['English, four knights', 'c2c4 e7e5 b1c3 g8f6 g1f3 b8c6 g2g3 d7d5'],
    ['French, Winawer', 'e2e4 e7e6 d2d4 d7d5 b1c3 f8b4 e4e5 c7c5'],
    ["King's Indian", 'd2d4 g8f6 c2c4 g7g6 b1c3 f8g7 e2e4 d7d6 g1f3 e8g8'],
    ['Caro-Kann, advance', 'e2e4 c7c6 d2d4 d7d5 e4e5 c8f5 g1f3 e7e6'],
    ['Italian, giuoco piano', 'e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 c2c3 g8f6'],
    ['Slav', 'd2d4 d7d5 c2c4 c7c6 g1f3 g8f6 b1c3 d5c4'],
    ['Nimzo-Indian', 'd2d4 g8f6 c2c4 e7e6 b1c3 f8b4 e2e3 e8g8'],
    ['Reti', 'g1f3 d7d5 g2g3 g8f6 f1g2 c7c6 e1g1 c8g4'],
    ['Petroff', 'e2e4 e7e5 g1f3 g8f6 f3e5 d7d6 e5f3 f6e4 d2d4 d6d5'],
];

// --------------------------------------------------------------------------
// A game in progress on chess.js: its moves in UCI and SAN, the positions
// after each (for the "position" command) and the end by the rules.

export class Game {
    constructor(fen = START_FEN) {
        if (!Chess) throw new Error('loadChess() first');
        this.startFen = fen;
        this.chess = new Chess(fen);
        this.moves = []; // UCI texts
        this.sans = [];
        this.fens = [this.chess.fen()];
        this._legal = null;
    }

    get turn() {
        return this.chess.turn();
    }

    fen() {
        return this.chess.fen();
    }

    // The legal moves of the position (chess.js Move objects).
    legal() {
        if (!this._legal) this._legal = this.chess.moves({ verbose: true });
        return this._legal;
    }

    // The legal move whose UCI text is `text`, or null.
    find(text) {
        return this.legal().find((m) => m.lan === text) ?? null;
    }

    push(move) {
        const played = this.chess.move({ from: move.from, to: move.to, promotion: move.promotion });
        this.sans.push(played.san);
        this.moves.push(played.lan);
        this.fens.push(this.chess.fen());
        this._legal = null;
        return played;
    }

    // [result, reason] when the game is over by the rules, else null.
    outcome(maxPlies = 0) {
        if (this.legal().length === 0) {
            if (this.chess.inCheck()) return [this.turn === 'w' ? '0-1' : '1-0', 'checkmate'];
            return ['1/2-1/2', 'stalemate'];
        }
        if (this.chess.isInsufficientMaterial()) return ['1/2-1/2', 'insufficient material'];
        if (this.chess.isThreefoldRepetition()) return ['1/2-1/2', 'threefold repetition'];
        if (this.chess.isDrawByFiftyMoves()) return ['1/2-1/2', 'fifty-move rule'];
        if (maxPlies && this.moves.length >= maxPlies) {
            return ['1/2-1/2', `adjudicated: ${Math.floor(maxPlies / 2)} moves played`];
        }
        return null;
    }

    // The UCI "position" command for the current position: the start position
    // and all moves, or, once more than 398 moves have been played (korvane
    // keeps at most 398 moves after the position it is given), the position
    // after the last capture or pawn move and the moves since.
    positionCommand() {
        let base = this.startFen === START_FEN ? 'startpos' : `fen ${this.startFen}`;
        let first = 0;
        if (this.moves.length > ENGINE_MAX_MOVES) {
            for (let i = this.fens.length - 1; i >= 0; i--) {
                if (this.fens[i].split(' ')[4] === '0') {
                    first = i;
                    break;
                }
            }
            base = `fen ${this.fens[first]}`;
        }
        const moves = this.moves.slice(first);
        return `position ${base}` + (moves.length ? ` moves ${moves.join(' ')}` : '');
    }
}

// --------------------------------------------------------------------------
// Engines.

export class EngineGone extends Error {} // the engine exited or closed its output
export class NoAnswer extends Error {} // the engine did not answer in time

// Every engine process started, so that none outlives this script.
const running = new Set();
process.on('exit', () => {
    for (const proc of running) {
        try {
            proc.kill('SIGKILL');
        } catch {
            // already gone
        }
    }
});

function sleep(ms) {
    return new Promise((r) => setTimeout(r, ms));
}

// A UCI engine process, its output read line by line.
export class Engine {
    constructor(command, options, label) {
        this.command = command; // argv
        this.options = options; // [[name, value], ...]
        this.label = label;
        this.name = label;
        this.proc = null;
        this.stderrTail = [];
    }

    async start(timeout = 10) {
        this.stderrTail = [];
        this.lines = [];
        this.ended = false;
        this.waiter = null;
        this.spawnError = null;
        // Its own process group: Ctrl-C reaches this script, which then
        // reports and ends the engines, not the engines first.
        const proc = spawn(this.command[0], this.command.slice(1), { stdio: ['pipe', 'pipe', 'pipe'], detached: true });
        this.proc = proc;
        running.add(proc);
        proc.exited = new Promise((r) => proc.once('exit', (code, signal) => r(signal ? `signal ${signal}` : code)));
        proc.exited.then(() => running.delete(proc));
        proc.stderrDone = new Promise((r) => proc.stderr.once('close', r));
        proc.on('error', (e) => {
            this.spawnError = e;
            this.ended = true;
            running.delete(proc);
            if (this.waiter) this.waiter();
        });
        proc.stdin.on('error', () => {}); // a closed pipe shows up as EngineGone in send()
        const out = createInterface({ input: proc.stdout, crlfDelay: Infinity });
        out.on('line', (line) => {
            this.lines.push(line);
            if (this.waiter) this.waiter();
        });
        out.on('close', () => {
            this.ended = true;
            if (this.waiter) this.waiter();
        });
        createInterface({ input: proc.stderr, crlfDelay: Infinity }).on('line', (line) => {
            this.stderrTail.push(line);
            if (this.stderrTail.length > 20) this.stderrTail.shift();
        });

        this.send('uci');
        for (const line of await this.waitFor((l) => l === 'uciok', timeout)) {
            if (line.startsWith('id name ')) this.name = line.slice('id name '.length).trim();
        }
        for (const [name, value] of this.options) this.send(`setoption name ${name} value ${value}`);
        await this.ready(timeout);
    }

    send(line) {
        const proc = this.proc;
        if (!proc || this.spawnError || proc.stdin.destroyed || !proc.stdin.writable) {
            throw new EngineGone(`${this.name} closed its input`);
        }
        proc.stdin.write(`${line}\n`);
    }

    async exitStatus() {
        const proc = this.proc;
        if (!proc) return 'not started';
        if (proc.exitCode !== null) return proc.exitCode;
        if (proc.signalCode !== null) return `signal ${proc.signalCode}`;
        return Promise.race([proc.exited, sleep(1000).then(() => 'still running')]);
    }

    // After the engine's output has ended: its exit status, once what it
    // wrote to standard error has been read (for the loss's reason).
    async endStatus() {
        const code = await this.exitStatus();
        if (this.proc) await Promise.race([this.proc.stderrDone, sleep(500)]);
        return code;
    }

    // The lines up to and including the first one for which done() holds.
    waitFor(done, timeout) {
        return new Promise((resolve, reject) => {
            const seen = [];
            let settled = false;
            const finish = (fn, value) => {
                if (settled) return;
                settled = true;
                clearTimeout(timer);
                this.waiter = null;
                fn(value);
            };
            const pump = () => {
                while (this.lines.length) {
                    const line = this.lines.shift();
                    seen.push(line);
                    if (done(line)) return finish(resolve, seen);
                }
                if (this.ended) {
                    this.waiter = null;
                    if (this.spawnError) {
                        finish(reject, new EngineGone(`cannot run ${this.command[0]}: ${this.spawnError.message}`));
                    } else {
                        this.endStatus().then((code) => finish(reject, new EngineGone(`${this.name} ended (exit status ${code})`)));
                    }
                }
            };
            const timer = setTimeout(
                () => finish(reject, new NoAnswer(`${this.name} gave no answer within ${timeout.toFixed(1)} s`)),
                Math.max(0, timeout * 1000));
            this.waiter = pump;
            pump();
        });
    }

    async ready(timeout = 10) {
        this.send('isready');
        await this.waitFor((l) => l === 'readyok', timeout);
    }

    alive() {
        const proc = this.proc;
        return proc !== null && !this.spawnError && proc.exitCode === null && proc.signalCode === null;
    }

    async stop() {
        const proc = this.proc;
        if (!proc) return;
        if (this.alive()) {
            try {
                this.send('quit');
                await Promise.race([proc.exited, sleep(2000)]);
            } catch {
                // closed already
            }
        }
        if (this.alive()) {
            proc.kill('SIGKILL');
            await proc.exited;
        }
        for (const stream of [proc.stdin, proc.stdout, proc.stderr]) stream.destroy();
        running.delete(proc);
        this.proc = null;
    }
}

// The last score and depth an engine reported, as a PGN comment text like
// +0.35/12 (from the mover's point of view).
export function searchSummary(lines) {
    let score = null;
    let depth = null;
    for (const line of lines) {
        if (!line.startsWith('info')) continue;
        const s = /\bscore (cp|mate) (-?\d+)/.exec(line);
        if (s) {
            const value = Number(s[2]);
            if (s[1] === 'cp') score = (value >= 0 ? '+' : '-') + (Math.abs(value) / 100).toFixed(2);
            else score = value > 0 ? `+M${value}` : `-M${-value}`;
        }
        const d = /\bdepth (\d+)/.exec(line);
        if (d) depth = d[1];
    }
    if (score === null) return '';
    return score + (depth ? `/${depth}` : '');
}

// --------------------------------------------------------------------------
// One game.

function today() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}.${two(d.getMonth() + 1)}.${two(d.getDate())}`;
}

export class Result {
    constructor(number, opening, white, black) {
        this.number = number;
        this.opening = opening;
        this.white = white; // the engines' labels: "engine" or "opponent"
        this.black = black;
        this.whiteName = '';
        this.blackName = '';
        this.result = '*';
        this.reason = '';
        this.loss = null; // [label of the loser, "time" | "illegal" | "crash"]
        this.sans = [];
        this.comments = [];
        this.plies = 0;
        this.date = today();
    }
}

// Plays one game. engines maps "engine"/"opponent" to running Engines.
export async function playGame(number, opening, engines, whiteLabel, args) {
    const blackLabel = whiteLabel === 'engine' ? 'opponent' : 'engine';
    const [name, line] = opening;
    const res = new Result(number, name, whiteLabel, blackLabel);
    res.whiteName = engines[whiteLabel].name;
    res.blackName = engines[blackLabel].name;
    const game = new Game();
    for (const text of line.split(' ')) {
        const move = game.find(text);
        if (!move) throw new Error(`opening ${name}: ${text} is not legal`);
        game.push(move);
    }
    res.sans = [...game.sans];
    res.comments = game.sans.map(() => 'book');
    const clock = { w: args.baseMs, b: args.baseMs };
    const labels = { w: whiteLabel, b: blackLabel };

    for (const label of [whiteLabel, blackLabel]) {
        try {
            engines[label].send('ucinewgame');
            await engines[label].ready();
        } catch (e) {
            if (!(e instanceof EngineGone || e instanceof NoAnswer)) throw e;
            res.result = label === whiteLabel ? '0-1' : '1-0';
            res.loss = [label, 'crash'];
            res.reason = e.message;
            res.plies = game.moves.length;
            return res;
        }
    }

    for (;;) {
        const over = game.outcome(args.maxPlies);
        if (over) {
            [res.result, res.reason] = over;
            break;
        }
        const side = game.turn;
        const label = labels[side];
        const eng = engines[label];
        const lose = side === 'w' ? '0-1' : '1-0';
        const before = clock[side];
        let go = `go wtime ${Math.max(0, Math.trunc(clock.w))} btime ${Math.max(0, Math.trunc(clock.b))}`;
        if (args.incMs) go += ` winc ${args.incMs} binc ${args.incMs}`; // left out for sudden death, as front ends do
        let lines;
        let elapsed;
        try {
            eng.send(game.positionCommand());
            eng.send(go);
            const t0 = performance.now();
            lines = await eng.waitFor((l) => l.startsWith('bestmove'),
                Math.max(0, before) / 1000 + args.graceMs / 1000 + args.hangS);
            elapsed = performance.now() - t0;
        } catch (e) {
            if (e instanceof NoAnswer) {
                res.result = lose;
                res.loss = [label, 'time'];
                res.reason = `${eng.name} loses on time (no bestmove after ${(before / 1000 + args.hangS).toFixed(1)} s)`;
                await eng.stop(); // restarted before the next game
                break;
            }
            if (e instanceof EngineGone) {
                res.result = lose;
                res.loss = [label, 'crash'];
                res.reason = e.message;
                break;
            }
            throw e;
        }
        const errors = lines.filter((l) => l.startsWith('error'));
        clock[side] -= elapsed;
        if (clock[side] < -args.graceMs) {
            res.result = lose;
            res.loss = [label, 'time'];
            res.reason = `${eng.name} loses on time (${elapsed.toFixed(0)} ms used, ${before.toFixed(0)} ms left)`;
            break;
        }
        clock[side] += args.incMs;
        const words = lines[lines.length - 1].trim().split(/\s+/);
        const text = words.length > 1 ? words[1] : '';
        const move = game.find(text);
        if (!move) {
            res.result = lose;
            res.loss = [label, 'illegal'];
            res.reason = `${eng.name} plays illegal move '${text}' in ${game.fen()}`;
            if (errors.length) res.reason += ` after '${errors[0]}'`;
            break;
        }
        const played = game.push(move);
        res.sans.push(played.san);
        res.comments.push([searchSummary(lines), `${(elapsed / 1000).toFixed(2)}s`].filter((x) => x).join(' '));
        if (args.verbose) {
            console.log(`  game ${number}: ${played.san} by ${eng.name} in ${elapsed.toFixed(0)} ms, clock ${clock[side].toFixed(0)} ms`);
        }
    }
    res.plies = game.moves.length;
    return res;
}

const TERMINATION = { time: 'time forfeit', illegal: 'rules infraction', crash: 'abandoned' };

export function pgnText(res, args) {
    const headers = [
        ['Event', args.event], ['Site', '?'], ['Date', res.date], ['Round', String(res.number)],
        ['White', res.whiteName], ['Black', res.blackName], ['Result', res.result],
        ['TimeControl', args.tcPgn], ['Opening', res.opening],
        ['Termination', res.loss ? TERMINATION[res.loss[1]] : 'normal'],
        ['PlyCount', String(res.sans.length)],
    ];
    const tagValue = (v) => String(v).replace(/\\/g, '\\\\').replace(/"/g, '\\"');
    const out = headers.map(([k, v]) => `[${k} "${tagValue(v)}"]`);
    out.push('');
    // How the game ended goes into the comment of the last move: some PGN
    // readers accept only one comment after a move.
    const comments = [...res.comments];
    const reason = res.reason.replace(/}/g, ')');
    if (comments.length) {
        const last = comments.length - 1;
        comments[last] = comments[last] ? `${comments[last]}, ${reason}` : reason;
    }
    const tokens = comments.length ? [] : [`{${reason}}`];
    res.sans.forEach((san, i) => {
        if (i % 2 === 0) tokens.push(`${i / 2 + 1}.`);
        tokens.push(san);
        if (comments[i]) tokens.push(`{${comments[i].replace(/}/g, ')')}}`);
    });
    tokens.push(res.result);
    const lines = [];
    let current = '';
    for (const tok of tokens) {
        if (current && current.length + 1 + tok.length > 79) {
            lines.push(current);
            current = tok;
        } else {
            current = current ? `${current} ${tok}` : tok;
        }
    }
    lines.push(current);
    return [...out, ...lines].join('\n') + '\n';
}

// --------------------------------------------------------------------------
// Statistics.

export function eloFromScore(p) {
    return -400 * Math.log10(1 / p - 1);
}

// [Elo difference, its 95% error margin] from the per-game scores; [null,
// null] without games, [+-Infinity, null] at a score of 1 or 0.
export function eloEstimate(wins, draws, losses) {
    const n = wins + draws + losses;
    if (n === 0) return [null, null];
    const p = (wins + draws / 2) / n;
    if (p <= 0 || p >= 1) return [p <= 0 ? -Infinity : Infinity, null];
    const variance = (wins * (1 - p) ** 2 + draws * (0.5 - p) ** 2 + losses * p ** 2) / n;
    const se = Math.sqrt(variance / n);
    const lo = Math.max(p - 1.959964 * se, 1e-9);
    const hi = Math.min(p + 1.959964 * se, 1 - 1e-9);
    return [eloFromScore(p), (eloFromScore(hi) - eloFromScore(lo)) / 2];
}

const signed = (x, digits) => (x >= 0 ? '+' : '') + x.toFixed(digits);

// The counts behind the summary: korvane's wins, losses, draws and each
// side's losses by kind.
export function tally(results) {
    const done = results.filter((r) => r);
    const t = { games: done.length, wins: 0, losses: 0, draws: 0, forfeits: {} };
    for (const label of ['engine', 'opponent']) t.forfeits[label] = { time: 0, illegal: 0, crash: 0 };
    for (const r of done) {
        if (r.result === '1/2-1/2') t.draws++;
        else if ((r.result === '1-0') === (r.white === 'engine')) t.wins++;
        else t.losses++;
        if (r.loss) t.forfeits[r.loss[0]][r.loss[1]]++;
    }
    return t;
}

export function summary(results, names, total) {
    const t = tally(results);
    const n = t.games;
    const score = n ? (t.wins + t.draws / 2) / n : 0;
    const out = [`Score of ${names.engine} vs ${names.opponent}: ${t.wins} - ${t.losses} - ${t.draws}  [${score.toFixed(3)}] ${n}`
        + (n !== total ? ` of ${total}` : '')];
    const [elo, margin] = eloEstimate(t.wins, t.draws, t.losses);
    if (elo === null) out.push('Elo difference: no games');
    else if (margin === null) out.push(`Elo difference: ${elo > 0 ? '+' : '-'}inf (score ${score.toFixed(3)}; no error margin)`);
    else out.push(`Elo difference: ${signed(elo, 1)} +/- ${margin.toFixed(1)} (95%), draw ratio ${(100 * t.draws / n).toFixed(1)}%`);
    for (const label of ['engine', 'opponent']) {
        const k = t.forfeits[label];
        out.push(`${names[label]} losses by time ${k.time}, illegal move ${k.illegal}, crash ${k.crash}`);
    }
    return out.join('\n');
}

// --------------------------------------------------------------------------
// Arguments.

export class UsageError extends Error {}

// Splits a command line as a POSIX shell would (quotes and backslashes; no
// expansions), like Python's shlex.split.
export function shellSplit(text) {
    const words = [];
    let word = null;
    let i = 0;
    while (i < text.length) {
        const c = text[i];
        if (/\s/.test(c)) {
            if (word !== null) words.push(word);
            word = null;
            i++;
        } else if (c === "'") {
            const end = text.indexOf("'", i + 1);
            if (end < 0) throw new UsageError(`no closing quotation in ${JSON.stringify(text)}`);
            word = (word ?? '') + text.slice(i + 1, end);
            i = end + 1;
        } else if (c === '"') {
            word = word ?? '';
            i++;
            for (;;) {
                if (i >= text.length) throw new UsageError(`no closing quotation in ${JSON.stringify(text)}`);
                const d = text[i];
                if (d === '"') {
                    i++;
                    break;
                }
                if (d === '\\' && i + 1 < text.length && '\\"$`\n'.includes(text[i + 1])) {
                    word += text[i + 1];
                    i += 2;
                } else {
                    word += d;
                    i++;
                }
            }
        } else if (c === '\\') {
            if (i + 1 >= text.length) throw new UsageError(`no escaped character in ${JSON.stringify(text)}`);
            word = (word ?? '') + text[i + 1];
            i += 2;
        } else {
            word = (word ?? '') + c;
            i++;
        }
    }
    if (word !== null) words.push(word);
    return words;
}

function onPath(name) {
    for (const dir of (process.env.PATH ?? '').split(delimiter)) {
        if (!dir) continue;
        try {
            accessSync(join(dir, name), fsConstants.X_OK);
            return true;
        } catch {
            // not here
        }
    }
    return false;
}

function defaultEngine() {
    const built = join(REPO, 'build', 'release', 'korvane');
    return existsSync(built) ? built : 'korvane';
}

function defaultOpponent() {
    // Debian installs stockfish in /usr/games, which is not always on PATH.
    if (onPath('stockfish')) return 'stockfish';
    if (existsSync('/usr/games/stockfish')) return '/usr/games/stockfish';
    return 'stockfish';
}

function integer(text, flag) {
    if (!/^[+-]?\d+$/.test(text.trim())) throw new UsageError(`argument ${flag}: invalid int value: '${text}'`);
    return Number(text);
}

function number(text, flag) {
    const v = Number(text);
    if (text.trim() === '' || !Number.isFinite(v)) throw new UsageError(`argument ${flag}: invalid float value: '${text}'`);
    return v;
}

function parseTc(text, flag) {
    const m = /^(\d+(?:\.\d+)?)(?:\+(\d+(?:\.\d+)?))?$/.exec(text);
    if (!m || Number(m[1]) <= 0) throw new UsageError(`argument ${flag}: expected BASE+INC in seconds, e.g. 10+0.1`);
    return text;
}

function parseOption(text, flag) {
    const at = text.indexOf('=');
    if (at < 0) throw new UsageError(`argument ${flag}: expected NAME=VALUE`);
    return [text.slice(0, at).trim(), text.slice(at + 1).trim()];
}

// The options: flag, destination, kind, metavar, help. Kinds: a function
// parsing the value, 'flag' for a switch, or [function] for a repeatable one.
const OPTIONS = [
    ['--engine', 'engine', (v) => v, 'CMD', 'command of the engine under test (default: build/release/korvane, else korvane)'],
    ['--opponent', 'opponent', (v) => v, 'CMD', 'command of the opponent engine (default: stockfish, also looked up in /usr/games)'],
    ['--elo', 'elo', integer, 'N', 'limit the opponent to about N Elo: setoption UCI_LimitStrength true, UCI_Elo N'],
    ['--option', 'option', [parseOption], 'NAME=VALUE', 'a UCI option for the opponent (repeatable), e.g. Hash=16, Threads=1'],
    ['--engine-option', 'engineOption', [parseOption], 'NAME=VALUE', 'a UCI option for the engine under test (korvane has none)'],
    ['--games', 'games', integer, 'N', `number of games (default 20); opening i is played by games 2i-1 and 2i with the colours swapped; the ${OPENINGS.length} openings repeat after ${2 * OPENINGS.length} games`],
    ['--tc', 'tc', parseTc, 'BASE+INC', 'time control per side, BASE+INC in seconds (default 10+0.1)'],
    ['--grace', 'graceMs', number, 'MS', 'overrun of the clock tolerated before a loss on time (default 100 ms)'],
    ['--hang', 'hangS', number, 'S', 'seconds beyond the clock after which a silent engine is killed (default 10)'],
    ['--max-moves', 'maxMoves', integer, 'N', 'adjudicate a draw after N moves by each side (default 0: no limit)'],
    ['--concurrency', 'concurrency', integer, 'N', 'games played at the same time, each with its own pair of engine processes (default 1; each game keeps about one core busy)'],
    ['--pgn', 'pgn', (v) => v, 'FILE', 'PGN file to write, rewritten after every game (default match.pgn)'],
    ['--event', 'event', (v) => v, 'TEXT', 'PGN Event tag (default "korvane match")'],
    ['--verbose', 'verbose', 'flag', null, 'print every move'],
    ['--selftest', 'selftest', 'flag', null, "check this script's use of chess.js (openings, game endings, SAN, PGN) and exit"],
];

export function usage() {
    const synopsis = [`usage: ${PROG} [-h]`];
    for (const [f, , , mv] of OPTIONS) {
        const item = `[${f}${mv ? ` ${mv}` : ''}]`;
        const last = synopsis.length - 1;
        if (synopsis[last].length + 1 + item.length <= 79) synopsis[last] += ` ${item}`;
        else synopsis.push(' '.repeat(`usage: ${PROG} `.length) + item);
    }
    const lines = [...synopsis, '', HELP, 'options:',
        '  -h, --help            show this help and exit'];
    for (const [flag, , , metavar, help] of OPTIONS) {
        const head = `  ${flag}${metavar ? ` ${metavar}` : ''}`;
        const wrapped = [];
        for (const word of help.split(' ')) {
            const last = wrapped.length - 1;
            if (last >= 0 && wrapped[last].length + 1 + word.length <= 79 - 24) wrapped[last] += ` ${word}`;
            else wrapped.push(word);
        }
        const indent = ' '.repeat(24);
        if (head.length < 24) lines.push(head.padEnd(24) + wrapped[0], ...wrapped.slice(1).map((l) => indent + l));
        else lines.push(head, ...wrapped.map((l) => indent + l));
    }
    return lines.join('\n') + '\n';
}

// Parses the command line like Python's argparse did for tools/match:
// "--flag value" or "--flag=value", and any unambiguous prefix of a flag.
// Returns the settings, with the derived times in milliseconds.
export function parseArgs(argv, defaults = {}) {
    const args = {
        engine: defaults.engine ?? defaultEngine(),
        opponent: defaults.opponent ?? defaultOpponent(),
        elo: null, option: [], engineOption: [], games: 20, tc: '10+0.1', graceMs: 100, hangS: 10,
        maxMoves: 0, concurrency: 1, pgn: 'match.pgn', event: 'korvane match', verbose: false, selftest: false,
        help: false,
    };
    for (let i = 0; i < argv.length; i++) {
        const a = argv[i];
        if (a === '-h' || a === '--help') {
            args.help = true;
            continue;
        }
        if (!a.startsWith('--') || a === '--') throw new UsageError(`unrecognized arguments: ${argv.slice(i).join(' ')}`);
        const eq = a.indexOf('=');
        const given = eq < 0 ? a : a.slice(0, eq);
        let matches = OPTIONS.filter(([f]) => f === given);
        if (!matches.length) matches = OPTIONS.filter(([f]) => f.startsWith(given));
        if ('--help'.startsWith(given) && given.length > 2 && !matches.length) {
            args.help = true;
            continue;
        }
        if (!matches.length) throw new UsageError(`unrecognized arguments: ${a}`);
        if (matches.length > 1) {
            throw new UsageError(`ambiguous option: ${given} could match ${matches.map(([f]) => f).join(', ')}`);
        }
        const [flag, dest, kind, metavar] = matches[0];
        if (kind === 'flag') {
            if (eq >= 0) throw new UsageError(`argument ${flag}: ignored explicit argument '${a.slice(eq + 1)}'`);
            args[dest] = true;
            continue;
        }
        let value;
        if (eq >= 0) value = a.slice(eq + 1);
        else if (i + 1 < argv.length && !(argv[i + 1].startsWith('--') && argv[i + 1].length > 2)) value = argv[++i];
        else throw new UsageError(`argument ${flag}: expected one argument (${metavar})`);
        if (Array.isArray(kind)) args[dest].push(kind[0](value, flag));
        else args[dest] = kind(value, flag);
    }
    if (args.help || args.selftest) return args;
    if (args.games < 1 || args.concurrency < 1) throw new UsageError('--games and --concurrency need a positive number');
    const [base, inc = '0'] = args.tc.split('+');
    args.baseMs = Math.round(Number(base) * 1000);
    args.incMs = Math.round(Number(inc) * 1000);
    args.tcPgn = `${Number(base)}+${Number(inc)}`;
    args.maxPlies = 2 * args.maxMoves;
    return args;
}

// --------------------------------------------------------------------------
// Self-test: this script's use of chess.js, without engines.

// (FEN, moves in UCI notation, expected SAN of the last one, expected end)
const RULE_CHECKS = [
    [START_FEN, ['f2f3', 'e7e5', 'g2g4', 'd8h4'], 'Qh4#', 'checkmate'],
    ['7k/5Q2/6K1/8/8/8/8/8 b - - 0 1', [], null, 'stalemate'],
    ['8/8/4k3/8/8/2B5/4K3/8 w - - 0 1', [], null, 'insufficient material'],
    ['8/8/4k3/8/8/2B1b3/4K3/8 w - - 0 1', [], null, 'insufficient material'],
    ['8/8/4k3/8/8/2B2b2/4K3/8 w - - 0 1', [], null, null],
    ['4k3/8/8/8/8/8/8/R3K2R w KQ - 99 80', ['e1g1'], 'O-O', 'fifty-move rule'],
    ['4k3/8/8/2pP4/8/8/8/4K3 w - c6 0 2', ['d5c6'], 'dxc6', null],
    ['3k4/1P6/8/8/8/8/8/4K3 w - - 0 1', ['b7b8q'], 'b8=Q+', null],
    ['4k3/8/8/R7/8/8/6K1/R4R2 w - - 0 1', ['a1d1'], 'Rad1', null],
    ['4k3/8/8/R7/8/8/6K1/R4R2 w - - 0 1', ['f1d1'], 'Rfd1', null],
    ['4k3/8/8/R7/8/8/6K1/R4R2 w - - 0 1', ['a1a3'], 'R1a3', null],
    ['4k3/8/8/R7/8/8/6K1/R4R2 w - - 0 1', ['a5a3'], 'R5a3', null],
    ['4k3/8/8/8/8/Q7/6K1/Q1Q5 w - - 0 1', ['a1b2'], 'Qa1b2', null],
    ['4k3/8/8/8/8/8/6K1/R7 w - - 0 1', ['a1e1'], 'Re1+', null],
    ['4k3/8/8/8/8/8/8/N3K1N1 w - - 0 1', [], null, null],
    ['4k3/8/8/8/8/8/8/4K1N1 w - - 0 1', [], null, 'insufficient material'],
];

// Reads PGN text written by pgnText back with chess.js: one entry per game,
// its headers and SAN moves. Throws when chess.js cannot load a game.
export function readPgn(text) {
    const games = text.split(/\n(?=\[Event )/).filter((g) => g.trim());
    return games.map((g) => {
        const chess = new Chess();
        chess.loadPgn(g);
        return { headers: chess.getHeaders(), sans: chess.history(), fen: chess.fen(), chess };
    });
}

export async function selftest(print = console.log) {
    await loadChess();
    let ok = true;
    const check = (good, text) => {
        ok = ok && good;
        print(`${text} ${good ? 'ok' : 'MISMATCH'}`);
    };
    for (const [name, line] of OPENINGS) {
        const game = new Game();
        const legal = line.split(' ').every((text) => {
            const m = game.find(text);
            if (m) game.push(m);
            return m !== null;
        });
        check(legal && game.outcome() === null, `opening ${name}: ${game.sans.join(' ')}`);
    }
    for (const [fen, moves, san, end] of RULE_CHECKS) {
        const game = new Game(fen);
        let lastSan = null;
        for (const text of moves) lastSan = game.push(game.find(text)).san;
        const over = game.outcome();
        const gotEnd = over ? over[1] : null;
        check((san === null || lastSan === san) && gotEnd === end, `rules ${fen} ${moves.join(' ')}: ${lastSan} ${gotEnd}`);
    }
    const rep = new Game();
    for (const text of ['g1f3', 'g8f6', 'f3g1', 'f6g8', 'g1f3', 'g8f6', 'f3g1', 'f6g8']) rep.push(rep.find(text));
    const over = rep.outcome();
    check(over !== null && over[0] === '1/2-1/2' && over[1] === 'threefold repetition', 'rules threefold repetition after 8 knight moves');
    const mated = new Game();
    for (const text of ['f2f3', 'e7e5', 'g2g4', 'd8h4']) mated.push(mated.find(text));
    check(mated.outcome()[0] === '0-1', 'rules checkmate by Black scores 0-1');
    check(new Game().outcome(0) === null, 'rules no end at the start');

    // The PGN writer: a game with book moves, move comments, a "}" in the
    // reason and a forfeit, and a game without moves; chess.js must read them
    // back with the same moves and tags.
    const args = { event: 'korvane selftest', tcPgn: '1+0.01' };
    const res = new Result(1, "King's Indian", 'engine', 'opponent');
    res.whiteName = 'A';
    res.blackName = 'B';
    const game = new Game();
    for (const text of OPENINGS[5][1].split(' ')) game.push(game.find(text));
    res.comments = game.sans.map(() => 'book');
    game.push(game.find('f1e2'));
    res.comments.push('+0.35/7 0.21s');
    res.sans = [...game.sans];
    res.result = '1-0';
    res.loss = ['opponent', 'illegal'];
    res.reason = "B plays illegal move 'e8e9' in {x}";
    const empty = new Result(2, 'Ruy Lopez', 'opponent', 'engine');
    empty.result = '0-1';
    empty.loss = ['opponent', 'crash'];
    empty.reason = 'B ended (exit status 1)';
    let read = [];
    try {
        read = readPgn([pgnText(res, args), pgnText(empty, args)].join('\n'));
    } catch (e) {
        print(`pgn: chess.js cannot read it: ${e.message}`);
    }
    check(read.length === 2 && read[0].sans.join(' ') === res.sans.join(' ') && read[0].headers.Result === '1-0'
        && read[0].headers.Termination === 'rules infraction' && read[0].headers.Event === args.event
        && read[0].headers.PlyCount === String(res.sans.length)
        && read[1].sans.length === 0 && read[1].headers.Termination === 'abandoned', 'pgn written and read back by chess.js');
    print(ok ? 'selftest passed' : 'selftest FAILED');
    return ok ? 0 : 1;
}

// --------------------------------------------------------------------------
// The match.

export async function main(argv = process.argv.slice(2)) {
    let args;
    try {
        args = parseArgs(argv);
    } catch (e) {
        if (!(e instanceof UsageError)) throw e;
        process.stderr.write(`usage: ${PROG} [-h] [options]  (see --help)\n${PROG}: error: ${e.message}\n`);
        return 2;
    }
    if (args.help) {
        process.stdout.write(usage());
        return 0;
    }
    try {
        await loadChess();
    } catch (e) {
        if (e.code !== 'NO_CHESS_JS') throw e;
        console.error(`match: ${e.message}`);
        return 1;
    }
    if (args.selftest) return selftest();

    const opponentOptions = [...args.option];
    if (args.elo !== null) opponentOptions.unshift(['UCI_LimitStrength', 'true'], ['UCI_Elo', String(args.elo)]);
    let commands;
    try {
        commands = { engine: shellSplit(args.engine), opponent: shellSplit(args.opponent) };
        if (!commands.engine.length || !commands.opponent.length) throw new UsageError('an empty engine command');
    } catch (e) {
        process.stderr.write(`${PROG}: error: ${e.message}\n`);
        return 2;
    }
    const options = { engine: args.engineOption, opponent: opponentOptions };
    const pairs = [];
    // Ctrl-C: the summary of the games finished so far (once the match has
    // begun), then exit status 130; the exit handler kills the engines.
    let interrupted = () => {};
    process.on('SIGINT', () => {
        interrupted();
        process.exit(130);
    });

    // Starts a pair of engines; on failure ends what it started.
    async function newPair() {
        const pair = { engine: new Engine(commands.engine, options.engine, 'engine'),
            opponent: new Engine(commands.opponent, options.opponent, 'opponent') };
        pairs.push(pair);
        try {
            for (const eng of Object.values(pair)) await eng.start();
        } catch (e) {
            for (const eng of Object.values(pair)) await eng.stop();
            throw e;
        }
        return pair;
    }

    // Start one pair first, to learn the names and fail early.
    let firstPair;
    try {
        firstPair = await newPair();
    } catch (e) {
        if (!(e instanceof EngineGone || e instanceof NoAnswer)) throw e;
        console.error(`match: cannot start the engines: ${e.message}`);
        return 1;
    }
    let names = { engine: firstPair.engine.name, opponent: firstPair.opponent.name };
    if (args.elo !== null) names.opponent += ` (UCI_Elo ${args.elo})`;
    if (names.engine === names.opponent) names = { engine: `${names.engine} (engine)`, opponent: `${names.opponent} (opponent)` };
    const workers = Math.min(args.concurrency, args.games);
    console.log(`match: ${names.engine} vs ${names.opponent}, ${args.games} games at ${args.tcPgn}, ${workers} at a time, PGN to ${args.pgn}`);

    const results = new Array(args.games).fill(null);
    let next = 0;
    let stopping = false;
    let startFailed = false;

    const writePgn = () => {
        const tmp = `${args.pgn}.tmp`;
        writeFileSync(tmp, results.filter((r) => r).map((r) => pgnText(r, args)).join('\n'));
        renameSync(tmp, args.pgn);
    };

    interrupted = () => {
        stopping = true;
        console.log('\nmatch: interrupted; the results so far:');
        console.log(summary(results, names, args.games));
    };

    async function worker(pair) {
        while (!stopping && next < args.games) {
            const i = next++;
            const opening = OPENINGS[Math.floor(i / 2) % OPENINGS.length];
            const white = i % 2 === 0 ? 'engine' : 'opponent';
            try {
                for (const eng of Object.values(pair)) {
                    if (!eng.alive()) {
                        await eng.stop();
                        await eng.start();
                    }
                }
            } catch (e) {
                if (!(e instanceof EngineGone || e instanceof NoAnswer)) throw e;
                console.error(`match: cannot restart an engine: ${e.message}; game ${i + 1} not played`);
                stopping = startFailed = true;
                return;
            }
            const res = await playGame(i + 1, opening, pair, white, args);
            for (const label of ['engine', 'opponent']) {
                if (res.white === label) res.whiteName = names[label];
                else res.blackName = names[label];
            }
            if (res.loss) {
                const tail = pair[res.loss[0]].stderrTail;
                if (tail.length) res.reason += ` (stderr: ${tail.slice(-3).join(' | ')})`;
                if (res.loss[1] === 'crash') await pair[res.loss[0]].stop();
            }
            results[i] = res;
            const finished = results.filter((r) => r).length;
            console.log(`game ${i + 1} (${finished}/${args.games}): ${res.whiteName} - ${res.blackName} ${res.result} (${res.reason}), `
                + `${Math.floor((res.plies + 1) / 2)} moves, ${res.opening}`);
            writePgn();
        }
    }

    const tasks = [];
    try {
        for (let k = 0; k < workers && !stopping; k++) {
            const pair = k === 0 ? firstPair : await newPair();
            tasks.push(worker(pair));
        }
    } catch (e) {
        if (!(e instanceof EngineGone || e instanceof NoAnswer)) throw e;
        console.error(`match: cannot start the engines: ${e.message}`);
        stopping = startFailed = true;
    }
    await Promise.all(tasks);
    for (const pair of pairs) for (const eng of Object.values(pair)) await eng.stop();
    console.log(summary(results, names, args.games));
    return startFailed ? 1 : 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
    main().then((code) => process.exit(code), (e) => {
        console.error(`match: ${e.stack ?? e}`);
        process.exit(1);
    });
}
