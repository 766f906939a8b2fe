// Board primitives (sides, piece kinds, pieces, squares, the state byte) and
// the constant tables they read: piece-square scores and hash keys.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "chess/game.hpp"
#include "chess/tables.hpp"
#include "chess/types.hpp"

using namespace korvane;

namespace {

// W and B keep the expectation rows short. Being constexpr, they can also build pieces in constant
// expressions.
constexpr Piece W(PieceType t) { return Piece{t, Player::White}; }
constexpr Piece B(PieceType t) { return Piece{t, Player::Black}; }

// The order is part of the tests: entry i must have enumerator value i, from Queen = 0 to King =
// 5. The expected values and score tables below are laid out in the same order.
constexpr PieceType ALL_TYPES[6] = {PieceType::Queen,  PieceType::Rook, PieceType::Bishop,
                                    PieceType::Knight, PieceType::Pawn, PieceType::King};

}  // namespace

// White is +1 and Black -1, so a side can multiply a score directly. A value of -1 can't index an
// array, so side_index maps the sides to 0 and 1 instead.
TEST(Player, ValuesAreTheScoreSign) {
    EXPECT_EQ(static_cast<int>(Player::White), 1);
    EXPECT_EQ(static_cast<int>(Player::Black), -1);
    EXPECT_EQ(the_other(Player::White), Player::Black);
    EXPECT_EQ(the_other(Player::Black), Player::White);
    EXPECT_EQ(side_index(Player::White), 0);
    EXPECT_EQ(side_index(Player::Black), 1);
}

TEST(PieceType, ValuesAndMaterial) {
    // Listed in PieceType order. The king's 100 exceeds the other starting material of one side: 9
    // + 2*5 + 2*3 + 2*3 + 8*1 = 39.
    const int expected_material[6] = {9, 5, 3, 3, 1, 100};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(static_cast<int>(ALL_TYPES[i]), i);
        EXPECT_EQ(material_value(ALL_TYPES[i]), expected_material[i]) << i;
        EXPECT_EQ(W(ALL_TYPES[i]).material_value(), expected_material[i]) << i;
        // Material carries no sign: a Black queen is worth 9, not -9.
        EXPECT_EQ(B(ALL_TYPES[i]).material_value(), expected_material[i]) << i;
    }
}

// The index is the kind's value, plus 6 for Black, so a Black knight is 3 + 6 = 9. Case tells the
// sides apart in the ASCII letter only; the PGN letter is a capital for both sides and empty for a
// pawn.
TEST(Piece, IndexLettersGlyphsAndPgnLetters) {
    struct Case {
        Piece piece;
        int index;
        char letter;
        const char* glyph;
        const char* pgn;
    };
    const Case cases[] = {
        {W(PieceType::Queen), 0, 'Q', "\u2655", "Q"},  {W(PieceType::Rook), 1, 'R', "\u2656", "R"},
        {W(PieceType::Bishop), 2, 'B', "\u2657", "B"}, {W(PieceType::Knight), 3, 'N', "\u2658", "N"},
        {W(PieceType::Pawn), 4, 'P', "\u2659", ""},    {W(PieceType::King), 5, 'K', "\u2654", "K"},
        {B(PieceType::Queen), 6, 'q', "\u265B", "Q"},  {B(PieceType::Rook), 7, 'r', "\u265C", "R"},
        {B(PieceType::Bishop), 8, 'b', "\u265D", "B"}, {B(PieceType::Knight), 9, 'n', "\u265E", "N"},
        {B(PieceType::Pawn), 10, 'p', "\u265F", ""},   {B(PieceType::King), 11, 'k', "\u265A", "K"},
    };
    for (const Case& c : cases) {
        // Adds the letter to each failure message, since the same expectations run for all twelve
        // pieces.
        SCOPED_TRACE(c.letter);
        EXPECT_EQ(c.piece.as_index(), c.index);
        EXPECT_EQ(c.piece.as_char_ascii(), c.letter);
        EXPECT_STREQ(c.piece.as_char(), c.glyph);
        EXPECT_STREQ(c.piece.as_str_pgn(), c.pgn);
        const std::optional<Piece> back = Piece::from_char_ascii(c.letter);
        // ASSERT rather than EXPECT, because the next line dereferences the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.piece);
        // The board's one-byte code round-trips too.
        EXPECT_EQ(Piece::from_code(c.piece.code()), c.piece);
        // The free functions must read the same kind and side from the bare code as the Piece
        // holds, and make_code must put them back together.
        EXPECT_EQ(type_of(c.piece.code()), c.piece.piece_type);
        EXPECT_EQ(owner_of(c.piece.code()), c.piece.owner);
        EXPECT_EQ(make_code(c.piece.piece_type, c.piece.owner), c.piece.code());
    }
}

