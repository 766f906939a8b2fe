// SPDX-License-Identifier: GPL-3.0-or-later
//
// The games of the review's quality measure (scripts/review_quality.mjs
// --make-fixture): Debian's stockfish plays itself at limited strength from
// varied openings, a few famous games join them, and stockfish at a fixed
// depth judges every position. The fixture keeps the judge's score of every
// position and its best move beside each move, so a measure needs no judge.
//
// In the PGN every move carries a comment {judge <score> best <uci>}: the
// judge's score of the position after the move for the side to move there
// ("cp 35", "mate -3", "none" when the game is over there: then the
// judgement module's own score of a finished position applies) and its best
// move in the position before the move. The start position's score is the
// tag JudgeStart. The judge's mark of the move follows as a NAG.

import { Chess } from 'chess.js';

import { Engine } from './match/engine.mjs';
import { OPENINGS } from './match/game.mjs';
import { MATE, judgeMove, mateScore } from '../web/src/judge.js';

// Famous games, in SAN.
export const FAMOUS_GAMES = [
  {
    tags: { Event: 'Paris opera', Site: 'Paris', Date: '1858.??.??', White: 'Morphy, Paul', Black: 'Duke Karl / Count Isouard', Result: '1-0' },
    moves: 'e4 e5 Nf3 d6 d4 Bg4 dxe5 Bxf3 Qxf3 dxe5 Bc4 Nf6 Qb3 Qe7 Nc3 c6 Bg5 b5 Nxb5 cxb5 Bxb5+ Nbd7 O-O-O Rd8 '
      + 'Rxd7 Rxd7 Rd1 Qe6 Bxd7+ Nxd7 Qb8+ Nxb8 Rd8#',
  },
  {
    tags: { Event: 'London casual game', Site: 'London', Date: '1851.06.21', White: 'Anderssen, Adolf', Black: 'Kieseritzky, Lionel', Result: '1-0' },
    moves: 'e4 e5 f4 exf4 Bc4 Qh4+ Kf1 b5 Bxb5 Nf6 Nf3 Qh6 d3 Nh5 Nh4 Qg5 Nf5 c6 g4 Nf6 Rg1 cxb5 h4 Qg6 h5 Qg5 Qf3 Ng8 '
      + 'Bxf4 Qf6 Nc3 Bc5 Nd5 Qxb2 Bd6 Bxg1 e5 Qxa1+ Ke2 Na6 Nxg7+ Kd8 Qf6+ Nxf6 Be7#',
  },
  {
    tags: { Event: 'Berlin casual game', Site: 'Berlin', Date: '1852.??.??', White: 'Anderssen, Adolf', Black: 'Dufresne, Jean', Result: '1-0' },
    moves: 'e4 e5 Nf3 Nc6 Bc4 Bc5 b4 Bxb4 c3 Ba5 d4 exd4 O-O d3 Qb3 Qf6 e5 Qg6 Re1 Nge7 Ba3 b5 Qxb5 Rb8 Qa4 Bb6 Nbd2 Bb7 '
      + 'Ne4 Qf5 Bxd3 Qh5 Nf6+ gxf6 exf6 Rg8 Rad1 Qxf3 Rxe7+ Nxe7 Qxd7+ Kxd7 Bf5+ Ke8 Bd7+ Kf8 Bxe7#',
  },
];

const MAX_PLIES = 120;

// The score of a UCI "info" line in the judgement's scale, or null.
export function uciScore(line) {
  const found = /\bscore (cp|mate) (-?\d+)/.exec(line);
  if (!found || /\b(lower|upper)bound\b/.test(line)) return null;
  const value = Number(found[2]);
  if (found[1] === 'cp') return value;
  return value === 0 ? -MATE : mateScore(value);
}

export const scoreText = (score) => {
  if (score === null) return 'none';
  if (Math.abs(score) > MATE - 1000) return `mate ${score > 0 ? MATE - score : -(MATE + score)}`;
  return `cp ${score}`;
};

export function parseScoreText(text) {
  const found = /^(cp|mate) (-?\d+)$/.exec(text);
  if (!found) return null;
  const value = Number(found[2]);
  if (found[1] === 'cp') return value;
  return value === 0 ? -MATE : mateScore(value);
}

