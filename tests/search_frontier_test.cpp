// The depth-1 and quiescence searches against a plain reference written
// straight from their rules: every pseudo-legal move made, searched and
// taken back in generation order, no move settled without being made, no
// piece skipped. The engine's versions generate one piece at a time and
// leave out moves whose result is known; on positions of seeded random walks
// (both game phases, kings still carrying opening scores in the endgame) and
// on windows around, far from and at the ends of the score range, they must
// give the same score and leave the game exactly as the reference does (a
// make and unmake can rescore a king for good). The engine's quiescence
// search takes the victims by value where that order leaves no trace, and
// keeps the generation order elsewhere; the walks reach both.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "chess/game.hpp"
#include "search/search.hpp"
#include "support/game_internals.hpp"
#include "support/reference_search.hpp"
#include "support/sanitized_build.hpp"

using namespace korvane;
using korvane::testing::reference_depth_1;
using korvane::testing::reference_quiescence;

namespace {

// Everything a search may change on the game for good.
void expect_same_game(const Game& a, const Game& b) {
    EXPECT_EQ(a.score(), b.score());
    EXPECT_EQ(a.get_hash(), b.get_hash());
    EXPECT_EQ(GameInternals::past_scores(a), GameInternals::past_scores(b));
    EXPECT_EQ(GameInternals::board(a), GameInternals::board(b));
}

struct Window {
    std::int16_t alpha, beta;
};

// Windows relative to the side's static score: null windows just below and
// above it, wider ones, a full window and the two ends of the range.
std::vector<Window> windows_for(const Game& game, std::mt19937_64& rng) {
    const int stand_pat = game.player() == Player::White ? game.score() : -static_cast<int>(game.score());
    auto clamp = [](int v) { return static_cast<std::int16_t>(std::max(-32767, std::min(32767, v))); };
    std::vector<Window> w;
    for (int k = 0; k < 3; ++k) {
        // Mostly near the static score, where settling by bounds is tight.
        const int offset = k == 0 ? static_cast<int>(rng() % 1201) - 600 : static_cast<int>(rng() % 161) - 40;
        const std::int16_t a = clamp(stand_pat + offset);
        w.push_back({a, clamp(a + 1)});
        w.push_back({a, clamp(a + 1 + static_cast<int>(rng() % 400))});
    }
    w.push_back({-32767, 32767});
    w.push_back({-32767, -32700});
    w.push_back({32700, 32767});
    return w;
}

constexpr std::string_view STARTS[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    // Endgames from the start, the kings scored by the opening table until
    // they move: the quiescence search keeps the generation order there.
    "4k3/pp3ppp/2n1b3/3p4/3P4/2N1B3/PP3PPP/4K3 w - - 0 1",
    "2r1k3/pp3ppp/2n5/3p4/3P4/2N5/PP3PPP/2R1K3 b - - 0 1",
    // Crowded, with captures everywhere: the quiescence trees are large and
    // the order they are searched in matters most.
    "r3k2r/p1pqppb1/bnpnp3/3PN3/1p2P3/2N3pQ/PPPBBPPP/RK5R w KQkq - 0 1",
};

}  // namespace