TEST(Piece, FromCharRejectsEverythingElse) {
    // Letters that name no piece are tried in both cases, along with digits and FEN punctuation.
    // '\xe9' is negative where char is signed, so a lookup indexed by the raw character would go
    // wrong there. The cast prints the number, as some of these characters are not printable.
    for (const char c : {'x', 'X', 'a', 'A', 'z', 'Z', 'o', '1', '0', ' ', '/', '-', '\0', '\x7f', '\xe9'})
        EXPECT_FALSE(Piece::from_char_ascii(c).has_value()) << static_cast<int>(c);
    // An empty optional and NO_PIECE stand for the same thing, and the conversion must hold in
    // both directions.
    EXPECT_EQ(code_of(std::nullopt), NO_PIECE);
    EXPECT_FALSE(piece_of(NO_PIECE).has_value());
}

TEST(Position, NewChecksBothMembers) {
    // Runs two steps past each edge, so each member is tried out of range alone and together with
    // the other. Of the 144 pairs, 64 are valid.
    for (int row = -2; row < 10; ++row) {
        for (int col = -2; col < 10; ++col) {
            const std::optional<Position> p = Position::new_(row, col);
            const bool valid = row >= 0 && row < 8 && col >= 0 && col < 8;
            ASSERT_EQ(p.has_value(), valid) << row << "," << col;
            if (valid) {
                EXPECT_EQ(p->row, row);
                EXPECT_EQ(p->col, col);
                EXPECT_EQ(p->as_usize(), row * 8 + col);
                EXPECT_EQ(Position::from_index(row * 8 + col), *p);
            }
        }
    }
    // Values that only an unsigned view catches.
    EXPECT_FALSE(Position::new_(-128, 0).has_value());
    EXPECT_FALSE(Position::new_(0, 127).has_value());
}

TEST(Position, LinearIndex) {
    // The extra parentheses are needed: the preprocessor would otherwise split the macro arguments
    // at the comma inside the braces. Row 7, column 0 is a8, and swapping the members would give 7
    // instead of 56.
    EXPECT_EQ((Position{7, 0}.as_usize()), 56);
    EXPECT_EQ((Position{0, 7}.as_usize()), 7);
    EXPECT_EQ((Position{0, 0}.as_usize()), 0);
    EXPECT_EQ((Position{7, 7}.as_usize()), 63);
    EXPECT_EQ((Position{3, 4}.as_usize()), 28);  // e4
}

// Row and column must be checked separately. From {0, 7}, one step right would have linear index
// 8, which is a real square (a2), so a check on the index alone would let the move wrap round the
// edge.
TEST(Position, AddLeavesTheBoardAsNone) {
    struct Case {
        Position from;
        int drow, dcol;
        std::optional<Position> to;
    };
    const Case cases[] = {
        {{0, 0}, -1, 0, std::nullopt},   {{0, 0}, 0, -1, std::nullopt},  {{7, 7}, 1, 1, std::nullopt},
        {{3, 3}, 2, -1, Position{5, 2}}, {{0, 0}, 7, 7, Position{7, 7}}, {{7, 7}, -7, -7, Position{0, 0}},
        {{0, 7}, 0, 1, std::nullopt},    {{7, 0}, 1, 0, std::nullopt},   {{4, 4}, -5, 0, std::nullopt},
        {{4, 4}, 0, 4, std::nullopt},    {{4, 4}, 0, 3, Position{4, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.from.row) << "," << int(c.from.col) << " + " << c.drow << ","
                                        << c.dcol);
        EXPECT_EQ(c.from.add(c.drow, c.dcol), c.to);
    }
    // This variant returns a plain Position, with no empty result to report a bad target, so it is
    // tried only with a step that stays on the board.
    EXPECT_EQ((Position{3, 3}.add_unsafe(2, -1)), (Position{5, 2}));
}

TEST(PositionDeathTest, NewAssertStopsOffTheBoard) {
    EXPECT_EQ(Position::new_assert(7, 7), (Position{7, 7}));
    // The statement runs in a child process, whose error output must match the pattern. The
    // pattern is a regular expression, hence the escaped parentheses and dots.
    EXPECT_DEATH((void)Position::new_assert(8, 0),
                 "assertion failed: \\(0\\.\\.8\\)\\.contains\\(&row\\) && \\(0\\.\\.8\\)\\.contains\\(&col\\)");
    EXPECT_DEATH((void)Position::new_assert(0, -1), "assertion failed");
}

