// SPDX-License-Identifier: GPL-3.0-or-later
//
// The match runner's statistics (scripts/match.mjs): the Elo difference
// with its error margin, and the summary of a match.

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
