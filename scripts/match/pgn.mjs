// SPDX-License-Identifier: GPL-3.0-or-later
//
// The match runner's PGN (scripts/match.mjs): a finished game as PGN text,
// and PGN text read back with chess.js.

import { Chess } from './game.mjs';

const TERMINATION = { time: 'time forfeit', illegal: 'rules infraction', crash: 'abandoned' };

export function pgnText(res, args) {
    const headers = [
        ['Event', args.event], ['Site', '?'], ['Date', res.date], ['Round', String(res.number)],
        ['White', res.whiteName], ['Black', res.blackName], ['Result', res.result],
        ['TimeControl', args.tcPgn], ['Opening', res.opening],
        ['Termination', res.loss ? TERMINATION[res.loss[1]] : 'normal'],
        ['PlyCount', String(res.sans.length)],
    ];
    // A game from a position of its own (--fen) says where it starts.
    if (res.fen) headers.push(['SetUp', '1'], ['FEN', res.fen]);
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
    const fenFields = res.fen ? res.fen.split(/\s+/) : [];
    const blackFirst = fenFields[1] === 'b' ? 1 : 0;
    const firstMove = Number(fenFields[5]) || 1;
    res.sans.forEach((san, i) => {
        const ply = i + blackFirst;
        if (ply % 2 === 0) tokens.push(`${firstMove + ply / 2}.`);
        else if (i === 0) tokens.push(`${firstMove}...`);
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