// The low four bits hold the en-passant column, 0 to 7, or 8 for none; the high four hold the
// castling rights. Setting the column must leave the rights alone.
TEST(GameState, EnPassantNibble) {
    GameState s{0xF3};
    EXPECT_EQ(s.en_passant(), 3);
    s.set_en_passant(8);
    EXPECT_EQ(s.bitfield, 0xF8);
    // The old column must be cleared before the new one goes in: merely OR-ing 4 into 0xF8 would
    // give 0xFC, not 0xF4.
    s.set_en_passant(4);
    EXPECT_EQ(s.bitfield, 0xF4);
    EXPECT_EQ(s.en_passant(), 4);
    GameState none{STATE_NO_RIGHTS};
    EXPECT_EQ(none.bitfield, 8);
    EXPECT_EQ(none.en_passant(), 8);
    // Column 0 is a real column, so a byte of 0 means en passant on the a-file without rights,
    // while the empty state is 8.
    none.set_en_passant(0);
    EXPECT_EQ(none.bitfield, 0);
    none.set_en_passant(7);
    EXPECT_EQ(none.bitfield, 7);
}

// Member pointers pair each setter with its getter and mask, so one loop covers the four rights.
TEST(GameState, EachRightHasItsOwnBit) {
    struct Case {
        void (GameState::*clear)();
        bool (GameState::*get)() const;
        std::uint8_t bit;
    };
    const Case cases[] = {
        {&GameState::set_white_king_castling_false, &GameState::white_king_castling, 0x10},
        {&GameState::set_white_queen_castling_false, &GameState::white_queen_castling, 0x20},
        {&GameState::set_black_king_castling_false, &GameState::black_king_castling, 0x40},
        {&GameState::set_black_queen_castling_false, &GameState::black_queen_castling, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bit));
        // 0xF8 is all four rights with no en-passant column.
        GameState s{0xF8};
        EXPECT_TRUE((s.*c.get)());
        (s.*c.clear)();
        // For White's king side this is 0xF8 & ~0x10 = 0xE8. The complement is a negative int, but
        // the mask brings the result back into byte range.
        EXPECT_EQ(s.bitfield, 0xF8 & ~c.bit);
        EXPECT_FALSE((s.*c.get)());
        (s.*c.clear)();  // clearing twice changes nothing
        EXPECT_EQ(s.bitfield, 0xF8 & ~c.bit);
        // Only this bit reads as set when the byte holds only it.
        const GameState only{static_cast<std::uint8_t>(c.bit | 0x08)};
        // Checks each getter against each bit, so two getters that read the same or swapped bits
        // fail here.
        for (const Case& other : cases) EXPECT_EQ((only.*other.get)(), other.bit == c.bit);
    }
    GameState s{0xF8};
    s.set_black_queen_castling_false();
    EXPECT_EQ(s.bitfield, 0x78);
    // A setter that toggled the bit would bring the right back here and give 0xF8.
    s.set_black_queen_castling_false();
    EXPECT_EQ(s.bitfield, 0x78);
    // Rights keep the en-passant nibble.
    GameState e{0xF5};
    e.set_white_king_castling_false();
    EXPECT_EQ(e.bitfield, 0xE5);
    EXPECT_EQ(e.en_passant(), 5);
}

TEST(GameState, HashIsTheKeyOfTheWholeByte) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end. Bytes with a low nibble above 8 are included, so hash() must use the byte unmasked.
    for (int b = 0; b < 256; ++b) EXPECT_EQ((GameState{static_cast<std::uint8_t>(b)}.hash()), STATE_HASHES[b]);
}

// ---------------------------------------------------------------------------
// Piece-square tables

