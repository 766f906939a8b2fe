// The game record: the FEN reader and writer, the phase rule, square updates
// with the incremental score and hash, the display and the move record, and
// making and unmaking moves.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "chess/tables.hpp"
#include "support/chess_helpers.hpp"
#include "support/game_internals.hpp"

using namespace korvane;
using namespace korvane::testing;
using I = korvane::GameInternals;

namespace {

Position pos(const char* s) { return Position::from_index(sq(s)); }

// The hash computed from scratch from the board, the top state and the side
// to move (every square visited, so empty squares carry EMPTY_HASH).
std::uint64_t fresh_hash(const Game& g) {
    // One key covers the whole state byte, castling rights and en-passant column together.
    std::uint64_t h = STATE_HASHES[g.state().bitfield];
    // One side needs no key: White to move adds nothing, and two positions that differ in the side
    // alone differ by BLACK_HASH.
    if (g.player() == Player::Black) h ^= BLACK_HASH;
    for (int s = 0; s < 64; ++s) h ^= SQUARE_HASHES[I::board(g)[s]][s];
    return h;
}

// The score computed from scratch with the given tables.
int fresh_score(const Game& g, const SquareScores& tables) {
    // Summed in an int and cut to 16 bits at the end, which gives the same result as a running
    // 16-bit score that wraps on the way. It is sure to match a game's score only while the pieces
    // on the board were scored with `tables`.
    int total = 0;
    for (int s = 0; s < 64; ++s) total += tables[I::board(g)[s]][s];
    return static_cast<std::int16_t>(total);
}

// Adds magnitudes, so the two sides do not cancel out: two bare kings give 40000. The phase rule
// compares this total with 43000.
unsigned absolute_total(const Game& g, const SquareScores& tables) {
    unsigned total = 0;
    for (int s = 0; s < 64; ++s) total += static_cast<unsigned>(std::abs(tables[I::board(g)[s]][s]));
    return total;
}

// Every member of a game, for exact before/after comparisons.
struct Snapshot {
    // The members are copied one by one and compared one by one in `same`, so a new member of the
    // game has to be added in both places to be covered.
    std::int16_t score;
    Player player;
    // The number of recorded moves, not the moves themselves.
    std::size_t recorded;
    GamePhase phase;
    std::uint64_t hash;
    std::array<PieceCode, 64> board;
    std::array<std::int16_t, 64> past_scores;
    std::array<std::uint64_t, 64> past_hashes;
    // The table's address, compared as a pointer: it tells which table is active, not what the
    // table holds.
    const SquareScores* piece_scores;
    std::array<Position, 2> kings;
    std::vector<std::uint8_t> states;

    explicit Snapshot(const Game& g)
        : score(g.score()),
          player(g.player()),
          recorded(g.get_move_stack().size()),
          phase(I::phase(g)),
          hash(g.get_hash()),
          board(I::board(g)),
          past_scores(I::past_scores(g)),
          past_hashes(I::past_hashes(g)),
          piece_scores(I::piece_scores(g)),
          kings(I::king_positions(g)) {
        // The states are kept as raw bytes, one for each live entry of the stack, so the vector is
        // as long as `state_count`.
        for (const GameState s : I::states(g)) states.push_back(s.bitfield);
    }
};

::testing::AssertionResult same(const Snapshot& a, const Snapshot& b) {
    // The first difference ends the comparison and names its member, so a wrong piece can be
    // reported as a score difference before the board is looked at.
    if (a.score != b.score) return ::testing::AssertionFailure() << "score " << a.score << " vs " << b.score;
    if (a.player != b.player) return ::testing::AssertionFailure() << "side to move";
    if (a.recorded != b.recorded) return ::testing::AssertionFailure() << "recorded moves";
    if (a.phase != b.phase) return ::testing::AssertionFailure() << "phase";
    if (a.hash != b.hash) return ::testing::AssertionFailure() << "hash";
    if (a.board != b.board) return ::testing::AssertionFailure() << "board";
    if (a.past_scores != b.past_scores) return ::testing::AssertionFailure() << "past_scores";
    if (a.past_hashes != b.past_hashes) return ::testing::AssertionFailure() << "past_hashes";
    if (a.piece_scores != b.piece_scores) return ::testing::AssertionFailure() << "piece_scores";
    if (a.kings != b.kings) return ::testing::AssertionFailure() << "king positions";
    if (a.states != b.states) return ::testing::AssertionFailure() << "state stack";
    return ::testing::AssertionSuccess();
}

// Both the move-by-move test and the random games below run through this list. It covers castling,
// en passant, promotion and pins: in "8/8/8/K2pP2r/8/8/8/7k" the capture e5d6 takes both pawns off
// row 5 and opens the king on a5 to the rook on h5. The last position is known for its 218 legal
// moves.
const char* const TRICKY_FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/Pp2P3/2N2Q1p/1PPBBPPP/R3K2R b KQkq a3 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "8/8/8/K2pP2r/8/8/8/7k w - d6 0 1",
    "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq - 0 1",
    "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R b KQkq - 0 1",
    "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",  // starts in the endgame phase
    "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
};

}  // namespace

// ---------------------------------------------------------------------------
// FEN reader