TEST(FrontierSearches, MatchThePlainReferenceOnRandomPositions) {
    std::mt19937_64 rng(77);
    const std::atomic<bool> running{true};
    TranspositionTable table(1 << 10);
    History history{};
    bool saw_unsettled_endgame = false;
    int order_free = 0, in_generation_order = 0;
    auto compare = [&](const Game& game) {
        SCOPED_TRACE(game.fen());
        const std::uint8_t real_depth = static_cast<std::uint8_t>(1 + rng() % 8);
        ++(game.order_free() ? order_free : in_generation_order);
        for (const Window w : windows_for(game, rng)) {
            SCOPED_TRACE(std::to_string(w.alpha) + " " + std::to_string(w.beta));
            Game reference = game.clone();
            Game engine = game.clone();
            SearchContext context{table, running, history};
            const std::optional<std::int16_t> depth_1 =
                get_best_move_score_depth_1(engine, context, w.alpha, w.beta, real_depth);
            ASSERT_TRUE(depth_1.has_value());
            EXPECT_EQ(*depth_1, reference_depth_1(reference, w.alpha, w.beta, real_depth));
            expect_same_game(engine, reference);

            Game reference_q = game.clone();
            Game engine_q = game.clone();
            const std::optional<std::int16_t> q = quiescence_search(engine_q, context, w.alpha, w.beta, real_depth);
            ASSERT_TRUE(q.has_value());
            EXPECT_EQ(*q, reference_quiescence(reference_q, w.alpha, w.beta, real_depth));
            expect_same_game(engine_q, reference_q);
        }
    };
    // A sample of the walks under the sanitizers.
    const int walks = korvane::testing::SANITIZED_BUILD ? 8 : 48;
    for (int walk = 0; walk < walks; ++walk) {
        const std::string_view start = STARTS[static_cast<std::size_t>(walk) % std::size(STARTS)];
        Result<Game> r = Game::new_(start);
        ASSERT_TRUE(r.ok());
        Game game = r.value();
        for (int ply = 0; ply < 50; ++ply) {
            compare(game);
            if (GameInternals::phase(game) == GamePhase::Endgame) {
                const std::size_t k = game.get_king_position(game.player()).as_usize();
                const PieceCode king = GameInternals::board(game)[k];
                if (GameInternals::past_scores(game)[k] != (*GameInternals::piece_scores(game))[king][k])
                    saw_unsettled_endgame = true;
                // The legality filter below rescores the kings of a game in
                // the endgame for good, so positions whose kings still carry
                // their opening scores are rare on a walk; the same position
                // read from its FEN has both.
                Result<Game> fresh = Game::new_(game.fen());
                ASSERT_TRUE(fresh.ok());
                compare(fresh.value());
            }
            MoveList legal;
            game.get_moves(legal, true);
            if (legal.empty() || game.free_states() < 2) break;
            game.push_history(legal[static_cast<std::size_t>(rng() % legal.size())]);
        }
    }
    // The walks reach the case the skipping must respect, and both orders
    // of the quiescence search: the victims by value and the generation order.
    EXPECT_TRUE(saw_unsettled_endgame);
    EXPECT_GT(order_free, 100);
    EXPECT_GT(in_generation_order, 100);
}

namespace {

// The quiescence search as the engine ran it before it took victims by
// value: the plain reference in generation order, but a child whose
// stand-pat alone reaches its beta settled without making the move, unless
// making and taking it back rescores a king. Where an empty square still
// lacks its key (a short FEN row), the moves a search makes leave their
// mark on the hash, so there the engine must make exactly these moves.
std::int16_t settling_quiescence(Game& g, std::int16_t alpha, std::int16_t beta, int real_depth) {
    using korvane::testing::wrap16;
    alpha = std::max(alpha, wrap16(g.score() * static_cast<int>(g.player())));
    if (alpha >= beta) return beta;
    MoveList moves;
    g.get_moves(moves, false);
    if (moves.empty()) return korvane::testing::reference_no_move(g, MATE_QUIESCENCE, real_depth);
    for (const Move m : moves) {
        if (!korvane::testing::reference_tactical(m)) continue;
        std::int16_t s;
        const std::int16_t child_stand_pat = wrap16(g.score_after(m) * -static_cast<int>(g.player()));
        if (!g.unmake_rescores(m) && std::max(wrap16(-beta), child_stand_pat) >= wrap16(-alpha)) {
            s = alpha;
        } else {
            g.push(m);
            s = wrap16(-settling_quiescence(g, wrap16(-beta), wrap16(-alpha), real_depth + 1));
            g.pop(m);
        }
        alpha = std::max(alpha, s);
        if (alpha >= beta) return beta;
    }
    return alpha;
}

}  // namespace

TEST(FrontierSearches, KeepTheGenerationOrderWhileAnEmptySquareLacksItsKey) {
    // Short rows: f8-h8 are named by no FEN field, and the pawn on g7
    // promotes onto g8 (or takes on f8 or h8 once a piece has come there);
    // f6-h6, and White's first move may take en passant on f6.
    std::mt19937_64 rng(5);
    const std::atomic<bool> running{true};
    TranspositionTable table(1 << 10);
    History history{};
    int compared = 0, kept_in_order = 0;
    for (int walk = 0; walk < 16; ++walk) {
        Result<Game> r = Game::new_(walk % 2 ? "rnbqkbnr/ppppp1pp/5/4Pp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"
                                             : "r3k/1P4P1/8/8/8/8/1p4p1/R3K2R w KQq - 0 1");
        ASSERT_TRUE(r.ok());
        Game game = r.value();
        for (int ply = 0; ply < 30; ++ply) {
            SCOPED_TRACE(game.fen());
            kept_in_order += !game.order_free();
            for (const Window w : windows_for(game, rng)) {
                SCOPED_TRACE(std::to_string(w.alpha) + " " + std::to_string(w.beta));
                Game reference = game.clone(), plain = game.clone(), engine = game.clone();
                SearchContext context{table, running, history};
                const std::optional<std::int16_t> q = quiescence_search(engine, context, w.alpha, w.beta, 1);
                ASSERT_TRUE(q.has_value());
                EXPECT_EQ(*q, settling_quiescence(reference, w.alpha, w.beta, 1));
                EXPECT_EQ(*q, reference_quiescence(plain, w.alpha, w.beta, 1));
                expect_same_game(engine, reference);
                ++compared;
            }
            MoveList legal;
            game.get_moves(legal, true);
            if (legal.empty()) break;
            game.push_history(legal[static_cast<std::size_t>(rng() % legal.size())]);
        }
    }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(kept_in_order, 100);
}