TEST(ScoreTables, ChecksumsOfTheStoredEntries) {
    // Plain and index-weighted sums of the 64 entries in stored order: a
    // changed, missing or misplaced entry changes at least one of them.
    struct Case {
        const char* name;
        // A reference, so the rows point at the real tables instead of copying 64 entries each.
        const ScoreTable& table;
        long sum;
        long weighted;
    };
    const Case cases[] = {
        {"queen", QUEEN_SCORES, 57415, 1808715},
        {"rook", ROOK_SCORES, 32030, 1007625},
        {"bishop", BISHOP_SCORES, 20980, 661430},
        {"knight", KNIGHT_SCORES, 19670, 619885},
        {"pawn", PAWN_SCORES, 7060, 212470},
        {"king opening", KING_OPENING_SCORES, 1278540, 40296810},
        {"king endgame", KING_ENDGAME_SCORES, 1279360, 40299840},
    };
    for (const Case& c : cases) {
        long sum = 0, weighted = 0;
        for (int i = 0; i < 64; ++i) {
            sum += c.table[i];
            // Entry 0 has weight 0, so a change to it shows only in the plain sum.
            weighted += static_cast<long>(i) * c.table[i];
        }
        EXPECT_EQ(sum, c.sum) << c.name;
        EXPECT_EQ(weighted, c.weighted) << c.name;
    }
}

TEST(ScoreTables, QuotedEntries) {
    // The tables are stored with rank 8 first, as White sees the board. Entry 52 is White's e2, (7
    // - 1) * 8 + 4, and entry 8 is White's a7, (7 - 6) * 8 + 0.
    EXPECT_EQ(PAWN_SCORES[52], 80);
    EXPECT_EQ(PAWN_SCORES[8], 150);
    EXPECT_EQ(KNIGHT_SCORES[62], 280);
    EXPECT_EQ(KING_OPENING_SCORES[62], 20030);
    EXPECT_EQ(KING_ENDGAME_SCORES[62], 19970);
    // The queen table is not left-right symmetric on lines 5 to 7.
    EXPECT_EQ(QUEEN_SCORES[32], 900);
    // Entries 32 and 39 are the two ends of one line, as 41 with 46 and 50 with 53 are mirror
    // partners. Reversing the columns by mistake would therefore show up here.
    EXPECT_EQ(QUEEN_SCORES[39], 895);
    EXPECT_EQ(QUEEN_SCORES[41], 905);
    EXPECT_EQ(QUEEN_SCORES[46], 900);
    EXPECT_EQ(QUEEN_SCORES[50], 905);
    EXPECT_EQ(QUEEN_SCORES[53], 900);
    EXPECT_EQ(ROOK_SCORES[59], 505);
    EXPECT_EQ(BISHOP_SCORES[49], 335);
}

TEST(ScoreTables, SquareScoresFollowTheOrientationRule) {
    // In PieceType order, since the loop indexes it by the kind's value. The king's slot holds the
    // opening table and is replaced below for the endgame.
    const ScoreTable* tables[6] = {&QUEEN_SCORES,  &ROOK_SCORES, &BISHOP_SCORES,
                                   &KNIGHT_SCORES, &PAWN_SCORES, &KING_OPENING_SCORES};
    for (const SquareScores* folded : {&OPENING_SQUARE_SCORES, &ENDGAME_SQUARE_SCORES}) {
        const bool endgame = folded == &ENDGAME_SQUARE_SCORES;
        for (int sq = 0; sq < 64; ++sq) {
            // The row for an empty square is all zeros, so a sum over the board needs no test for
            // empty squares.
            EXPECT_EQ((*folded)[NO_PIECE][sq], 0);
            const int row = sq / 8, col = sq % 8;
            for (const PieceType t : ALL_TYPES) {
                const ScoreTable& table =
                    (t == PieceType::King && endgame) ? KING_ENDGAME_SCORES : *tables[static_cast<int>(t)];
                // White's row is flipped and Black's is used as stored, with the sign reversed. A
                // White pawn on e2 (row 1) and a Black pawn on e7 (row 6) both read entry 52,
                // giving 80 and -80.
                EXPECT_EQ((*folded)[W(t).code()][sq], table[(7 - row) * 8 + col]) << sq;
                EXPECT_EQ((*folded)[B(t).code()][sq], -table[row * 8 + col]) << sq;
            }
        }
    }
}