TEST(FenReader, ErrorsInTheirCheckOrder) {
    struct Case {
        const char* fen;
        const char* error;
    };
    // The reader stops at the first error, in the order placement, side, castling, en passant,
    // kings, material. Several inputs carry two errors to pin that order: "8/8/8/8/8/8/8/4K3 w KQx
    // - 0 1" lacks a Black king as well, yet the castling field is what gets reported.
    const Case cases[] = {
        // No field at all.
        {"", "Missing board"},
        {" \t\r\n\f ", "Missing board"},
        // Rows.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq - 0 1", "Too many rows"},
        {"8/8/8/8/8/8/8/8/8 w - - 0 1", "Too many rows"},
        // Columns: digits that pass the eighth column, letters after it.
        {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Too many columns"},
        {"rnbqkbnrp/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Too many columns"},
        {"4k4/8/8/8/8/8/8/4K3 w - - 0 1", "Too many columns"},
        {"4k3/8/8/8/8/8/8/4K31 w - - 0 1", "Too many columns"},
        // The column check comes before the piece check.
        {"rnbqkbnrx/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Too many columns"},
        // Letters that name no piece.
        {"rnbqkbnx/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Invalid piece"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1", "Invalid piece"},
        // Other characters, ASCII or not.
        {"rnbqkbnr/pppp?ppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Unknown character met"},
        {"rnbqkbnr/pppp-ppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Unknown character met"},
        {"rnbqkbnr/pppp\xc3\xa9ppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Unknown character met"},
        // The first offending character decides.
        {"rnbqkbnx/ppp?pppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Invalid piece"},
        {"rnb?kbnx/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Unknown character met"},
        {"9/rnbqkbnx/pppp?ppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Too many columns"},
        // Placement ending early or with a short last row.
        {"rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Invalid board size"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1", "Invalid board size"},
        {"8/8/8/8/8/8/8/ w - - 0 1", "Invalid board size"},
        {"/ w - - 0 1", "Invalid board size"},
        // The placement comes before every later field.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN", "Invalid board size"},
        // Side to move.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "Missing player"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", "Invalid player"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq - 0 1", "Invalid player"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR - KQkq - 0 1", "Invalid player"},
        {"8/8/8/8/8/8/8/8 x", "Invalid player"},
        // Castling field.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "Missing castling rights"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx - 0 1", "Invalid castling right"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQk1 - 0 1", "Invalid castling right"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w A - 0 1", "Invalid castling right"},
        // En-passant field.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", "Missing en passant"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq i3 0 1", "Invalid en passant square"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z6 0 1", "Invalid en passant square"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq 3 0 1", "Invalid en passant square"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq E3 0 1", "Invalid en passant square"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -- 0 1", "Invalid en passant square"},
        // Kings, White first; missing kings are reported after every field.
        {"8/8/8/8/8/8/8/8 w - - 0 1", "White king not found"},
        {"4k3/8/8/8/8/8/8/8 w - - 0 1", "White king not found"},
        {"8/8/8/8/8/8/8/4K3 w - - 0 1", "Black king not found"},
        {"8/8/8/8/8/8/8/4K3 w KQx - 0 1", "Invalid castling right"},
        {"8/8/8/8/8/8/8/8 w KQkq", "Missing en passant"},
        {"8/8/8/8/8/8/8/4K3 b - j6", "Invalid en passant square"},
        // Material that cannot arise from the start position, after the kings.
        {"qqqqkqqq/qqqqqqqq/8/8/8/8/QQQQQQQQ/QQQQKQQQ w - - 0 1", "Too many White pieces"},
        {"qqqqkqqq/qqqqqqqq/8/8/8/8/8/4K3 w - - 0 1", "Too many Black pieces"},
        {"QQQQQQQQ/QQQQQQQQ/8/8/8/8/8/K7 w - - 0 1", "Black king not found"},
        {"4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1", "Too many White pieces"},     // nine pawns
        {"4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1", "Too many Black pieces"},     // nine pawns
        {"4k3/8/8/8/8/8/PPPPPPPP/3QKQ2 w - - 0 1", "Too many White pieces"},    // a queen and no pawn missing
        {"4k3/8/8/8/8/8/PPPPPPPP/1NN1KN2 w - - 0 1", "Too many White pieces"},  // a third knight
        {"4k3/8/8/8/8/8/PPPPPPPP/3KK3 w - - 0 1", "More than one White king"},
        {"4kk2/8/8/8/8/8/8/4K3 w - - 0 1", "More than one Black king"},
        {"2bbkb2/pppppppp/8/8/8/8/8/4K3 w - - 0 1", "Too many Black pieces"},    // a third bishop
        {"QQQQQQQQ/QQ2k3/8/8/8/8/8/4K3 w - - 0 1", "Too many White pieces"},     // ten queens
        {"QQQQQQQQ/QQ2k3/8/8/8/8/8/4K3 w KQkq x", "Invalid en passant square"},  // fields first
    };
    for (const Case& c : cases) {
        const Result<Game> r = Game::new_(c.fen);
        // This assertion ends the test when it fails, so `error()` below is read only from a
        // failed result.
        ASSERT_FALSE(r.ok()) << '"' << c.fen << '"';
        EXPECT_EQ(r.error().message, c.error) << '"' << c.fen << '"';
        EXPECT_TRUE(r.error().causes.empty());
    }
}

TEST(FenReader, AcceptsMaterialThatPlayCanReach) {
    // Pieces beyond the starting set count as promoted and must not outnumber the side's missing
    // pawns. In the first case White has nine queens, eight more than it starts with, and its
    // eight pawns are gone; in the third, five queens a side use up exactly the four missing
    // pawns.
    const char* fens[] = {
        // Nine queens and every other piece: all pawns promoted.
        "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
        // Three rooks with seven pawns.
        "4k3/8/8/8/8/8/PPPPPPP1/RR1RK3 w - - 0 1",
        // Promoted pieces up to the number of missing pawns, both sides.
        "qqqqkq2/pppp4/8/8/8/8/PPPP4/QQQQKQ2 w - - 0 1",
    };
    for (const char* fen : fens) EXPECT_TRUE(Game::new_(fen).ok()) << fen;
}

TEST(FenReader, StartPosition) {
    // The default game and the one read from START_FEN must agree, so both run through the same
    // expectations.
    for (const Game& g : {Game(), game_of(std::string(START_FEN))}) {
        EXPECT_EQ(g.score(), 0);
        EXPECT_EQ(g.player(), Player::White);
        // The high four bits are the castling rights, here all set; the low four bits hold the
        // en-passant column, where 8 means none.
        EXPECT_EQ(g.state().bitfield, 0xF8);
        EXPECT_EQ(g.state_count(), 1u);
        EXPECT_EQ(g.get_king_position(Player::White), pos("e1"));
        EXPECT_EQ(g.get_king_position(Player::Black), pos("e8"));
        EXPECT_EQ(I::phase(g), GamePhase::Opening);
        EXPECT_EQ(I::piece_scores(g), &OPENING_SQUARE_SCORES);
        // This is above the limit of 43000, which is why the game starts in the opening phase with
        // the opening table active.
        EXPECT_EQ(absolute_total(g, OPENING_SQUARE_SCORES), 47810u);
        EXPECT_FALSE(g.is_endgame());
        EXPECT_TRUE(g.get_move_stack().empty());
        EXPECT_EQ(g.fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        EXPECT_EQ(g.get_hash(), fresh_hash(g));
        EXPECT_TRUE(g.caches_consistent());
        EXPECT_EQ(g.get_position(pos("d1")), (Piece{PieceType::Queen, Player::White}));
        EXPECT_EQ(g.get_position(pos("g8")), (Piece{PieceType::Knight, Player::Black}));
        EXPECT_FALSE(g.get_position(pos("e4")).has_value());
    }
}

// The first letter decides and the rest of the field is ignored, so "bw" reads as Black. Case
// matters: the error cases above refuse "W".
TEST(FenReader, SideField) {
    struct Case {
        const char* side;
        Player player;
    };
    for (const Case c : {Case{"w", Player::White}, Case{"white", Player::White}, Case{"b", Player::Black},
                         Case{"black", Player::Black}, Case{"bw", Player::Black}}) {
        const Game g = game_of(std::string("4k3/8/8/8/8/8/8/4K3 ") + c.side + " - - 0 1");
        EXPECT_EQ(g.player(), c.player) << c.side;
        EXPECT_EQ(g.get_hash(), fresh_hash(g)) << c.side;
    }
    // The side to move is part of the hash.
    EXPECT_EQ(game_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1").get_hash() ^ game_of("4k3/8/8/8/8/8/8/4K3 b - - 0 1").get_hash(),
              BLACK_HASH);
}

TEST(FenReader, CastlingField) {
    struct Case {
        const char* field;
        std::uint8_t state;
    };
    // K, Q, k and q set 0x10, 0x20, 0x40 and 0x80, on top of 0x08 for no en-passant column. "qk"
    // gives 0x40 + 0x80 + 0x08 = 0xC8. Repeating a letter sets the same bit again, and a dash
    // among letters changes nothing.
    const Case cases[] = {{"KQkq", 0xF8}, {"KkQq-", 0xF8}, {"-K", 0x18}, {"-", 0x08},   {"K", 0x18},
                          {"Q", 0x28},    {"k", 0x48},     {"q", 0x88},  {"KKK", 0x18}, {"qk", 0xC8}};
    for (const Case& c : cases) {
        // The rights are taken as written, whatever stands on the board.
        const Game g = game_of(std::string("4k3/8/8/8/8/8/8/4K3 w ") + c.field + " - 0 1");
        EXPECT_EQ(g.state().bitfield, c.state) << c.field;
        EXPECT_EQ(g.get_hash(), fresh_hash(g)) << c.field;
    }
}

TEST(FenReader, EnPassantFieldKeepsOnlyTheFile) {
    struct Case {
        const char* field;
        int column;
    };
    // The first letter gives the column, from a = 0 to h = 7, and what follows it is not looked
    // at, so "e9" and a lone "e" both give 4. A single dash gives 8; the error cases above refuse
    // "--".
    const Case cases[] = {{"-", 8}, {"e3", 4}, {"e9", 4}, {"e", 4}, {"a6", 0}, {"h3", 7}, {"d-", 3}};
    for (const Case& c : cases) {
        const Game g = game_of(std::string("4k3/8/8/8/8/8/8/4K3 w - ") + c.field + " 0 1");
        EXPECT_EQ(g.state().en_passant(), c.column) << c.field;
        // The castling field is a dash here, so a column that spilled into the high bits would
        // show.
        EXPECT_EQ(g.state().bitfield & 0xF0, 0) << c.field;
        EXPECT_EQ(g.get_hash(), fresh_hash(g)) << c.field;
    }
}

// The writer prints its own counters: a half-move count of 0 and a full-move number taken from the
// recorded moves. "5 40" therefore comes back as "0 1".
TEST(FenReader, CountersAreOptionalAndIgnored) {
    EXPECT_EQ(game_of("4k3/8/8/8/8/8/8/4K3 w - -").fen(), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(game_of("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 5 40").fen(), "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
    EXPECT_EQ(game_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1 and more words").fen(), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(game_of("4k3/8/8/8/8/8/8/4K3 w - - x y").fen(), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    // Any ASCII white space separates fields, repeated or leading.
    EXPECT_EQ(game_of("  4k3/8/8/8/8/8/8/4K3\tw\n-\r\f-  ").fen(), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
}

TEST(FenReader, ZeroDigitAndPiecesAreAccepted) {
    // A zero skips no column: 0 + 4, the king, 0 + 3 still make eight. Both games visit the same
    // 64 squares, hence the equal hashes.
    const Game a = game_of("4k3/8/8/8/8/8/8/04K03 w - - 0 1");
    const Game b = game_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(a.fen(), b.fen());
    EXPECT_EQ(a.get_hash(), b.get_hash());
    // Pawns on the back ranks and a side to move that could take the king are accepted.
    EXPECT_TRUE(Game::new_("P3k3/8/8/8/8/8/8/p3K3 w - - 0 1").ok());
    EXPECT_TRUE(Game::new_("4k3/8/8/8/8/8/8/4K2r b - - 0 1").ok());
}

TEST(FenReader, ShortEarlierRowLeavesSquaresUnvisited) {
    // Only the last row is checked for completeness. The five squares the
    // short row leaves out stay empty and carry no EMPTY_HASH until a piece
    // has been there.
    Game shorter = game_of("rnbqkbnr/ppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const Game full = game_of("rnbqkbnr/ppp5/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(shorter.fen(), full.fen());
    EXPECT_EQ(shorter.score(), full.score());
    EXPECT_EQ(shorter.get_hash(), full.get_hash() ^ EMPTY_HASH);  // five keys missing, XOR of an odd count
    // Zero marks a square the reader has not visited. An update XORs this stored value out, so a
    // piece put here later removes no key that was not there.
    EXPECT_EQ(I::past_hashes(shorter)[sq("h7")], 0u);
    EXPECT_TRUE(shorter.caches_consistent());
    // A piece that lands on such a square and leaves it again turns it into an
    // ordinary empty square.
    shorter.set_position(pos("h7"), Piece{PieceType::Rook, Player::Black});
    shorter.set_position(pos("h7"), std::nullopt);
    EXPECT_EQ(I::past_hashes(shorter)[sq("h7")], EMPTY_HASH);
    // Four squares now lack their key, an even count that cancels, so the hash equals the full
    // board's; the two EMPTY_HASH terms cancel as well.
    EXPECT_EQ(shorter.get_hash(), full.get_hash() ^ EMPTY_HASH ^ EMPTY_HASH);
    EXPECT_TRUE(shorter.caches_consistent());
}

TEST(FenReader, OneKingASide) {
    // With two kings a side, making and unmaking a move of the other king
    // would leave the recorded king on the wrong square: such a FEN is refused.
    EXPECT_EQ(Game::new_("4k3/8/8/8/8/8/8/K6K w - - 0 1").error().message, "More than one White king");
    EXPECT_EQ(Game::new_("k6k/8/8/8/8/8/8/4K3 b - - 0 1").error().message, "More than one Black king");
}

// ---------------------------------------------------------------------------
// FEN writer

TEST(FenWriter, FieldsOfTheCurrentPosition) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The rights come out in the order KQkq however they were written. Only the en-passant file is
    // stored, so the writer derives the rank: White to move gives row 6 and Black to move row 3,
    // which turns "w - e3" into "w - e6".
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 7 30", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
        {"4k3/8/8/8/8/8/8/4K3 w Kq - 0 1", "4k3/8/8/8/8/8/8/4K3 w Kq - 0 1"},
        // The en-passant rank follows the side to move.
        {"4k3/8/8/8/8/8/8/4K3 w - e3 0 1", "4k3/8/8/8/8/8/8/4K3 w - e6 0 1"},
        {"4k3/8/8/8/8/8/8/4K3 b - c6 0 1", "4k3/8/8/8/8/8/8/4K3 b - c3 0 1"},
        // Runs of empty squares are flushed before a piece and at the row end.
        {"1n1n1n1n/n1n1n1n1/8/1k6/6K1/8/PP4PP/7R b - - 0 1", "1n1n1n1n/n1n1n1n1/8/1k6/6K1/8/PP4PP/7R b - - 0 1"},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
         "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(game_of(c.in).fen(), c.out) << c.in;
}

TEST(FenWriter, FullMoveNumberCountsRecordedMoves) {
    Game g;
    // The number is one more than half the recorded moves, rounded down: 1 after one move, 1 + 2/2
    // = 2 after two, and still 2 after three.
    g.push_history(legal_move(g, "e2e4"));
    EXPECT_EQ(g.fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    g.push_history(legal_move(g, "e7e5"));
    EXPECT_EQ(g.fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
    g.push_history(legal_move(g, "g1f3"));
    EXPECT_EQ(g.fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 0 2");
    // Moves played with push are not counted.
    const Move m = legal_move(g, "b8c6");
    // White is to move again, yet the number stays 2 because the record still holds three moves.
    g.push(m);
    EXPECT_EQ(g.fen(), "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 2");
    g.pop(m);
    // A game made from a FEN counts from 1 whatever its move number said.
    Game h = game_of("4k3/8/8/8/8/8/8/4K3 b - - 12 57");
    // Black moves first here, so one recorded move gives 1 + 1/2 = 1, although White is to move
    // afterwards.
    h.push_history(legal_move(h, "e8d7"));
    EXPECT_EQ(h.fen(), "8/3k4/8/8/8/8/8/4K3 w - - 0 1");
}

// ---------------------------------------------------------------------------
// Phase rule

TEST(PhaseRule, TotalsAroundTheThreshold) {
    struct Case {
        const char* fen;
        unsigned total;
        GamePhase phase;
    };
    // A total strictly below 43000 means endgame. The fourth case hits the limit exactly: kings
    // 40000, rooks 2 x 500, queens 2 x 895 and pawns 2 x 105 make 43000, still the opening. The
    // fifth falls short by 5.
    const Case cases[] = {
        {"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", 41620, GamePhase::Endgame},
        {"r3k3/pppppppp/8/8/8/8/PPPPPPPP/R3K3 w - - 0 1", 42620, GamePhase::Endgame},
        {"3qk3/pppppppp/8/8/8/8/PPPPPPPP/3QK3 w - - 0 1", 43410, GamePhase::Opening},
        {"r2qk3/p7/8/8/8/8/P7/R2QK3 w - - 0 1", 43000, GamePhase::Opening},  // not below 43000
        {"3qk3/8/8/p7/P7/8/r7/R2QK3 w - - 0 1", 42995, GamePhase::Endgame},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 40000, GamePhase::Endgame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const Game g = game_of(c.fen);
        EXPECT_EQ(absolute_total(g, OPENING_SQUARE_SCORES), c.total);
        EXPECT_EQ(I::phase(g), c.phase);
        const bool endgame = c.phase == GamePhase::Endgame;
        // The phase and the active table go together; the pointer shows which table later square
        // updates will read.
        EXPECT_EQ(I::piece_scores(g), endgame ? &ENDGAME_SQUARE_SCORES : &OPENING_SQUARE_SCORES);
        // The switch rescores nothing: the kings keep their opening values.
        EXPECT_EQ(g.score(), fresh_score(g, OPENING_SQUARE_SCORES));
        EXPECT_EQ(I::past_scores(g)[g.get_king_position(Player::White).as_usize()],
                  OPENING_SQUARE_SCORES[W(PieceType::King)][g.get_king_position(Player::White).as_usize()]);
        EXPECT_EQ(g.get_hash(), fresh_hash(g));
        EXPECT_TRUE(g.caches_consistent());
    }
}

TEST(PhaseRule, KingsAreRescoredOnlyWhenTheyMove) {
    Game g = game_of("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1");
    ASSERT_EQ(I::phase(g), GamePhase::Endgame);
    const int e1 = sq("e1"), d1 = sq("d1");
    EXPECT_EQ(I::past_scores(g)[e1], 20000);  // opening table, line 8 file e
    // Built from the text, since `legal_move` runs the legality filter, which may play king moves
    // and so rescore the king before this push.
    g.push(*Move::from_uci_notation("e1d1", g));
    EXPECT_EQ(I::past_scores(g)[d1], ENDGAME_SQUARE_SCORES[W(PieceType::King)][d1]);
    EXPECT_EQ(I::past_scores(g)[d1], 19970);
    // `fresh_score` counts the king on d1 at its opening value of 20000; swapping that for 19970
    // gives the real score. The Black king has not moved and keeps its opening value.
    EXPECT_EQ(g.score(), fresh_score(g, OPENING_SQUARE_SCORES) - 20000 + 19970);
    EXPECT_TRUE(g.caches_consistent());
}

TEST(PhaseRule, RecordingSeesThePositionBeforeTheMove) {
    // 43000 in all: the queen capture takes the total below the threshold, but
    // the switch happens only when the next move is recorded.
    Game g = game_of("r2qk3/p7/8/8/8/8/P7/R2QK3 w - - 0 1");
    ASSERT_EQ(I::phase(g), GamePhase::Opening);
    g.push_history(legal_move(g, "d1d8"));
    EXPECT_EQ(I::phase(g), GamePhase::Opening);
    // `is_endgame` looks at the board as it stands and already says yes, while the stored phase
    // still dates from before the capture.
    EXPECT_TRUE(g.is_endgame());
    EXPECT_EQ(I::piece_scores(g), &OPENING_SQUARE_SCORES);
    // Recording tests the total first and makes the move afterwards, so this king move is already
    // scored with the endgame table.
    g.push_history(legal_move(g, "e8d8"));
    EXPECT_EQ(I::phase(g), GamePhase::Endgame);
    EXPECT_EQ(I::piece_scores(g), &ENDGAME_SQUARE_SCORES);
    // The king that just moved was put on d8 with the endgame table.
    EXPECT_EQ(I::past_scores(g)[sq("d8")], ENDGAME_SQUARE_SCORES[B(PieceType::King)][sq("d8")]);
    EXPECT_TRUE(g.caches_consistent());
}

// ---------------------------------------------------------------------------
// Square updates and accessors

TEST(SetPosition, PuttingAndRemovingRestoresEverything) {
    Game g = game_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    const Snapshot before(g);
    g.set_position(pos("a1"), Piece{PieceType::Rook, Player::White});
    // An update takes out the square's old score and key and puts in the new ones; here an empty
    // square worth 0 gives way to a rook worth 500.
    EXPECT_EQ(g.score(), before.score + 500);
    EXPECT_EQ(g.get_hash(), before.hash ^ EMPTY_HASH ^ PIECE_HASHES[0][1]);
    EXPECT_EQ(g.get_position(pos("a1")), (Piece{PieceType::Rook, Player::White}));
    EXPECT_TRUE(g.caches_consistent());
    // Replacing a piece swaps its contribution.
    g.set_position(pos("a1"), Piece{PieceType::Queen, Player::Black});
    EXPECT_EQ(g.score(), before.score + OPENING_SQUARE_SCORES[B(PieceType::Queen)][0]);
    // The rook's key has left the hash: what counts is the piece on the square now, not the one
    // that was there before.
    EXPECT_EQ(g.get_hash(), before.hash ^ EMPTY_HASH ^ PIECE_HASHES[0][6]);
    g.set_position(pos("a1"), std::nullopt);
    // The match includes the stored score and key of a1, which the next update of that square
    // would take out again.
    EXPECT_TRUE(same(Snapshot(g), before));
    // King squares, side and states are not touched.
    g.set_position(pos("e1"), std::nullopt);
    // Taking the king off the board leaves its recorded square as it was, so code that moves a
    // king has to call `set_king_position` as well.
    EXPECT_EQ(g.get_king_position(Player::White), pos("e1"));
    EXPECT_EQ(g.state_count(), 1u);
}

TEST(SetPosition, ScoreWrapsAsSixteenBits) {
    // Thirty-two Black kings sum to far beyond 16 bits: the score is kept
    // modulo 2^16, without undefined overflow.
    Game g;
    // Some -20000 for each king adds up to about -640000, while 16 bits reach from -32768 to
    // 32767.
    for (int s = 16; s < 48; ++s) g.set_position(Position::from_index(s), Piece{PieceType::King, Player::Black});
    EXPECT_EQ(g.get_hash(), fresh_hash(g));
    // `fresh_score` cuts its sum to 16 bits too, so both values have wrapped to the same
    // remainder.
    EXPECT_EQ(g.score(), fresh_score(g, OPENING_SQUARE_SCORES));
    // Such a board breaks the one-king rule the consistency check holds.
    EXPECT_FALSE(g.caches_consistent());
}

TEST(SetPosition, ConsistencyCheckCoversTheKingSquares) {
    struct Case {
        const char* what;
        const char* put;  // a square, then a piece letter or "-" for none
        const char* put_too;
        bool consistent;
    };
    // A king may be missing, but one that is on the board must be the only one of its side and
    // stand on its recorded square. The fourth case lifts the king from e1 and puts it on d1 in
    // place of the queen, while the record still says e1.
    const Case cases[] = {
        {"a piece added elsewhere", "a3N", "", true},
        {"a second White king", "a3K", "", false},
        {"a second Black king", "h6k", "", false},
        {"the White king moved off its recorded square", "e1-", "d1K", false},
        {"the Black king taken (a line of play may do that)", "e8-", "", true},
        {"the Black king's square taken by another piece", "e8Q", "", true},
    };
    // Reads "e1-" as a square and a piece letter. An empty text is a step left out, and it has to
    // be caught before the third character is read.
    const auto put = [](Game& g, const std::string& text) {
        if (text.empty()) return;
        g.set_position(pos(text.substr(0, 2).c_str()), text[2] == '-' ? std::nullopt : Piece::from_char_ascii(text[2]));
    };
    for (const Case& c : cases) {
        // The changes of a case are not undone, so the next one needs a new game.
        Game g;
        put(g, c.put);
        put(g, c.put_too);
        EXPECT_EQ(g.caches_consistent(), c.consistent) << c.what;
    }
}

#if KORVANE_CHECKS
// Builds with the checks on (debug builds) end the program at the first make
// or unmake that leaves the caches inconsistent.
TEST(SetPositionDeathTest, CheckedBuildsStopOnAnInconsistentGame) {
    Game g;
    // Fetched before the second king is placed: the legality filter plays moves itself and could
    // trip the check outside EXPECT_DEATH, which would end the test program.
    const Move e2e4 = legal_move(g, "e2e4");
    g.set_position(pos("a3"), Piece{PieceType::King, Player::White});
    // The move itself is legal chess; the check fails because of the extra king on a3. The death
    // happens in a child process, so `g` does not change here.
    EXPECT_DEATH(g.push(e2e4), "the game's caches are inconsistent after push");
}
#endif

TEST(Accessors, KingExistsLooksAtTheRecordedSquare) {
    Game g;
    EXPECT_TRUE(g.king_exists(Player::White));
    EXPECT_TRUE(g.king_exists(Player::Black));
    g.set_position(pos("e1"), std::nullopt);
    EXPECT_FALSE(g.king_exists(Player::White));
    g.set_position(pos("e1"), Piece{PieceType::Queen, Player::White});
    // The recorded square is occupied, but by a queen, and the piece on it has to be a king.
    EXPECT_FALSE(g.king_exists(Player::White));
    // A king of either colour counts.
    g.set_position(pos("e1"), Piece{PieceType::King, Player::Black});
    EXPECT_TRUE(g.king_exists(Player::White));
    // The record now points at the empty square a4, so White counts as having no king even though
    // one stands on e1. Black's entry is separate and stays on e8.
    g.set_king_position(Player::White, pos("a4"));
    EXPECT_EQ(g.get_king_position(Player::White), pos("a4"));
    EXPECT_EQ(g.get_king_position(Player::Black), pos("e8"));
    EXPECT_FALSE(g.king_exists(Player::White));
}

TEST(Accessors, CloneIsIndependent) {
    Game g;
    g.push_history(legal_move(g, "e2e4"));
    Game copy = g.clone();
    EXPECT_EQ(copy.get_move_stack().size(), 1u);
    copy.push_history(legal_move(copy, "e7e5"));
    // Playing on in the copy must not reach the original's move record, board or side to move.
    EXPECT_EQ(g.get_move_stack().size(), 1u);
    EXPECT_EQ(g.fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(copy.fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
}

// ---------------------------------------------------------------------------
// Display and move record

TEST(Display, StartPositionBlock) {
    const Game g;
    std::ostringstream hex;
    // The hash depends on the key tables, so the expected text formats the current value instead
    // of naming a literal.
    hex << std::uppercase << std::hex << g.get_hash();
    // The block starts with a line break and lists row 8 first, with filled symbols for Black and
    // outlined ones for White. When no move is recorded, the "PGN: " line keeps the space at its
    // end.
    const std::string expected = "\nHash: " + hex.str() +
                                 "\n"
                                 "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"
                                 "PGN: \n"
                                 "\n"
                                 "8 |♜|♞|♝|♛|♚|♝|♞|♜|\n"
                                 "7 |♟|♟|♟|♟|♟|♟|♟|♟|\n"
                                 "6 | | | | | | | | |\n"
                                 "5 | | | | | | | | |\n"
                                 "4 | | | | | | | | |\n"
                                 "3 | | | | | | | | |\n"
                                 "2 |♙|♙|♙|♙|♙|♙|♙|♙|\n"
                                 "1 |♖|♘|♗|♕|♔|♗|♘|♖|\n"
                                 "\n"
                                 "   a b c d e f g h\n";
    EXPECT_EQ(g.display(), expected);
    std::ostringstream streamed;
    streamed << g;
    EXPECT_EQ(streamed.str(), expected);
}

TEST(Display, HashIsUpperCaseHexWithoutLeadingZeros) {
    // Remove pieces until the hash has a zero top nibble, then check the text.
    Game g = game_of("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    // The text begins with a line break, so the search for the end of the hash line starts at
    // position 1.
    const std::string first = g.display().substr(0, g.display().find('\n', 1));
    std::ostringstream hex;
    hex << std::uppercase << std::hex << g.get_hash();
    EXPECT_EQ(first, "\nHash: " + hex.str());
    // Puts single pieces on copies of the board until a hash has its top four bits clear. The 62
    // squares and 12 codes allow 744 tries, and with evenly spread keys about one in sixteen fits.
    // The flag stops both loops at the first find.
    bool found_short = false;
    for (int s = 0; s < 64 && !found_short; ++s) {
        for (int code = 1; code <= 12 && !found_short; ++code) {
            Game h = g.clone();
            // Overwriting a king would leave its recorded square without one.
            if (s == h.get_king_position(Player::White).as_usize() ||
                s == h.get_king_position(Player::Black).as_usize())
                continue;
            h.set_position(Position::from_index(s), piece_of(static_cast<PieceCode>(code)));
            if (h.get_hash() >> 60 != 0) continue;
            found_short = true;
            std::ostringstream short_hex;
            short_hex << std::uppercase << std::hex << h.get_hash();
            ASSERT_LT(short_hex.str().size(), 16u);
            // Seven characters for the line break and "Hash: ", then the digits, then one for the
            // closing line break: a padded hash would push that break out of place.
            EXPECT_EQ(h.display().substr(0, 7 + short_hex.str().size() + 1), "\nHash: " + short_hex.str() + "\n");
        }
    }
    EXPECT_TRUE(found_short);
}

TEST(Display, MoveRecordAndBoardAfterMoves) {
    Game g;
    g.push_history(legal_move(g, "e2e4"));
    g.push_history(legal_move(g, "e7e5"));
    g.push_history(legal_move(g, "g1f3"));
    // These entries name the origin file even where no other piece could make the move: e2e4 is
    // "ee4" and g1f3 is "Ngf3". A space follows each entry, also the last.
    EXPECT_EQ(g.get_pgn(), "1. ee4 ee5 2. Ngf3 ");
    const std::string d = g.display();
    EXPECT_NE(d.find("\nFen: rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 0 2\n"), std::string::npos);
    EXPECT_NE(d.find("\nPGN: 1. ee4 ee5 2. Ngf3 \n\n"), std::string::npos);
    EXPECT_NE(d.find("\n5 | | | | |♟| | | |\n4 | | | | |♙| | | |\n3 | | | | | |♘| | |\n"), std::string::npos);
    EXPECT_NE(d.find("\n1 |♖|♘|♗|♕|♔|♗| |♖|\n"), std::string::npos);
}

TEST(Display, MoveRecordStartsAtOneWhateverTheSide) {
    Game g = game_of("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(g.get_pgn(), "");
    g.push_history(legal_move(g, "e7e5"));
    // The number goes before the first, third and fifth recorded move, whichever side made it, so
    // Black's opening move gets "1." like a White one.
    EXPECT_EQ(g.get_pgn(), "1. ee5 ");
    // Special moves in the record; search pushes do not appear.
    Game c = game_of("r3k2r/1P6/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1");
    // A pawn capture is written with its file and an x, castling as O-O, and a plain promotion as
    // the target square with the new piece. The rook can go from f8 to b8 because castling has
    // just put it there and taken the king off e8.
    c.push_history(legal_move(c, "e5d6"));
    c.push_history(legal_move(c, "e8g8"));
    c.push_history(legal_move(c, "b7b8q"));
    c.push_history(legal_move(c, "f8b8"));
    c.push_history(legal_move(c, "e1g1"));
    // Looked up before it is made. It is on the board when the text is built, but not in the
    // record.
    const Move extra = legal_move(c, "b8b2");
    c.push(extra);
    EXPECT_EQ(c.get_pgn(), "1. exd6 O-O 2. b8=Q Rfxb8 3. O-O ");
    c.pop(extra);
}

// ---------------------------------------------------------------------------
// Making and unmaking moves

TEST(MakeUnmake, EveryMoveOfTrickyPositionsRestoresEveryMember) {
    for (const char* fen : TRICKY_FENS) {
        SCOPED_TRACE(fen);
        Game g = game_of(fen);
        const Snapshot start(g);
        // Without the filter the list may hold moves that leave the mover's own king attacked.
        // Those have to be undone exactly as well, so the one-ply loop uses this list and the
        // two-ply loop the legal one.
        MoveList pseudo;
        g.get_moves(pseudo, false);
        MoveList legal_moves;
        g.get_moves(legal_moves, true);
        // The endgame-phase start rescores its king while the legality
        // filter plays king moves; take that state as the reference.
        const Snapshot before(g);
        // In the opening phase the kings' stored values already come from the active table, so the
        // filter must leave no trace.
        if (I::phase(g) == GamePhase::Opening) {
            EXPECT_TRUE(same(before, start));
        }
        for (const Move m : pseudo) {
            SCOPED_TRACE(m.uci_notation());
            g.push(m);
            EXPECT_TRUE(g.caches_consistent());
            EXPECT_EQ(g.get_hash(), fresh_hash(g));
            EXPECT_EQ(g.state_count(), before.states.size() + 1);
            EXPECT_NE(g.player(), before.player);
            g.pop(m);
            // Comparing whole snapshots also catches damage the hash cannot show, such as a stale
            // stored score that would go wrong at the next update of its square.
            EXPECT_TRUE(same(Snapshot(g), before));
        }
        // Two plies deep, with the fresh FEN of each reached position.
        for (const Move m : legal_moves) {
            g.push(m);
            const Snapshot mid(g);
            if (I::phase(g) == GamePhase::Opening) {
                // A game read from the reached position serves as the reference for the
                // incremental hash and score. In the endgame phase the scores may differ, since
                // the reader scores kings with the opening table and a king that has moved carries
                // its endgame value.
                const Game fresh = game_of(g.fen());
                EXPECT_EQ(fresh.get_hash(), g.get_hash()) << m.uci_notation();
                EXPECT_EQ(fresh.score(), g.score()) << m.uci_notation();
            }
            MoveList replies;
            g.get_moves(replies, true);
            // A second snapshot, because listing the replies may rescore the replying side's king
            // in the endgame phase. The replies are measured against the state after that.
            const Snapshot mid_after(g);
            if (I::phase(g) == GamePhase::Opening) {
                EXPECT_TRUE(same(mid_after, mid)) << m.uci_notation();
            }
            for (const Move r : replies) {
                g.push(r);
                EXPECT_TRUE(g.caches_consistent()) << m.uci_notation() << " " << r.uci_notation();
                EXPECT_EQ(g.get_hash(), fresh_hash(g)) << m.uci_notation() << " " << r.uci_notation();
                g.pop(r);
                EXPECT_TRUE(same(Snapshot(g), mid_after)) << m.uci_notation() << " " << r.uci_notation();
            }
            // The first ply is taken back only after its replies have been undone, since `pop`
            // needs the position that its own move produced.
            g.pop(m);
        }
        if (I::phase(g) == GamePhase::Opening) {
            EXPECT_TRUE(same(Snapshot(g), before));
        }
        // Keys do not depend on the score table, so the hash is restored exactly in both phases.
        EXPECT_EQ(g.get_hash(), before.hash);
    }
}

TEST(MakeUnmake, RandomGamesKeepScoreHashAndFenConsistent) {
    // A fixed seed and a plain remainder, instead of a library distribution whose results may
    // vary, make the same choices on each platform.
    std::mt19937_64 rng(20240611);
    for (const char* fen : TRICKY_FENS) {
        for (int game = 0; game < 3; ++game) {
            // The generator is not reseeded between games, so the three games from one position
            // draw different numbers.
            Game g = game_of(fen);
            std::vector<Move> line;
            // The moves of one game need at most 161 of the 512 state entries: the start position
            // and 160 moves.
            for (int ply = 0; ply < 160; ++ply) {
                MoveList moves;
                g.get_moves(moves, true);
                // No legal move means mate or stalemate; leaving here also keeps the remainder
                // below from dividing by zero.
                if (moves.size() == 0) break;
                const Move m = moves[rng() % moves.size()];
                g.push(m);
                line.push_back(m);
                ASSERT_TRUE(g.caches_consistent()) << fen << " ply " << ply;
                ASSERT_EQ(g.get_hash(), fresh_hash(g)) << fen << " ply " << ply;
                // The phase changes when a move is recorded, and this test only pushes, so the
                // phase stays what the start position gave.
                if (I::phase(g) == GamePhase::Opening) {
                    ASSERT_EQ(g.score(), fresh_score(g, OPENING_SQUARE_SCORES));
                }
                const std::string text = g.fen();
                // The round trip holds because no move is recorded: the full-move number stays 1,
                // which is also what a game just read from the text writes.
                ASSERT_EQ(game_of(text).fen(), text);
                // Equal hashes show that the text carries the castling rights, the en-passant file
                // and the side to move without loss.
                ASSERT_EQ(game_of(text).get_hash(), g.get_hash()) << text;
            }
            // Taking the whole line back returns to the start.
            for (auto it = line.rbegin(); it != line.rend(); ++it) g.pop(*it);
            const Game fresh = game_of(fen);
            EXPECT_EQ(g.get_hash(), fresh.get_hash()) << fen;
            EXPECT_EQ(I::board(g), I::board(fresh)) << fen;
            EXPECT_EQ(I::king_positions(g), I::king_positions(fresh)) << fen;
            EXPECT_EQ(g.state_count(), 1u);
            EXPECT_EQ(g.state().bitfield, fresh.state().bitfield);
            // In the endgame phase a king that moved keeps an endgame value after the take-back,
            // so the score may differ from that of a fresh game.
            if (I::phase(g) == GamePhase::Opening) {
                EXPECT_EQ(g.score(), fresh.score()) << fen;
            }
        }
    }
}

TEST(MakeUnmake, DoubleStepFromTheStart) {
    Game g;
    const Snapshot before(g);
    const Move m = legal_move(g, "e2e4");
    g.push(m);
    EXPECT_EQ(g.state().en_passant(), 8);  // no Black pawn beside e4
    EXPECT_EQ(g.state().bitfield, 0xF8);
    EXPECT_EQ(g.player(), Player::Black);
    EXPECT_EQ(g.state_count(), 2u);
    EXPECT_EQ(g.get_hash(), fresh_hash(g));
    // The start score is 0, so what remains is the pawn's value on e4 less its value on e2.
    EXPECT_EQ(g.score(), OPENING_SQUARE_SCORES[W(PieceType::Pawn)][sq("e4")] -
                             OPENING_SQUARE_SCORES[W(PieceType::Pawn)][sq("e2")]);
    g.pop(m);
    EXPECT_TRUE(same(Snapshot(g), before));
}

TEST(MakeUnmake, EnPassantColumnOnlyBesideAnEnemyPawn) {
    Game g;
    // These moves bring the White pawn to e5, beside f5. The last of them is a single step, which
    // leaves no column behind.
    for (const char* text : {"e2e4", "d7d5", "e4e5"}) g.push_history(legal_move(g, text));
    EXPECT_EQ(g.state().en_passant(), 8);
    g.push_history(legal_move(g, "f7f5"));
    // The f file is column 5. Four recorded moves make the number in the text below 1 + 4/2 = 3.
    EXPECT_EQ(g.state().en_passant(), 5);
    EXPECT_EQ(g.fen(), "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");

    struct Case {
        const char* fen;
        const char* move;
        int column;
    };
    // The edge cases guard against wrapping: with squares numbered row by row from a1 = 0, h4 is
    // 31 and a5 is 32, neighbours by number on opposite edges of the board. A comparison by number
    // alone would set a column where no capture exists.
    const Case cases[] = {
        {"4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", "e2e4", 4},  // enemy pawn to the left
        {"4k3/8/8/8/5p2/8/4P3/4K3 w - - 0 1", "e2e4", 4},  // to the right
        {"4k3/8/8/8/3P4/8/4P3/4K3 w - - 0 1", "e2e4", 8},  // own pawn
        {"4k3/8/8/8/3n4/8/4P3/4K3 w - - 0 1", "e2e4", 8},  // enemy piece that is no pawn
        {"4k3/8/8/8/8/3p4/4P3/4K3 w - - 0 1", "e2e4", 8},  // enemy pawn on another row
        {"4k3/8/8/p7/8/8/7P/4K3 w - - 0 1", "h2h4", 8},    // a5 is not beside h4
        {"4k3/8/8/8/8/7p/P7/4K3 w - - 0 1", "a2a4", 8},    // h3 is not beside a4
        {"4k3/8/8/8/1p6/8/P7/4K3 w - - 0 1", "a2a4", 0},  {"4k3/7p/8/6P1/8/8/8/4K3 b - - 0 1", "h7h5", 7},
        {"4k3/p7/8/8/7P/8/8/4K3 b - - 0 1", "a7a5", 8},    // h4 is not beside a5
        {"4k3/7p/P7/8/8/8/8/4K3 b - - 0 1", "h7h5", 8},    // a6 is not beside h5
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5e6", 8},  // a single step clears the column
    };
    for (const Case& c : cases) {
        Game h = game_of(c.fen);
        const Move m = legal_move(h, c.move);  // before the snapshot: the filter may rescore an endgame king
        const Snapshot before(h);
        h.push(m);
        EXPECT_EQ(h.state().en_passant(), c.column) << c.fen << " " << c.move;
        EXPECT_EQ(h.get_hash(), fresh_hash(h)) << c.fen;
        h.pop(m);
        EXPECT_TRUE(same(Snapshot(h), before)) << c.fen;
    }
}

TEST(MakeUnmake, CastlingRightsLostByMovesAndCaptures) {
    struct Case {
        const char* fen;
        const char* move;
        std::uint8_t state_after;
    };
    // The start value 0xF8 holds the four rights, and a move clears bits in it. In h1h8 the rook
    // that leaves costs K (0x10) and the rook it takes costs k (0x40), so 0xF8 becomes 0xA8.
    const Case cases[] = {
        {"r3k2r/8/8/2q2Q2/8/8/8/R3K2R w KQkq - 0 1", "h1h2", 0xE8},  // king-side rook
        {"r3k2r/8/8/2q2Q2/8/8/8/R3K2R w KQkq - 0 1", "a1b1", 0xD8},  // queen-side rook
        {"r3k2r/8/8/2q2Q2/8/8/8/R3K2R w KQkq - 0 1", "e1e2", 0xC8},  // king
        {"r3k2r/8/8/2q2Q2/8/8/8/R3K2R w KQkq - 0 1", "h1h8", 0xA8},  // rook takes rook: K and k
        {"r3k2r/8/8/2q2Q2/8/8/8/R3K2R b KQkq - 0 1", "h8g8", 0xB8},
        {"r3k2r/8/8/2q2Q2/8/8/8/R3K2R b KQkq - 0 1", "a8a1", 0x58},  // q and Q
        {"r3k2r/8/8/2q2Q2/8/8/8/R3K2R b KQkq - 0 1", "e8d8", 0x38},
        // A capture of the Black rook on a8 clears only q.
        {"r3k2r/8/8/2q2Q2/8/8/6B1/R3K2R w KQkq - 0 1", "g2a8", 0x78},
        // A capture of a White rook standing on a8 clears nothing.
        {"R3k2r/8/1n6/8/8/8/8/4K2R b Kkq - 0 1", "b6a8", 0xD8},
        // A Black rook leaving a1 clears White's queen-side right.
        {"4k3/8/8/8/8/8/8/r3K2R b KQ - 0 1", "a1a2", 0x18},
        // Capturing a Black rook on a1 leaves White's right alone.
        {"4k3/8/8/8/8/1N6/8/r3K2R w KQ - 0 1", "b3a1", 0x38},
        // A rook move elsewhere changes nothing.
        {"r3k2r/8/8/8/8/8/7R/R3K3 w KQkq - 0 1", "h2h3", 0xF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        Game g = game_of(c.fen);
        const Snapshot before(g);
        // Parsed against the position before the move and without the legality filter, so nothing
        // is played between the snapshot and the push.
        const std::optional<Move> m = Move::from_uci_notation(c.move, g);
        ASSERT_TRUE(m.has_value());
        g.push(*m);
        EXPECT_EQ(g.state().bitfield, c.state_after);
        EXPECT_EQ(g.get_hash(), fresh_hash(g));
        g.pop(*m);
        EXPECT_TRUE(same(Snapshot(g), before));
    }
}

TEST(MakeUnmake, CastlingMovesKingAndRook) {
    struct Case {
        const char* fen;
        Move move;
        const char* king_from;
        const char* king_to;
        const char* rook_from;
        const char* rook_to;
        std::uint8_t state_after;
    };
    // Both rights of the castling side go, 0x30 for White and 0xC0 for Black. By the rules of
    // chess none of the four moves would be allowed here: the queen on c5 attacks g1 and c1, the
    // one on f5 attacks f8 and c8. The moves are built directly, and `push` makes them without
    // judging them.
    const Case cases[] = {
        {"r3k2r/8/8/2q2Q2/8/8/8/R3K2R w KQkq - 0 1", Move::castling_short(Player::White), "e1", "g1", "h1", "f1", 0xC8},
        {"r3k2r/8/8/2q2Q2/8/8/8/R3K2R w KQkq - 0 1", Move::castling_long(Player::White), "e1", "c1", "a1", "d1", 0xC8},
        {"r3k2r/8/8/2q2Q2/8/8/8/R3K2R b KQkq - 0 1", Move::castling_short(Player::Black), "e8", "g8", "h8", "f8", 0x38},
        {"r3k2r/8/8/2q2Q2/8/8/8/R3K2R b KQkq - 0 1", Move::castling_long(Player::Black), "e8", "c8", "a8", "d8", 0x38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move.uci_notation());
        Game g = game_of(c.fen);
        const Player owner = c.move.owner();
        const Snapshot before(g);
        g.push(c.move);
        // Castling is two piece moves in one push; looking at the rook's squares as well catches a
        // push that moved the king alone.
        EXPECT_FALSE(g.get_position(pos(c.king_from)).has_value());
        EXPECT_FALSE(g.get_position(pos(c.rook_from)).has_value());
        EXPECT_EQ(g.get_position(pos(c.king_to)), (Piece{PieceType::King, owner}));
        EXPECT_EQ(g.get_position(pos(c.rook_to)), (Piece{PieceType::Rook, owner}));
        EXPECT_EQ(g.get_king_position(owner), pos(c.king_to));
        // The king square of the side that did not castle must still be the one in the snapshot.
        EXPECT_EQ(g.get_king_position(the_other(owner)), before.kings[side_index(the_other(owner))]);
        EXPECT_EQ(g.state().bitfield, c.state_after);
        EXPECT_TRUE(g.caches_consistent());
        EXPECT_EQ(g.get_hash(), fresh_hash(g));
        // With four rooks and two queens the total is above 43000, so the opening table is the
        // active one and no king carries an endgame value.
        EXPECT_EQ(g.score(), fresh_score(g, OPENING_SQUARE_SCORES));
        g.pop(c.move);
        EXPECT_EQ(g.get_king_position(owner), pos(c.king_from));
        EXPECT_TRUE(same(Snapshot(g), before));
    }
}

TEST(MakeUnmake, PromotionCapturingACornerRook) {
    Game g = game_of("r3k2r/6P1/8/8/8/8/8/4K3 w kq - 0 1");
    const Move m = legal_move(g, "g7h8q");
    // Taken after `legal_move`, whose filter may rescore the king in this endgame position.
    const Snapshot before(g);
    EXPECT_EQ(m.kind(), MoveKind::Promotion);
    g.push(m);
    EXPECT_EQ(g.get_position(pos("h8")), (Piece{PieceType::Queen, Player::White}));
    EXPECT_FALSE(g.get_position(pos("g7")).has_value());
    EXPECT_EQ(g.state().bitfield, 0x88);  // k cleared, q kept
    EXPECT_EQ(g.get_hash(), fresh_hash(g));
    g.pop(m);
    // The take-back has to put a pawn on g7, not the queen that stood on h8, and return the
    // captured rook together with its castling right.
    EXPECT_EQ(g.get_position(pos("g7")), (Piece{PieceType::Pawn, Player::White}));
    EXPECT_EQ(g.get_position(pos("h8")), (Piece{PieceType::Rook, Player::Black}));
    EXPECT_EQ(g.state().bitfield, 0xC8);
    EXPECT_TRUE(same(Snapshot(g), before));

    // Every promotion piece, for Black too, with and without capture.
    Game b = game_of("4k3/8/8/8/8/8/1p6/R3K3 b Q - 0 1");
    // Running the legality filter once gets the rescoring of the king done before the snapshot, so
    // the `legal_move` calls in the loop leave the score alone.
    MoveList filter_once;
    b.get_moves(filter_once, true);
    const Snapshot b_before(b);
    for (const char* text : {"b2b1q", "b2b1r", "b2b1b", "b2b1n", "b2a1q", "b2a1r", "b2a1b", "b2a1n"}) {
        const Move p = legal_move(b, text);
        b.push(p);
        EXPECT_EQ(b.get_position(Position::from_index(p.end())), (Piece{p.new_piece(), Player::Black})) << text;
        // The third character is the target file: b2a1 takes the rook on a1 and with it White's
        // queen-side right, while b2b1 leaves the right in place.
        EXPECT_EQ(b.state().white_queen_castling(), text[2] != 'a') << text;
        EXPECT_EQ(b.get_hash(), fresh_hash(b)) << text;
        b.pop(p);
        EXPECT_TRUE(same(Snapshot(b), b_before)) << text;
    }
}

TEST(MakeUnmake, EnPassantCaptureAndItsTakeBack) {
    struct Case {
        const char* fen;
        const char* move;
        const char* captured_on;
        const char* lands_on;
        Player owner;
    };
    const Case cases[] = {
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "d5", "d6", Player::White},
        {"4k3/8/8/Pp6/8/8/8/4K3 w - b6 0 1", "a5b6", "b5", "b6", Player::White},
        {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "e4d3", "d4", "d3", Player::Black},
        {"4k3/8/8/8/6Pp/8/8/4K3 b - g3 0 1", "h4g3", "g4", "g3", Player::Black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        Game g = game_of(c.fen);
        const Move m = legal_move(g, c.move);
        const Snapshot before(g);
        // The kind matters: played as an ordinary pawn move, it would leave the captured pawn
        // standing, because that pawn is not on the target square.
        ASSERT_EQ(m.kind(), MoveKind::EnPassant);
        const int from = m.start();
        g.push(m);
        EXPECT_FALSE(g.get_position(pos(c.captured_on)).has_value());
        EXPECT_FALSE(g.get_position(Position::from_index(from)).has_value());
        EXPECT_EQ(g.get_position(pos(c.lands_on)), (Piece{PieceType::Pawn, c.owner}));
        EXPECT_EQ(g.state().en_passant(), 8);
        EXPECT_EQ(g.get_hash(), fresh_hash(g));
        const int lands = sq(c.lands_on), taken = sq(c.captured_on);
        // Stored values carry the owner's sign, so one formula serves both colours: take out the
        // mover on its old square and the captured pawn beside it, then add the mover on its new
        // square.
        EXPECT_EQ(g.score(), before.score - before.past_scores[from] - before.past_scores[taken] +
                                 (*I::piece_scores(g))[make_code(PieceType::Pawn, c.owner)][lands]);
        EXPECT_TRUE(g.caches_consistent());
        g.pop(m);
        EXPECT_EQ(g.get_position(pos(c.captured_on)), (Piece{PieceType::Pawn, the_other(c.owner)}));
        EXPECT_TRUE(same(Snapshot(g), before));
    }
}

TEST(MakeUnmake, KingTakeBackRecordsTheMoversSquare) {
    Game g;
    for (const char* text : {"e2e4", "e7e5"}) g.push_history(legal_move(g, text));
    const Move white_king = legal_move(g, "e1e2");
    g.push(white_king);
    EXPECT_EQ(g.get_king_position(Player::White), pos("e2"));
    // Both kings have moved once this is played, so a take-back that picked the wrong side would
    // spoil an entry checked below.
    const Move black_king = legal_move(g, "e8e7");
    g.push(black_king);
    EXPECT_EQ(g.get_king_position(Player::Black), pos("e7"));
    g.pop(black_king);
    EXPECT_EQ(g.get_king_position(Player::Black), pos("e8"));
    // Taking back Black's move leaves White's king on e2; it returns to e1 only with the take-back
    // of its own move.
    EXPECT_EQ(g.get_king_position(Player::White), pos("e2"));
    g.pop(white_king);
    EXPECT_EQ(g.get_king_position(Player::White), pos("e1"));
    EXPECT_EQ(g.get_king_position(Player::Black), pos("e8"));
}

TEST(MakeUnmake, EndgameKingCarryingItsOpeningValueIsRescoredByTakeBack) {
    // This game starts in the endgame phase with both kings scored by the
    // opening table. Playing and taking back a king move puts the king back
    // with the endgame table: the score moves by the table difference of its
    // square (with the owner's sign), the hash comes back exactly.
    struct Case {
        const char* fen;
        const char* move;
        int delta;
    };
    // The delta is the endgame value less the opening value of the start square: 19970 - 20000 =
    // -30 on e1 and 19970 - 20030 = -60 on g1. Black's values are negative, so on e8 the change is
    // +30. The square the king visits plays no part.
    const Case cases[] = {
        {"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", "e1d1", 19970 - 20000},
        {"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b - - 0 1", "e8f8", -(19970 - 20000)},
        {"6k1/pppppppp/8/8/8/8/PPPPPPPP/6K1 w - - 0 1", "g1h1", 19970 - 20030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        Game g = game_of(c.fen);
        ASSERT_EQ(I::phase(g), GamePhase::Endgame);
        const Snapshot before(g);
        // Read from the text, because the filter behind `legal_move` could rescore the king before
        // the push under test.
        const std::optional<Move> m = Move::from_uci_notation(c.move, g);
        ASSERT_TRUE(m.has_value());
        g.push(*m);
        g.pop(*m);
        // The sum is an int; the cast brings it back to the 16 bits the game keeps.
        EXPECT_EQ(g.score(), static_cast<std::int16_t>(before.score + c.delta));
        EXPECT_EQ(g.get_hash(), before.hash);
        EXPECT_EQ(I::board(g), before.board);
        EXPECT_EQ(I::king_positions(g), before.kings);
        EXPECT_TRUE(g.caches_consistent());
        // Once rescored, further king moves are restored exactly.
        const std::int16_t rescored = g.score();
        // The king's stored value is an endgame one by now, so taking it out and putting it back
        // cancels exactly.
        g.push(*m);
        g.pop(*m);
        EXPECT_EQ(g.score(), rescored);
    }
    // The legality filter's own push/pop of king moves rescores the same way.
    Game g = game_of("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1");
    const Snapshot before(g);
    MoveList moves;
    g.get_moves(moves, true);
    // White is to move, so the filter plays moves of the White king: 19970 - 20000 = -30. The
    // Black king keeps its opening value.
    EXPECT_EQ(g.score(), static_cast<std::int16_t>(before.score - 30));
    EXPECT_EQ(g.get_hash(), before.hash);
    EXPECT_TRUE(g.caches_consistent());
}

namespace {

// A snapshot with only the top `n` entries of its state stack: what a game
// that dropped its recorded states holds of the states of one that kept them.
Snapshot top_states(Snapshot s, std::size_t n) {
    s.states.erase(s.states.begin(), s.states.end() - static_cast<std::ptrdiff_t>(n));
    return s;
}

}  // namespace

// Dropping the states of recorded moves leaves every other member as it
// was, also those a game set up from its FEN would not give back: squares a
// short FEN row never visited (key 0) and kings carrying their opening-table
// scores in the endgame phase. The game then goes on exactly as one that
// kept its states: recorded moves, a line made and taken back, and an
// en-passant right that the dropped states held only at their top.
TEST(MakeUnmake, DroppingRecordedStatesKeepsTheGame) {
    Game kept = game_of("4k3/pppppppp/5/8/8/8/PPPPPPPP/4K3 w - - 0 1");
    ASSERT_EQ(I::phase(kept), GamePhase::Endgame);
    // Read without the legal-move list, whose tests of king moves would
    // rescore the kings.
    for (const char* m : {"e2e4", "d7d5", "e4e5", "f7f5"}) kept.push_history(*Move::from_uci_notation(m, kept));
    ASSERT_EQ(kept.state().en_passant(), 5);
    ASSERT_FALSE(kept.scores_settled());
    Game dropped = kept;
    dropped.drop_recorded_states();
    EXPECT_EQ(dropped.state_count(), 1u);
    EXPECT_EQ(dropped.free_states(), MAX_STATES - 1);
    EXPECT_TRUE(same(Snapshot(dropped), top_states(Snapshot(kept), 1)));
    EXPECT_EQ(dropped.display(), kept.display());

    for (Game* g : {&kept, &dropped}) {
        g->push_history(legal_move(*g, "e5f6"));
        g->push_history(legal_move(*g, "e8f7"));
    }
    ASSERT_EQ(dropped.state_count(), 3u);
    EXPECT_TRUE(same(Snapshot(dropped), top_states(Snapshot(kept), 3)));
    for (Game* g : {&kept, &dropped}) {
        std::vector<Move> line;
        for (const char* m : {"f6g7", "f7g7", "e1d1"}) {
            line.push_back(legal_move(*g, m));
            g->push(line.back());
        }
        for (auto it = line.rbegin(); it != line.rend(); ++it) g->pop(*it);
    }
    EXPECT_TRUE(same(Snapshot(dropped), top_states(Snapshot(kept), 3)));
    EXPECT_TRUE(dropped.caches_consistent());
    EXPECT_EQ(dropped.display(), kept.display());
}

TEST(MakeUnmakeDeathTest, StateStackIsNeverWrittenPastItsEnd) {
    // The created position plus 511 moves fill the 512 entries exactly (in
    // a build with a larger record, KORVANE_MAX_STATES, all of its entries).
    Game g;
    const Snapshot before(g);
    const char* cycle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::vector<Move> line;
    for (std::size_t i = 0; i + 1 < MAX_STATES; ++i) {
        const Move m = legal_move(g, cycle[i % 4]);
        g.push(m);
        line.push_back(m);
    }
    EXPECT_EQ(g.state_count(), MAX_STATES);
    EXPECT_EQ(g.free_states(), 0u);
    EXPECT_DEATH(g.push(*Move::from_uci_notation("f6g8", g)), "");
    for (auto it = line.rbegin(); it != line.rend(); ++it) g.pop(*it);
    EXPECT_TRUE(same(Snapshot(g), before));
}
