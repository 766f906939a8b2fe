#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Plays a match between korvane and another UCI engine, with chess.js keeping
// the rules (scripts/match.mjs --help, doc/match.md). This file is the
// command line and the match itself: engine pairs, the games handed out to
// them, the PGN file and the summary. Its pieces live in scripts/match/:
//   args.mjs      the help text, the options and their parsing
//   engine.mjs    a UCI engine process and its answers
//   game.mjs      the openings, a game on chess.js, one game between engines
//   pgn.mjs       PGN text written and read back
//   stats.mjs     the Elo estimate and the summary
//   selftest.mjs  --selftest: this runner's use of chess.js
// The module exports those pieces again for scripts/match.test.mjs; run as
// a program it plays the match.

import { renameSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { PROG, UsageError, parseArgs, shellSplit, usage } from './match/args.mjs';
import { Engine, EngineGone, NoAnswer } from './match/engine.mjs';
import { OPENINGS, loadChess, playGame } from './match/game.mjs';
import { pgnText } from './match/pgn.mjs';
import { selftest } from './match/selftest.mjs';
import { summary } from './match/stats.mjs';

export { UsageError, parseArgs, shellSplit, usage } from './match/args.mjs';
export { Engine, EngineGone, NoAnswer, searchSummary } from './match/engine.mjs';
export { Game, OPENINGS, Result, START_FEN, loadChess, playGame } from './match/game.mjs';
export { pgnText, readPgn } from './match/pgn.mjs';
export { selftest } from './match/selftest.mjs';
export { eloEstimate, eloFromScore, summary, tally } from './match/stats.mjs';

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
            let opening = OPENINGS[Math.floor(i / 2) % OPENINGS.length];
            let white = i % 2 === 0 ? 'engine' : 'opponent';
            if (args.fen.length) {
                // A position of its own: the engine under test plays its side to move.
                const fen = args.fen[i % args.fen.length];
                opening = [`FEN ${fen}`, '', fen];
                white = fen.split(/\s+/)[1] === 'b' ? 'opponent' : 'engine';
            }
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