TEST(FrontierSearches, AnEmptySquareWithoutItsKeyMattersWhereTheQuiescenceSearchLandsOnIt) {
    // It lands on empty squares only by promoting (the eighth row: the
    // first is always complete), which needs a pawn below, on a square
    // occupied now, and by taking en passant at its first node.
    const struct {
        std::string_view fen;
        bool order_free;
    } cases[] = {
        {START_FEN, true},
        {"rnbqk/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQq - 0 1", false},          // f8-h8
        {"rnbqk/ppppp3/8/8/8/8/PPPPPPPP/RNBQKBNR w KQq - 0 1", true},             // no pawn can come below f8-h8
        {"rnbqkbnr/ppppp1pp/5/4Pp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false},  // f6 takes en passant
        {"rnbqkbnr/ppppp1pp/5/4Pp2/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3", true},    // no en passant
        {"rnbqkbnr/ppp1pppp/5/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", true},   // d6 has its key
        {"rnbqkbnr/pppppppp/8/8/4P/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", true},      // f4-h4: never landed on
    };
    for (const auto& c : cases) {
        Result<Game> r = Game::new_(c.fen);
        ASSERT_TRUE(r.ok()) << c.fen;
        EXPECT_EQ(r.value().order_free(), c.order_free) << c.fen;
    }
}

TEST(FrontierSearches, QuietMovesStaySearchedWhileAKingMayBeRescored) {
    // An endgame reached by play in which White's king (f3) still carries
    // its opening score. In generation order the king's moves come before
    // those of the pieces on the fourth row and above; each of them rescores
    // the king for good, and with the window (725, 726) a quiet move of one
    // of those later pieces then lifts the score above alpha although it
    // could not before the king moved. Found by a random walk.
    Result<Game> r = Game::new_("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10");
    ASSERT_TRUE(r.ok());
    Game game = r.value();
    const std::string_view moves =
        "b2b3 h7h6 h2h3 g8h8 a1b1 h6h5 c4f7 a6a5 f7d5 c6b8 g5h4 b8d7 h4f6 g4f3 f6h4 d7b6 a3a4 f8f6 d5f7 c5d4 "
        "f7c4 a8d8 h4g5 d8e8 c4f7 b6c8 g5c1 e7e6 e2f3 e6d7 f3f6 d4c3 f6d6 d7g4 b1a1 g4g6 d6e5 c3e5 g1h1 g6e6 "
        "f1e1 b7b6 h3h4 e6h3 h1g1 h3d7 d3d4 d7d4 f7g6 c7c6 b3b4 d4d5 c1g5 e5f6 g5e3 a5b4 a1a3 d5d2 g6h7 e8e5 "
        "e3f4 e5e6 e1d1 f6c3 g1f1 e6e8 f4g3 d2f2 f1f2 g7g6 f2f3 e8e5 d1d8 h8g7 d8e8 g7h7 g3e5 c6c5";
    for (std::size_t at = 0; at < moves.size(); at += 5) {
        const std::optional<Move> m = to_move(game, moves.substr(at, 4));
        ASSERT_TRUE(m.has_value()) << moves.substr(at, 4);
        game.push_history(*m);
    }
    ASSERT_EQ(game.fen(), "2n1R3/7k/1p4p1/2p1B2p/Pp2P2P/R1b2K2/2P3P1/8 w - - 0 40");
    ASSERT_EQ(GameInternals::phase(game), GamePhase::Endgame);

    const std::atomic<bool> running{true};
    TranspositionTable table(1 << 10);
    History history{};
    SearchContext context{table, running, history};
    Game reference = game.clone();
    const std::optional<std::int16_t> score = get_best_move_score_depth_1(game, context, 725, 726, 3);
    ASSERT_TRUE(score.has_value());
    EXPECT_EQ(*score, reference_depth_1(reference, 725, 726, 3));
    EXPECT_EQ(*score, 726);
    expect_same_game(game, reference);
}
