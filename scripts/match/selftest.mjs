// SPDX-License-Identifier: GPL-3.0-or-later
//
// The match runner's self-test (scripts/match.mjs --selftest): its use of
// chess.js, without engines.

import { Game, OPENINGS, Result, START_FEN, loadChess } from './game.mjs';
import { pgnText, readPgn } from './pgn.mjs';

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
