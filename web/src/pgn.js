// The game as PGN text: its tags, the player's own notes (the suffix marks
// "!", "?!", "??" and the rest, other NAGs, comments and variations) and the
// review's marks, read from an imported game and written again on export.
// No DOM here, so that it runs under node as well.
//
// The review's marks are written as a NAG with a comment that names them,
// "$4 {Blunder; best Nf3}", and only that pair reads back as the review's:
// a suffix, a NAG on its own or any other comment is the player's and comes
// back as it was. Variations are kept as their text and written again after
// the move they stand beside (chess.js reads the main line only).

import { MARKS, markByNag, markBySymbol } from './review.js';

// The seven tags every game has, in their usual order.
export const ROSTER = ['Event', 'Site', 'Date', 'Round', 'White', 'Black', 'Result'];

const RESULT = /^(1-0|0-1|1\/2-1\/2|\*)$/;

// The tag pairs of a PGN, in order: Map name → value ('\"' and '\\' read back).
export function readTags(text) {
  const tags = new Map();
  for (const found of String(text).matchAll(/^\s*\[([A-Za-z0-9_]+)\s+"((?:[^"\\]|\\.)*)"\s*\]\s*$/gm)) {
    tags.set(found[1], found[2].replace(/\\(["\\])/g, '$1'));
  }
  return tags;
}

// The tag section: the seven tags first, then the rest in their order.
export function tagText(tags) {
  const names = [...ROSTER.filter((name) => tags.has(name)), ...[...tags.keys()].filter((name) => !ROSTER.includes(name))];
  return names.map((name) => `[${name} "${String(tags.get(name)).replace(/[\\"]/g, '\\$&')}"]`).join('\n');
}

// The PGN that chess.js is given to read the moves: the movetext with only the
// starting position's tags (its reader takes no escaped quote in a tag).
export function movesPgn(text, tags = readTags(text)) {
  const body = String(text).replace(/^\s*\[[^\]\n]*\]\s*$/gm, '').trim();
  const fen = tags.get('FEN');
  return fen ? `[SetUp "1"]\n[FEN "${fen.replace(/"/g, '')}"]\n\n${body}` : body;
}

const emptyNote = () => ({ glyph: null, nags: [], comments: [], variations: [] });

// The review's comment: "Blunder; best Nf3", or "Blunder" without a best move.
export function markComment(mark) {
  const name = markBySymbol(mark.symbol)?.name ?? '';
  return mark.best ? `${name}; best ${mark.best}` : name;
}

const REVIEW_COMMENT = new RegExp(`^(${MARKS.map((mark) => mark.name).join('|')})(?:; best (\\S+))?$`);

// The main line's notes and the review's marks of a PGN: { notes, marks },
// both Maps by ply (the number of half-moves made; the notes of ply 0 stand
// before the first move). notes: { glyph, nags, comments, variations };
// marks: { symbol, nag, best }.
export function readPgnNotes(text) {
  const notes = new Map();
  const marks = new Map();
  const body = String(text).replace(/^\s*\[[^\]\n]*\]\s*$/gm, '');
  const note = (ply) => {
    if (!notes.has(ply)) notes.set(ply, emptyNote());
    return notes.get(ply);
  };
  let ply = 0;
  let depth = 0;
  let variationStart = 0;
  // A NAG of the review's kind waits for the comment that would make it the review's.
  let pendingNag = null;
  const settleNag = () => {
    if (pendingNag !== null) note(ply).nags.push(pendingNag);
    pendingNag = null;
  };
  for (const found of body.matchAll(/\{[^}]*\}|;[^\n]*|\(|\)|\$\d+|[^\s(){};$]+/g)) {
    const token = found[0];
    if (token === '(') {
      if (depth === 0) {
        settleNag();
        variationStart = found.index;
      }
      depth += 1;
      continue;
    }
    if (token === ')') {
      if (depth === 0) continue;
      depth -= 1;
      if (depth === 0) note(ply).variations.push(body.slice(variationStart, found.index + 1).replace(/\s+/g, ' '));
      continue;
    }
    if (depth > 0) continue;
    if (token.startsWith('{') || token.startsWith(';')) {
      const comment = (token.startsWith('{') ? token.slice(1, -1) : token.slice(1)).replace(/\s+/g, ' ').trim();
      const review = REVIEW_COMMENT.exec(comment);
      const mark = review && markByNag(pendingNag);
      if (mark && mark.name === review[1]) {
        marks.set(ply, { symbol: mark.symbol, nag: mark.nag, best: review[2] ?? null });
        pendingNag = null;
      } else {
        settleNag();
        if (comment) note(ply).comments.push(comment);
      }
      continue;
    }
    if (token.startsWith('$')) {
      settleNag();
      const nag = Number(token.slice(1));
      if (ply > 0 && markByNag(nag) && !marks.has(ply)) pendingNag = nag;
      else note(ply).nags.push(nag);
      continue;
    }
    if (/^\d+\.*$/.test(token) || RESULT.test(token)) continue;
    const move = /^\d*\.*([^!?]+)([!?]{1,2})?$/.exec(token);
    if (!move) continue;
    settleNag();
    ply += 1;
    if (move[2]) note(ply).glyph = move[2];
  }
  settleNag();
  return { notes, marks };
}

