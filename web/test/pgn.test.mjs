// Games in PGN under node: the review's marks and the player's own notes
// written and read back, the tags, comments and variations of an imported
// game kept through an export.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Chess } from 'chess.js';

import { movesPgn, movetext, readPgnNotes, readTags, tagText } from '../src/pgn.js';

describe('the review\'s marks in PGN', () => {
  const marks = new Map([
    [3, { symbol: '??', nag: 4, best: 'Nf3' }],
    [4, { symbol: '?!', nag: 6, best: 'Nf6' }],
    [6, { symbol: '?', nag: 2, best: null }],
  ]);
  const sans = ['e4', 'e5', 'Qh5', 'Nc6', 'Bc4', 'g6'];

  test('are written as NAGs with their name and the best move in a comment, and numbered again after one', () => {
    assert.equal(movetext(sans, marks),
      '1. e4 e5 2. Qh5 $4 {Blunder; best Nf3} 2... Nc6 $6 {Inaccuracy; best Nf6} 3. Bc4\ng6 $2 {Mistake} *');
  });

  test('a game that starts with Black to move is numbered from its FEN', () => {
    assert.equal(movetext(['Kd7', 'Kf2'], new Map(), new Map(), { firstNumber: 40, blackFirst: true, result: '1/2-1/2' }),
      '40... Kd7 41. Kf2 1/2-1/2');
  });

  test('long games wrap at 80 columns and read back the same', () => {
    const game = new Chess();
    const moves = [];
    for (let i = 0; i < 60 && !game.isGameOver(); i += 1) moves.push(game.move(game.moves()[i % game.moves().length]).san);
    const text = movetext(moves, marks);
    assert.ok(text.split('\n').every((line) => line.length <= 80));
    const back = new Chess();
    back.loadPgn(text);
    assert.deepEqual(back.history(), moves);
  });

  test('read back from the NAG and its comment, in the main line only; anything else is the player\'s', () => {
    const text = `[Event "x"]\n[Result "*"]\n\n${movetext(sans, marks)}`;
    const read = readPgnNotes(text);
    assert.deepEqual([...read.marks], [...marks]);
    assert.deepEqual([...read.notes], []);
    const other = readPgnNotes('1. e4 e5?! (1... c5 $4 {Blunder; best e5}) 2. Qh5 {Blunder; best Nc3} Nc6 $2 ; Mistake; best Ke7\n3. Bc4 $1 *');
    assert.deepEqual([...other.marks], [[4, { symbol: '?', nag: 2, best: 'Ke7' }]]);
    assert.deepEqual(other.notes.get(2), { glyph: '?!', nags: [], comments: [], variations: ['(1... c5 $4 {Blunder; best e5})'] });
    assert.deepEqual(other.notes.get(3).comments, ['Blunder; best Nc3'], 'a comment with no NAG before it is the player\'s');
    assert.deepEqual(other.notes.get(5).nags, [1]);
  });
});

describe('an imported game kept whole', () => {
  // The player's own file: the seven tags and more, a comment before the
  // first move, the player's marks as suffixes and as NAGs, comments, nested
  // variations, a note with a brace on its own line.
  const PGN = `[Event "Casual game, Paris Opera"]
[Site "Paris FRA"]
[Date "1858.??.??"]
[Round "?"]
[White "Morphy, Paul"]
[Black "Duke Karl / Count Isouard"]
[Result "1-0"]
[WhiteElo "2690"]
[ECO "C41"]
[Annotator "A \\"quoted\\" reader"]

{The Opera game} 1. e4 e5 2. Nf3 d6 3. d4 Bg4?! {a dubious pin} 4. dxe5 Bxf3 (4... dxe5 5. Qxd8+ Kxd8
6. Nxe5 (6. Bc4 Be6) Be6) 5. Qxf3 dxe5 6. Bc4 Nf6 7. Qb3! $14 Qe7 8. Nc3 c6 9. Bg5 b5?
10. Nxb5!! cxb5 11. Bxb5+ Nbd7 12. O-O-O Rd8 13. Rxd7 Rxd7 14. Rd1 Qe6 15. Bxd7+ Nxd7
16. Qb8+!! Nxb8 17. Rd8# 1-0`;

  test('a game from a set-up position is read from its FEN tag', () => {
    const text = '[Event "Study"]\n[SetUp "1"]\n[FEN "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"]\n\n1. Ra8# 1-0';
    const game = new Chess();
    game.loadPgn(movesPgn(text));
    assert.deepEqual(game.history(), ['Ra8#']);
  });

  test('its tags, comments, marks and variations come back from an export', () => {
    const tags = readTags(PGN);
    const game = new Chess();
    game.loadPgn(movesPgn(PGN, tags));
    assert.equal(tags.get('White'), 'Morphy, Paul');
    assert.equal(tags.get('Annotator'), 'A "quoted" reader');
    const { notes, marks } = readPgnNotes(PGN);
    assert.deepEqual([...marks], []);
    assert.equal(notes.get(6).glyph, '?!');
    assert.deepEqual(notes.get(6).comments, ['a dubious pin']);
    assert.equal(notes.get(8).variations.length, 1);
    assert.deepEqual(notes.get(13), { glyph: '!', nags: [14], comments: [], variations: [] });
    assert.equal(notes.get(19).glyph, '!!');
    assert.deepEqual(notes.get(0).comments, ['The Opera game']);

    // The review adds its own mark beside the player's on 9...b5?.
    const reviewed = new Map([[18, { symbol: '??', nag: 4, best: 'Qe6' }]]);
    const exported = `${tagText(tags)}\n\n${movetext(game.history(), reviewed, notes, { result: tags.get('Result') })}`;
    assert.match(exported, /^\[Event "Casual game, Paris Opera"\]\n\[Site "Paris FRA"\]/);
    assert.match(exported, /\[Annotator "A \\"quoted\\" reader"\]/);
    assert.match(exported, /9\. Bg5 b5\? \$4 \{Blunder; best Qe6\} 10\. Nxb5!!/);
    assert.match(exported, /\(4\.\.\. dxe5 5\. Qxd8\+ Kxd8 6\. Nxe5 \(6\. Bc4 Be6\) Be6\) 5\. Qxf3/);
    assert.ok(exported.split('\n').every((line) => line.length <= 80));

    const back = new Chess();
    back.loadPgn(movesPgn(exported));
    assert.deepEqual(back.history(), game.history());
    assert.deepEqual([...readTags(exported)], [...tags]);
    const again = readPgnNotes(exported);
    assert.deepEqual([...again.notes], [...notes]);
    assert.deepEqual([...again.marks], [...reviewed]);
  });
});