// One game of stockfish against itself at limited strength.
async function selfPlay(engine, index) {
  const [name, line] = OPENINGS[index % OPENINGS.length];
  const openingPlies = 2 + (index % 5);
  const elo = { w: 1350 + ((index * 173) % 651), b: 1350 + ((index * 311 + 200) % 651) };
  const chess = new Chess();
  for (const uci of line.split(' ').slice(0, openingPlies)) chess.move({ from: uci.slice(0, 2), to: uci.slice(2, 4) });
  engine.send('ucinewgame');
  while (!chess.isGameOver() && chess.history().length < MAX_PLIES) {
    const side = chess.turn();
    engine.send(`setoption name UCI_Elo value ${elo[side]}`);
    engine.send(`position fen ${chess.fen()}`);
    engine.send('go movetime 40');
    const lines = await engine.waitFor((l) => l.startsWith('bestmove'), 30);
    const uci = lines.at(-1).split(/\s+/)[1];
    chess.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] });
  }
  const over = chess.isGameOver();
  let result = '*';
  if (chess.isCheckmate()) result = chess.turn() === 'w' ? '0-1' : '1-0';
  else if (over) result = '1/2-1/2';
  return {
    tags: {
      Event: `Stockfish self-play, ${name}`, Site: 'Korvane review fixture', Date: '2027.01.01', Round: String(index + 1),
      White: `Stockfish 15.1 Elo ${elo.w}`, Black: `Stockfish 15.1 Elo ${elo.b}`, Result: result,
    },
    moves: chess.history().join(' '),
  };
}

// The judge's score and best move of every position of a game (null where
// the game is over).
async function judgeGame(engine, game, depth) {
  const chess = new Chess();
  const fens = [chess.fen()];
  for (const san of game.moves.split(' ')) {
    chess.move(san);
    fens.push(chess.fen());
  }
  const judged = [];
  for (const fen of fens) {
    if (new Chess(fen).isGameOver()) {
      judged.push({ score: null, best: null });
      continue;
    }
    engine.send('ucinewgame');
    engine.send(`position fen ${fen}`);
    engine.send(`go depth ${depth}`);
    const lines = await engine.waitFor((l) => l.startsWith('bestmove'), 600);
    let score = null;
    for (const l of lines) if (l.startsWith('info') && / pv /.test(l) && !/multipv [2-9]/.test(l)) score = uciScore(l) ?? score;
    judged.push({ score, best: lines.at(-1).split(/\s+/)[1] });
  }
  return judged;
}

// The judge's score of a finished position, for the side to move: mated or drawn.
export const finishedScore = (fen) => (new Chess(fen).isCheckmate() ? -MATE : 0);

export function fixtureGameText(game, judged) {
  const chess = new Chess();
  const tags = { ...game.tags, JudgeStart: scoreText(judged[0].score) };
  const words = [];
  const sans = game.moves.split(' ');
  sans.forEach((san, index) => {
    const before = chess.fen();
    const move = chess.move(san);
    const after = chess.fen();
    if (move.color === 'w') words.push(`${chess.moveNumber()}.`);
    else if (index === 0 || words.at(-1).startsWith('{') || words.at(-1).startsWith('$')) words.push(`${chess.moveNumber() - 1}...`);
    words.push(move.san);
    const scoreBefore = judged[index].score ?? finishedScore(before);
    const scoreAfter = judged[index + 1].score ?? finishedScore(after);
    const only = new Chess(before).moves().length === 1;
    const mark = judgeMove({ before: scoreBefore, after: scoreAfter, best: judged[index].best, played: move.lan, onlyMove: only });
    if (mark) words.push(`$${mark.nag}`);
    words.push(`{judge ${scoreText(judged[index + 1].score)} best ${judged[index].best ?? 'none'}}`);
  });
  words.push(game.tags.Result);
  const lines = [];
  let line = '';
  for (const word of words) {
    if (line && line.length + 1 + word.length > 100) {
      lines.push(line);
      line = word;
    } else line = line ? `${line} ${word}` : word;
  }
  lines.push(line);
  return `${Object.entries(tags).map(([k, v]) => `[${k} "${v}"]`).join('\n')}\n\n${lines.join('\n')}\n`;
}

// Plays `count` self-play games and judges them with the famous games, `jobs`
// stockfish processes at a time; returns the fixture's text.
export async function makeFixture({ stockfish, count, depth, jobs, log }) {
  const engines = [];
  for (let i = 0; i < jobs; i += 1) {
    const engine = new Engine([stockfish], [['Threads', '1'], ['Hash', '64']], `judge ${i}`);
    await engine.start();
    engines.push(engine);
  }
  const games = [...FAMOUS_GAMES];
  const played = new Array(count);
  let next = 0;
  await Promise.all(engines.map(async (engine) => {
    engine.send('setoption name UCI_LimitStrength value true');
    while (next < count) {
      const index = next++;
      played[index] = await selfPlay(engine, index);
      log(`played game ${index + 1}: ${played[index].moves.split(' ').length} plies, ${played[index].tags.Result}`);
    }
    engine.send('setoption name UCI_LimitStrength value false');
    await engine.ready();
  }));
  games.push(...played);
  const texts = new Array(games.length);
  next = 0;
  await Promise.all(engines.map(async (engine) => {
    while (next < games.length) {
      const index = next++;
      texts[index] = fixtureGameText(games[index], await judgeGame(engine, games[index], depth));
      log(`judged game ${index + 1} of ${games.length}`);
    }
  }));
  await Promise.all(engines.map((engine) => engine.stop()));
  return texts.join('\n');
}
