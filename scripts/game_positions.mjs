#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Prints positions of the games of a PGN file as FEN lines, one every STEP
// plies of each game (from ply STEP on), with chess.js reading the moves
// (npm ci in scripts/ installs it). It made the search benchmark's set of
// positions from real games (bench/data/game_positions.txt):
//
//   scripts/game_positions.mjs web/test/data/review-games.pgn 5 > bench/data/game_positions.txt

import { readFileSync } from 'node:fs';

import { Chess } from 'chess.js';

const [file, stepText = '5'] = process.argv.slice(2);
if (!file || !/^[1-9][0-9]*$/.test(stepText)) {
    process.stderr.write('usage: game_positions.mjs FILE.pgn [STEP]\n');
    process.exit(2);
}
const step = Number(stepText);
// Games are separated by the blank line before an [Event tag.
const games = readFileSync(file, 'utf8').split(/\n(?=\[Event )/);
const lines = [];
for (const text of games) {
    if (!text.trim()) continue;
    const chess = new Chess();
    chess.loadPgn(text);
    const event = /\[Event "([^"]*)"\]/.exec(text)?.[1] ?? '?';
    const history = chess.history({ verbose: true });
    for (let ply = step; ply <= history.length; ply += step) lines.push(`${history[ply - 1].after} ; ${event}, ply ${ply}`);
}
process.stdout.write(
    `# Positions of real games, one every ${step} plies: ${lines.length} FENs, each with its game and ply.\n` +
        `# Made by scripts/game_positions.mjs from the games of ${file}.\n` +
        lines.join('\n') +
        '\n',
);