TEST(ScoreTables, PieceScoresOfTheQuotedSquares) {
    // Square numbers are row * 8 + column from a1, so e2 is 1 * 8 + 4 = 12.
    const int e2 = 12, e7 = 52, g1 = 6, g8 = 62;
    EXPECT_EQ(OPENING_SQUARE_SCORES[W(PieceType::Pawn).code()][e2], 80);
    EXPECT_EQ(OPENING_SQUARE_SCORES[B(PieceType::Pawn).code()][e7], -80);
    EXPECT_EQ(OPENING_SQUARE_SCORES[W(PieceType::Knight).code()][g1], 280);
    EXPECT_EQ(OPENING_SQUARE_SCORES[B(PieceType::Knight).code()][g8], -280);
    EXPECT_EQ(OPENING_SQUARE_SCORES[W(PieceType::King).code()][g1], 20030);
    EXPECT_EQ(ENDGAME_SQUARE_SCORES[W(PieceType::King).code()][g1], 19970);
    EXPECT_EQ(OPENING_SQUARE_SCORES[B(PieceType::King).code()][g8], -20030);
    EXPECT_EQ(ENDGAME_SQUARE_SCORES[B(PieceType::King).code()][g8], -19970);
    // The two phase tables differ only for the kings.
    for (int code = 1; code <= 12; ++code) {
        // The kings are skipped because they read a different table in each phase.
        if (type_of(static_cast<PieceCode>(code)) == PieceType::King) continue;
        for (int sq = 0; sq < 64; ++sq) EXPECT_EQ(OPENING_SQUARE_SCORES[code][sq], ENDGAME_SQUARE_SCORES[code][sq]);
    }
}

TEST(ScoreTables, StartPositionSumsToZeroWithTotal47810) {
    const Game g;
    int sum = 0;
    unsigned total = 0;
    for (int sq = 0; sq < 64; ++sq) {
        const int s = OPENING_SQUARE_SCORES[code_of(g.get_position(Position::from_index(sq)))][sq];
        sum += s;
        // The plain sum cancels by symmetry and would be 0 even for tables of zeros. The total of
        // absolute values also pins the size of the scores.
        total += static_cast<unsigned>(std::abs(s));
    }
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(total, 47810u);
    // The game's own score must agree with the sum worked out here from the board.
    EXPECT_EQ(g.score(), 0);
}

// ---------------------------------------------------------------------------
// Hash keys

TEST(HashKeys, QuotedEntriesAtTheirPlaces) {
    EXPECT_EQ(PIECE_HASHES[0][0], 0x2556E8AB95474D15ULL);
    EXPECT_EQ(PIECE_HASHES[0][1], 0x072228485EF437A8ULL);
    EXPECT_EQ(PIECE_HASHES[0][2], 0x0966028FBD8BD15AULL);
    // The first index is the square and the second the piece's as_index(), so [63][11] is the last
    // entry: a Black king on h8.
    EXPECT_EQ(PIECE_HASHES[63][11], 0xB3D0A890C8332992ULL);
    EXPECT_EQ(STATE_HASHES[0], 0xB9A16AD912A8AD0EULL);
    EXPECT_EQ(STATE_HASHES[1], 0x0887A05E83DE15C4ULL);
    EXPECT_EQ(EMPTY_HASH, 0xA16AD912A8AD0E61ULL);
    EXPECT_EQ(BLACK_HASH, 0x6AD912A8AD0E61FBULL);
}

// SQUARE_HASHES holds the same keys with the indexes turned round, piece code first and square
// second. The code is not the as_index() value, so the check converts through Piece.
TEST(HashKeys, PieceKeyOfASquareIsTheTableEntry) {
    const int a1 = 0, h8 = 63;
    EXPECT_EQ(SQUARE_HASHES[W(PieceType::Queen).code()][a1], 0x2556E8AB95474D15ULL);
    EXPECT_EQ(SQUARE_HASHES[B(PieceType::King).code()][h8], 0xB3D0A890C8332992ULL);
    for (int sq = 0; sq < 64; ++sq) {
        // An empty square has a key of its own, not zero, and it is the same for all 64 squares.
        EXPECT_EQ(SQUARE_HASHES[NO_PIECE][sq], EMPTY_HASH);
        for (int code = 1; code <= 12; ++code) {
            const Piece p = Piece::from_code(static_cast<PieceCode>(code));
            EXPECT_EQ(SQUARE_HASHES[code][sq], PIECE_HASHES[sq][p.as_index()]);
        }
    }
}

TEST(HashKeys, AllKeysAreDistinctAndNonZero) {
    // The set drops duplicates, so its size falls short if two keys are equal, even across
    // different tables.
    std::set<std::uint64_t> seen;
    for (const auto& square : PIECE_HASHES)
        for (const std::uint64_t k : square) seen.insert(k);
    for (const std::uint64_t k : STATE_HASHES) seen.insert(k);
    seen.insert(EMPTY_HASH);
    seen.insert(BLACK_HASH);
    // 768 piece keys, 256 state keys and the two single ones make 1026.
    EXPECT_EQ(seen.size(), 64u * 12u + 256u + 2u);
    // Zero is excluded because XOR with it changes nothing, so such a key could not mark a
    // difference.
    EXPECT_EQ(seen.count(0), 0u);
}