// The game's movetext with the player's notes and the review's marks: "1. e4!
// e5 2. Qh5 $4 {Blunder; best Nf3} 2... Nc6 …", wrapped at 80 columns, ending
// with the result. `sans`: the moves in SAN; `firstNumber`, `blackFirst`:
// where the game's numbering starts.
export function movetext(sans, marks, notes = new Map(), { firstNumber = 1, blackFirst = false, result = '*' } = {}) {
  const words = [];
  const commentWords = (text) => `{${text}}`.split(' ');
  const notesOf = (ply) => {
    const note = notes.get(ply);
    const mark = marks.get(ply);
    const parts = [];
    for (const nag of note?.nags ?? []) parts.push(`$${nag}`);
    if (mark) parts.push(`$${mark.nag}`, ...commentWords(markComment(mark)));
    for (const comment of note?.comments ?? []) parts.push(...commentWords(comment));
    for (const variation of note?.variations ?? []) parts.push(...variation.split(' '));
    return { parts, interrupts: parts.some((part) => part.startsWith('{') || part.startsWith('(')) };
  };
  words.push(...notesOf(0).parts);
  let number = firstNumber;
  let black = blackFirst;
  let interrupted = true;
  sans.forEach((san, index) => {
    const ply = index + 1;
    // A move's number stays on the line of its move.
    const text = `${san}${notes.get(ply)?.glyph ?? ''}`;
    if (!black) words.push(`${number}. ${text}`);
    else words.push(interrupted ? `${number}... ${text}` : text);
    const { parts, interrupts } = notesOf(ply);
    words.push(...parts);
    // After a comment or a variation the numbering is written again for Black's move.
    interrupted = interrupts;
    if (black) number += 1;
    black = !black;
  });
  words.push(result);
  const lines = [];
  let line = '';
  for (const word of words.filter(Boolean)) {
    if (line && line.length + 1 + word.length > 80) {
      lines.push(line);
      line = word;
    } else {
      line = line ? `${line} ${word}` : word;
    }
  }
  if (line) lines.push(line);
  return lines.join('\n');
}

// The review's summary as tags of the exported game: per side its accuracy
// (whole per cent), average centipawn loss and the count of each mark, as
// [WhiteAccuracy "86"], [WhiteACPL "35"], [WhiteInaccuracies "2"],
// [WhiteMistakes "1"], [WhiteBlunders "0"] and the same for Black.
// `summary`: { w, b } as judge.js's reviewSummary gives it.
const SUMMARY_FIELDS = [['Accuracy', 'accuracy'], ['ACPL', 'acpl'], ['Inaccuracies', '?!'], ['Mistakes', '?'], ['Blunders', '??']];
export const SUMMARY_TAGS = ['White', 'Black'].flatMap((side) => SUMMARY_FIELDS.map(([name]) => `${side}${name}`));

export function summaryTags(summary) {
  const tags = new Map();
  for (const [side, colour] of [['w', 'White'], ['b', 'Black']]) {
    for (const [name, field] of SUMMARY_FIELDS) {
      const value = summary?.[side]?.[field];
      if (Number.isFinite(value)) tags.set(`${colour}${name}`, String(value));
    }
  }
  return tags;
}
