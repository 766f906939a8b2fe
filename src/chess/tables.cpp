/*
 * Builds the lookup data for evaluation and hashing from two sources. The hand-written score
 * tables are folded by make_square_scores into signed arrays indexed by piece code and square,
 * once per king table, so a lookup needs no branch on side or type. The hash keys come from a
 * seeded generator run at compile time by make_keys; they are exported as they are and also
 * rearranged by make_square_hashes to match the score arrays' indexing. Both folds rely on the
 * numbering of piece types and codes in types.hpp.
 */
#include "chess/tables.hpp"

namespace korvane {

// clang-format off
const ScoreTable QUEEN_SCORES = {
    880, 890, 890, 895, 895, 890, 890, 880,
    890, 900, 900, 900, 900, 900, 900, 890,
    890, 900, 905, 905, 905, 905, 900, 890,
    895, 900, 905, 905, 905, 905, 900, 895,
    900, 900, 905, 905, 905, 905, 900, 895,
    890, 905, 905, 905, 905, 905, 900, 890,
    890, 900, 905, 900, 900, 900, 900, 890,
    880, 890, 890, 895, 895, 890, 890, 880,
};
const ScoreTable ROOK_SCORES = {
    500, 500, 500, 500, 500, 500, 500, 500,
    505, 510, 510, 510, 510, 510, 510, 505,
    495, 500, 500, 500, 500, 500, 500, 495,
    495, 500, 500, 500, 500, 500, 500, 495,
    495, 500, 500, 500, 500, 500, 500, 495,
    495, 500, 500, 500, 500, 500, 500, 495,
    495, 500, 500, 500, 500, 500, 500, 495,
    500, 500, 500, 505, 505, 500, 500, 500,
};
const ScoreTable BISHOP_SCORES = {
    310, 320, 320, 320, 320, 320, 320, 310,
    320, 330, 330, 330, 330, 330, 330, 320,
    320, 330, 335, 340, 340, 335, 330, 320,
    320, 335, 335, 340, 340, 335, 335, 320,
    320, 330, 340, 340, 340, 340, 330, 320,
    320, 340, 340, 340, 340, 340, 340, 320,
    320, 335, 330, 330, 330, 330, 335, 320,
    310, 320, 320, 320, 320, 320, 320, 310,
};
const ScoreTable KNIGHT_SCORES = {
    270, 280, 290, 290, 290, 290, 280, 270,
    280, 300, 320, 320, 320, 320, 300, 280,
    290, 320, 330, 335, 335, 330, 320, 290,
    290, 325, 335, 340, 340, 335, 325, 290,
    290, 320, 335, 340, 340, 335, 320, 290,
    290, 325, 330, 335, 335, 330, 325, 290,
    280, 300, 320, 325, 325, 320, 300, 280,
    270, 280, 290, 290, 290, 290, 280, 270,
};
// The last line is the owner's first rank and the second line the rank before promotion: a White
// pawn on row 6 reads entries 8 to 15, all 150.
const ScoreTable PAWN_SCORES = {
    100, 100, 100, 100, 100, 100, 100, 100,
    150, 150, 150, 150, 150, 150, 150, 150,
    110, 110, 120, 130, 130, 120, 110, 110,
    105, 105, 110, 125, 125, 110, 105, 105,
    100, 100, 100, 120, 120, 100, 100, 100,
    105,  95,  90, 100, 100,  90,  95, 105,
    105, 110, 110,  80,  80, 110, 110, 105,
    100, 100, 100, 100, 100, 100, 100, 100,
};
// Favours the flanks of the first rank: a White king on row 0, column 6 reads entry 62, worth
// 20030, while row 3, column 4 reads entry 36, worth 19960.
const ScoreTable KING_OPENING_SCORES = {
    19970, 19960, 19960, 19950, 19950, 19960, 19960, 19970,
    19970, 19960, 19960, 19950, 19950, 19960, 19960, 19970,
    19970, 19960, 19960, 19950, 19950, 19960, 19960, 19970,
    19970, 19960, 19960, 19950, 19950, 19960, 19960, 19970,
    19980, 19970, 19970, 19960, 19960, 19970, 19970, 19980,
    19990, 19980, 19980, 19980, 19980, 19980, 19980, 19990,
    20020, 20020, 20000, 20000, 20000, 20000, 20020, 20020,
    20020, 20030, 20010, 20000, 20000, 20010, 20030, 20020,
};
// Favours the centre instead: entry 36, 19960 in the opening table, is 20040 here.
const ScoreTable KING_ENDGAME_SCORES = {
    19950, 19960, 19970, 19980, 19980, 19970, 19960, 19950,
    19970, 19980, 19990, 20000, 20000, 19990, 19980, 19970,
    19970, 19990, 20020, 20030, 20030, 20020, 19990, 19970,
    19970, 19990, 20030, 20040, 20040, 20030, 19990, 19970,
    19970, 19990, 20030, 20040, 20040, 20030, 19990, 19970,
    19970, 19990, 20020, 20030, 20030, 20020, 19990, 19970,
    19970, 19970, 20000, 20000, 20000, 20000, 19970, 19970,
    19950, 19970, 19970, 19970, 19970, 19970, 19970, 19950,
};
// clang-format on

namespace {

// The keys are fixed pseudo-random values from a splitmix64 sequence with a
// fixed seed; a handful of entries are pinned to published values.
constexpr std::uint64_t splitmix64(std::uint64_t& state) {
    // Advances the caller's state, so successive calls walk one sequence; the unsigned arithmetic
    // wraps modulo 2^64 by definition.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

struct Keys {
    std::array<std::array<std::uint64_t, 12>, 64> pieces{};
    std::array<std::uint64_t, 256> states{};
};

constexpr Keys make_keys() {
    Keys k;
    std::uint64_t seed = 0x4B4F5256414E4521ULL;
    // Draw order fixes the keys: 64 * 12 = 768 piece keys first, then 256 state keys. Resizing or
    // reordering either array changes the keys drawn after that point.
    for (auto& square : k.pieces)
        for (auto& key : square) key = splitmix64(seed);
    for (auto& key : k.states) key = splitmix64(seed);
    // The pinned entries are written after the loops, which would otherwise overwrite them. Their
    // generated values are still drawn, so the other keys keep their places in the sequence.
    k.pieces[0][0] = 0x2556E8AB95474D15ULL;
    k.pieces[0][1] = 0x072228485EF437A8ULL;
    k.pieces[0][2] = 0x0966028FBD8BD15AULL;
    k.pieces[63][11] = 0xB3D0A890C8332992ULL;
    k.states[0] = 0xB9A16AD912A8AD0EULL;
    k.states[1] = 0x0887A05E83DE15C4ULL;
    return k;
}

constexpr Keys KEYS = make_keys();

SquareScores make_square_scores(const ScoreTable& king) {
    // Indexed by PieceType, so the order must stay queen, rook, bishop, knight, pawn, king.
    const ScoreTable* tables[6] = {&QUEEN_SCORES, &ROOK_SCORES, &BISHOP_SCORES, &KNIGHT_SCORES, &PAWN_SCORES, &king};
    SquareScores s{};
    for (int code = 1; code <= 12; ++code) {
        const Piece p = Piece::from_code(static_cast<PieceCode>(code));
        const ScoreTable& t = *tables[static_cast<int>(p.piece_type)];
        for (int sq = 0; sq < 64; ++sq) {
            const int row = sq >> 3, col = sq & 7;
            // A White pawn (code 5) on square 12 is row 1, column 4: entry 6 * 8 + 4 = 52, score
            // 80. A Black pawn (code 11) on square 52 reads the same entry and stores -80. The
            // largest magnitude, 20040, fits in int16_t.
            const int entry = p.owner == Player::White ? (7 - row) * 8 + col : row * 8 + col;
            s[code][sq] = static_cast<std::int16_t>(t[entry] * static_cast<int>(p.owner));
        }
    }
    return s;
}

std::array<std::array<std::uint64_t, 64>, 13> make_square_hashes() {
    std::array<std::array<std::uint64_t, 64>, 13> h{};
    for (int sq = 0; sq < 64; ++sq) {
        h[0][sq] = EMPTY_HASH;
        // Swaps the index order and shifts the code by one: h[12][63] is KEYS.pieces[63][11].
        for (int code = 1; code <= 12; ++code) h[code][sq] = KEYS.pieces[sq][code - 1];
    }
    return h;
}

}  // namespace

const std::array<std::array<std::uint64_t, 12>, 64> PIECE_HASHES = KEYS.pieces;
const std::array<std::uint64_t, 256> STATE_HASHES = KEYS.states;
// Filled by an ordinary function call, so a static initialiser in another source file must not
// count on these values being ready.
const SquareScores OPENING_SQUARE_SCORES = make_square_scores(KING_OPENING_SCORES);
const SquareScores ENDGAME_SQUARE_SCORES = make_square_scores(KING_ENDGAME_SCORES);
const std::array<std::array<std::uint64_t, 64>, 13> SQUARE_HASHES = make_square_hashes();

}  // namespace korvane
