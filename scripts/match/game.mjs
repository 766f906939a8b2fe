// SPDX-License-Identifier: GPL-3.0-or-later
//
// The match runner's games (scripts/match.mjs): the opening lines, a game
// on chess.js with its end by the rules, and one game between two engines
// under a Fischer clock with the forfeits (time, illegal move, crash).

import { performance } from 'node:perf_hooks';

import { EngineGone, NoAnswer, searchSummary } from './engine.mjs';

export const START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';

// Korvane keeps at most this many moves after the position it is given.
const ENGINE_MAX_MOVES = 398;

// chess.js, loaded on first use so that --help and argument errors work
// without the npm packages.
export let Chess = null;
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
        this.fen = null; // the starting position when not the standard one
        this.plies = 0;
        this.date = today();
    }
}

// Plays one game. engines maps "engine"/"opponent" to running Engines.
export async function playGame(number, opening, engines, whiteLabel, args) {
    const blackLabel = whiteLabel === 'engine' ? 'opponent' : 'engine';
    // An opening line from the start position, or (--fen) a position of
    // its own with no line.
    const [name, line, fen = START_FEN] = opening;
    const res = new Result(number, name, whiteLabel, blackLabel);
    res.whiteName = engines[whiteLabel].name;
    res.blackName = engines[blackLabel].name;
    const game = new Game(fen);
    if (fen !== START_FEN) res.fen = fen;
    for (const text of line.split(' ').filter((t) => t)) {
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
        // A fixed time per move: each move starts with a full "clock" of
        // that time and gets no increment.
        if (args.movetimeMs) clock[side] = args.movetimeMs;
        const before = clock[side];
        let go = `go wtime ${Math.max(0, Math.trunc(clock.w))} btime ${Math.max(0, Math.trunc(clock.b))}`;
        if (args.incMs) go += ` winc ${args.incMs} binc ${args.incMs}`; // left out for sudden death, as front ends do
        if (args.movetimeMs) go = `go movetime ${args.movetimeMs}`;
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
        if (!args.movetimeMs) clock[side] += args.incMs;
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
