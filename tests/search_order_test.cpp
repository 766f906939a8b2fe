// Move ordering: the ordering key of every kind of move, the history reward
// arithmetic, the stable order of equal keys, and the killer and history
// updates on a cut-off.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "chess/game.hpp"
#include "search/search.hpp"
#include "support/chess_helpers.hpp"

using namespace korvane;
using korvane::testing::game_of;
using korvane::testing::legal_move;

namespace {

// The same position as a default-constructed Game, which the cut-off test relies on when it
// compares a searched game's FEN with this string.
constexpr std::string_view START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// One row asks for the exact key of one move. The pv and killer strings are resolved in the same
// position as the move, so each must be legal there. Lower keys are searched earlier.
struct KeyCase {
    const char* what;
    std::string_view fen;
    const char* move;
    const char* pv;      // nullptr: no pv move
    const char* killer;  // nullptr: no killer move
    // The index is piece code * 64 + square, with a1 = 0 and h8 = 63. The background value 5
    // exposes a lookup of the wrong counter: it would give 9,999,995 instead of the expected key.
    int history_index;   // -1: all counters 0; otherwise this counter holds history_value, the rest 5
    std::uint16_t history_value;
    std::uint32_t key;
};

}  // namespace

// The expected keys form bands: 0 for the pv move, 1 for the killer, 2 to 8 for promotions, 12 for
// en passant, around 1000 for captures, 100,000 for castling, and 10,000,000 minus the counter for
// quiet moves. Even a full counter of 65535 leaves a quiet move at 9,934,465, so history reorders
// quiet moves among themselves but cannot lift one above castling.
TEST(MoveScore, KeysOfEveryKindOfMove) {
    // Several rows satisfy two rules at once and fix which one wins: pv beats killer, either beats
    // the move's own kind, and a capturing promotion is keyed by the promoted piece alone. Among
    // captures an even trade is 1000; pawn takes queen falls to 992 and queen takes pawn rises to
    // 1008, so cheap pieces taking valuable ones come first.
    const KeyCase cases[] = {
        {"pv and killer at once", START, "g1f3", "g1f3", "g1f3", -1, 0, 0},
        {"pv only", START, "g1f3", "g1f3", "e2e4", -1, 0, 0},
        {"killer only", START, "g1f3", "b1c3", "g1f3", -1, 0, 1},
        {"quiet, counter 0", START, "g1f3", "b1c3", "e2e4", -1, 0, 10'000'000},
        // White knight to f3: counter 3 * 64 + 21.
        {"quiet, White knight to f3", START, "g1f3", nullptr, nullptr, 213, 1234, 9'998'766},
        // White pawn to e4: counter 4 * 64 + 28.
        {"quiet, counter at its top", START, "e2e4", nullptr, nullptr, 284, 65535, 9'934'465},
        // White knight to a1: counter 192; Black king to h8: counter 767.
        {"quiet, White knight to a1", "4k3/8/8/8/8/8/2N5/4K3 w - - 0 1", "c2a1", nullptr, nullptr, 192, 77, 9'999'923},
        {"quiet, Black king to h8", "6k1/8/8/8/8/8/8/4K3 b - - 0 1", "g8h8", nullptr, nullptr, 767, 500, 9'999'500},
        {"pawn takes queen", "4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", nullptr, nullptr, -1, 0, 992},
        {"queen takes pawn", "4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", nullptr, nullptr, -1, 0, 1008},
        {"king takes rook", "4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "e1e2", nullptr, nullptr, -1, 0, 1095},
        {"king takes pawn", "4k3/8/8/8/8/8/4p3/4K3 w - - 0 1", "e1e2", nullptr, nullptr, -1, 0, 1099},
        {"knight takes knight", "4k3/8/8/8/8/5n2/8/4K1N1 w - - 0 1", "g1f3", nullptr, nullptr, -1, 0, 1000},
        {"Black bishop takes rook", "4k3/8/8/2b5/8/R7/8/4K3 b - - 0 1", "c5a3", nullptr, nullptr, -1, 0, 998},
        {"capture with a killer elsewhere", "4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", nullptr, "e1f1", -1, 0, 992},
        {"capture as killer", "4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", nullptr, "e4d5", -1, 0, 1},
        {"promotion to queen", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", nullptr, nullptr, -1, 0, 2},
        {"promotion to rook", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8r", nullptr, nullptr, -1, 0, 6},
        {"promotion to bishop", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8b", nullptr, nullptr, -1, 0, 8},
        {"promotion to knight", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", nullptr, nullptr, -1, 0, 8},
        {"capturing promotion to knight", "rn2k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8n", nullptr, nullptr, -1, 0, 8},
        {"capturing promotion to queen", "rn2k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8q", nullptr, nullptr, -1, 0, 2},
        {"Black promotion to rook", "4k3/8/8/8/8/8/p7/4K3 b - - 0 1", "a2a1r", nullptr, nullptr, -1, 0, 6},
        {"promotion as pv", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", "b7b8n", nullptr, -1, 0, 0},
        {"promotion, pv another promotion", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", "b7b8b", "b7b8q", -1, 0, 8},
        {"en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", nullptr, nullptr, -1, 0, 12},
        {"Black en passant", "4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "e4d3", nullptr, nullptr, -1, 0, 12},
        {"en passant as killer", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", nullptr, "e5d6", -1, 0, 1},
        {"short castling", "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", nullptr, nullptr, -1, 0, 100'000},
        {"long castling", "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", nullptr, nullptr, -1, 0, 100'000},
        {"Black short castling", "r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", "e8g8", nullptr, nullptr, -1, 0, 100'000},
        {"castling as pv", "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", "e1c1", nullptr, -1, 0, 0},
        {"castling, pv the other castling", "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", "e1g1", "e1g1", -1, 0, 100'000},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Game game = game_of(c.fen);
        const Move m = legal_move(game, c.move);
        // Resolving the pv through legal_move gives it the full identity of a generated move,
        // including kind and captured piece, which the comparison needs.
        const std::optional<Move> pv = c.pv ? std::optional<Move>(legal_move(game, c.pv)) : std::nullopt;
        const std::optional<Move> killer = c.killer ? std::optional<Move>(legal_move(game, c.killer)) : std::nullopt;
        // The braces zero every counter, so rows with index -1 expect exactly 10,000,000 for a
        // quiet move.
        History history{};
        if (c.history_index >= 0) {
            history.fill(5);
            history[static_cast<std::size_t>(c.history_index)] = c.history_value;
        }
        EXPECT_EQ(move_score(m, pv, killer, history), c.key);
    }
}

TEST(MoveScore, MovesDifferingInKindOrCaptureAreNotThePvMove) {
    // A pv move with the capture's squares but without its captured piece is
    // another move; so is a normal pawn move with a promotion's squares.
    Game capture = game_of("4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1");
    const Move takes = legal_move(capture, "e4d5");
    // Built by hand because no legal move in this position has these squares without a captured
    // piece.
    const Move same_squares =
        Move::normal(make_code(PieceType::Pawn, Player::White), takes.start(), takes.end(), NO_PIECE);
    const History history{};
    // The lookalike is passed as both pv and killer, so matching on squares alone would give 0 or
    // 1. The expected 992 is the ordinary capture key.
    EXPECT_EQ(move_score(takes, same_squares, same_squares, history), 992u);

    Game promote = game_of("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    const Move queen = legal_move(promote, "b7b8q");
    const Move pawn_step =
        Move::normal(make_code(PieceType::Pawn, Player::White), queen.start(), queen.end(), NO_PIECE);
    // Again 0 or 1 would betray a comparison by squares; 2 is the plain queen promotion key.
    EXPECT_EQ(move_score(queen, pawn_step, pawn_step, history), 2u);
}

// The reward is depth cubed, scaled by (1 - counter / 10000) and truncated. From 9000 at depth 21:
// 9261 * 0.1 = 926.1, giving 9926. Counters at 10000 or above stay put, yet 10000 is not a hard
// ceiling: a single reward from below may pass it, as 0 at depth 32 becomes 32768 and 9999 becomes
// 10002.
TEST(HistoryReward, Figures) {
    struct Case {
        std::uint16_t before;
        std::uint8_t remaining_depth;
        std::uint16_t after;
    };
    const Case cases[] = {
        {0, 2, 8},          {0, 10, 1000},      {5000, 3, 5013},  // 27 * 0.5 = 13.5, truncated
        {100, 4, 163},      {9000, 21, 9926},   {0, 1, 1},          {0, 0, 0},          {9999, 1, 9999},
        {9999, 32, 10002},  {0, 21, 9261},      {0, 22, 10648},     {0, 32, 32768},     {10000, 5, 10000},
        {10000, 32, 10000}, {12000, 30, 12000}, {32768, 32, 32768}, {65535, 32, 65535},
    };
    for (const Case& c : cases) {
        // First, middle and last counter of the 768, so that an indexing error at either end shows
        // up.
        for (const int index : {0, 213, 767}) {
            History history{};
            // A non-zero background makes both a stray addition and a stray reset of another
            // counter visible in the loop below.
            history.fill(3);
            history[static_cast<std::size_t>(index)] = c.before;
            reward_history(history, index, c.remaining_depth);
            EXPECT_EQ(history[static_cast<std::size_t>(index)], c.after)
                << c.before << " at remaining depth " << int(c.remaining_depth);
            for (std::size_t i = 0; i < history.size(); ++i)
                if (static_cast<int>(i) != index) {
                    ASSERT_EQ(history[i], 3) << i;
                }
        }
    }
}

TEST(MoveOrdering, EqualKeysKeepGenerationOrderAndHistoryMovesAMoveAhead) {
    // At depth 1 from the start position b1c3 and g1f3 both score 50, the
    // most of any move, and b1c3 is generated first. The root keeps the
    // earlier of two equal scores, so the order of the two decides.
    const Game start;
    const std::atomic<bool> running{true};
    // Table and history are new on each call. A shared table could hand the previous run's best
    // move to the next one as its pv, which would hide the effect of the counters.
    const auto best_at_depth_1 = [&](std::uint16_t b1c3_counter, std::uint16_t g1f3_counter) {
        TranspositionTable table(1000);
        History history{};
        history[3 * 64 + 18] = b1c3_counter;  // White knight to c3
        history[3 * 64 + 21] = g1f3_counter;  // White knight to f3
        const std::optional<RootResult> r = get_best_move_entry(start, running, 1, table, history);
        EXPECT_TRUE(r && r->best_move);
        EXPECT_EQ(r->score, 50);
        return r && r->best_move ? r->best_move->uci_notation() : std::string();
    };
    EXPECT_EQ(best_at_depth_1(0, 0), "b1c3");
    EXPECT_EQ(best_at_depth_1(7, 7), "b1c3");
    // One point is enough: the keys are 9,999,993 for b1c3 and 9,999,992 for g1f3, so the later
    // generated move goes first and wins the tie in score.
    EXPECT_EQ(best_at_depth_1(7, 8), "g1f3");
    EXPECT_EQ(best_at_depth_1(0, 1), "g1f3");
    // Here the counters differ in favour of b1c3, so generation order and history agree.
    EXPECT_EQ(best_at_depth_1(2, 1), "b1c3");
}

TEST(CutOff, KillerAndHistoryRewardOfTheCuttingMove) {
    // With beta far below any real score the first move searched cuts off:
    // it is the pv move if there is one, else the killer, else the first
    // move of the ordered list (b1c3 is generated first at the start).
    const std::atomic<bool> running{true};
    struct Case {
        const char* what;
        const char* pv;      // pv of a shallower table entry, or nullptr
        const char* killer;  // killer slot of ply 1, or nullptr
        std::uint8_t remaining_depth;
        const char* cutting;
        int history_index;
        // Depth cubed, since the counter starts at zero: 8 at depth 2 and 27 at depth 3.
        std::uint16_t reward;
    };
    const Case cases[] = {
        {"first generated move", nullptr, nullptr, 2, "b1c3", 3 * 64 + 18, 8},
        {"killer first", nullptr, "e2e4", 2, "e2e4", 4 * 64 + 28, 8},
        {"pv before killer", "d2d4", "e2e4", 2, "d2d4", 4 * 64 + 27, 8},
        {"reward grows with the depth", nullptr, nullptr, 3, "b1c3", 3 * 64 + 18, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game game;
        TranspositionTable table(1000);
        if (c.pv) {
            TableEntry e;
            e.score = 0;
            e.pv = legal_move(game, c.pv);
            // Shallower than the depth searched, so the entry supplies a move to try first without
            // its score answering the node, even though it is flagged exact.
            e.depth = 1;
            e.flag = NodeType::Exact;
            table.insert(game.get_hash(), e);
        }
        History history{};
        SearchContext context{table, running, history};
        // A reference into the context, so the killer planted below is what the search reads, and
        // the search's own update is visible here afterwards.
        KillerMoves& killers = context.killer_moves;
        // Slot 1 matches the ply passed to the search; a killer in another slot would not be tried
        // at this node.
        if (c.killer) killers[1] = legal_move(game, c.killer);
        // The window is -32767 to -30000, so an ordinary score of the first move already reaches
        // beta.
        const std::optional<std::int16_t> score =
            get_best_move_score(game, context, c.remaining_depth, 1, -32767, -30000);
        ASSERT_TRUE(score.has_value());
        EXPECT_GE(*score, -30000);
        // In the pv row this also shows replacement: the planted e2e4 must give way to d2d4.
        EXPECT_EQ(killers[1], legal_move(game, c.cutting));
        for (std::size_t i = 0; i < killers.size(); ++i)
            if (i != 1) {
                EXPECT_EQ(killers[i], NO_MOVE) << i;
            }
        // Exactly one counter may change, so a reward given to a move tried deeper in the tree
        // would fail here too.
        for (std::size_t i = 0; i < history.size(); ++i)
            EXPECT_EQ(history[i], static_cast<int>(i) == c.history_index ? c.reward : 0) << i;
        const std::optional<TableEntry> stored = table.get(game.get_hash());
        ASSERT_TRUE(stored.has_value());
        // A cut-off proves only that the score is at least the stored one, because the remaining
        // moves were not searched.
        EXPECT_EQ(stored->flag, NodeType::LowerBound);
        // In the pv row this shows that the planted depth-1 entry has been overwritten by the
        // deeper result.
        EXPECT_EQ(stored->depth, c.remaining_depth);
        EXPECT_EQ(stored->pv, legal_move(game, c.cutting));
        EXPECT_EQ(stored->score, *score);
        // The search plays moves on this very game object, so it must have taken all of them back,
        // also when leaving early.
        EXPECT_EQ(game.fen(), std::string(START));
    }
}

// The capture's key of 992 puts it ahead of the quiet moves near 10,000,000, so it is searched
// first and cuts off. Captures are ordered without the counters, and the whole history must stay
// zero, where a quiet move would have earned 8 at this depth.
TEST(CutOff, ACaptureBecomesTheKillerButEarnsNoHistory) {
    const std::atomic<bool> running{true};
    Game game = game_of("4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1");
    TranspositionTable table(1000);
    History history{};
    SearchContext context{table, running, history};
    KillerMoves& killers = context.killer_moves;
    const std::optional<std::int16_t> score = get_best_move_score(game, context, 2, 1, -32767, -30000);
    ASSERT_TRUE(score.has_value());
    EXPECT_EQ(killers[1], legal_move(game, "e4d5"));
    for (std::size_t i = 0; i < history.size(); ++i) EXPECT_EQ(history[i], 0) << i;
}
