// SPDX-License-Identifier: GPL-3.0-or-later
//
// The match runner's command line (scripts/match.mjs): its help text, the
// options and their parsing, and the splitting of an engine command.

import { accessSync, constants as fsConstants, existsSync } from 'node:fs';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { OPENINGS } from './game.mjs';

const REPO = dirname(dirname(dirname(fileURLToPath(import.meta.url))));
export const PROG = 'scripts/match.mjs';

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
    ['--movetime', 'movetimeMs', integer, 'MS', 'a fixed time per move instead of a clock: every move is asked with "go movetime MS" and loses on time past MS plus the grace'],
    ['--fen', 'fen', [(v) => v.trim()], 'FEN', 'a starting position instead of the openings (repeatable): game i starts from position i (they repeat), and the engine under test plays the side to move in every game'],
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
        elo: null, option: [], engineOption: [], games: 20, tc: '10+0.1', movetimeMs: 0, fen: [], graceMs: 100, hangS: 10,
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
    if (args.movetimeMs < 0) throw new UsageError('--movetime needs a positive number');
    if (args.movetimeMs > 0) args.tcPgn = `${args.movetimeMs / 1000}/move`;
    args.maxPlies = 2 * args.maxMoves;
    return args;
}
