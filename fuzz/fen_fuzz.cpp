// Fuzz target: the FEN reader, then for every game it accepts the legal move
// list, a shallow perft, the FEN writer, the display and the move record, and
// make/unmake of every legal move checked field by field.
//
// Exactly two differences after a push and pop of the same move are the
// engine's defined behaviour and are not flagged:
//  - in a game already in the Endgame phase, a king that still carried its
//    opening-table score is scored with the endgame table when pop puts it
//    back (a king move, castling, or a captured king), so `score` and that
//    square's `past_scores` change by the difference of the two entries;
//  - a square that a short FEN row never visited keeps 0 in `past_hashes`
//    until a piece first lands there; once pop has emptied it again it holds
//    EMPTY_HASH, and `hash` changes by that key.
// Anything else that is not restored exactly traps.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/game_internals.hpp"
#include "../tests/support/reference_rules.hpp"
#include "chess/game.hpp"
#include "tools/perft.hpp"

using namespace korvane;
using I = korvane::GameInternals;

namespace {

[[noreturn]] void fail(const char* what, const Game& game) {
    std::fprintf(stderr, "fen_fuzz: %s\nposition: %s\n", what, game.fen().c_str());
    std::fflush(stderr);
    __builtin_trap();
}

void check(bool ok, const char* what, const Game& game) {
    if (!ok) fail(what, game);
}

// The squares that push and pop of `m` write.
std::vector<int> touched_squares(Move m) {
    switch (m.kind()) {
        case MoveKind::Normal:
        case MoveKind::Promotion: return {m.start(), m.end()};
        case MoveKind::CastlingShort:
        case MoveKind::CastlingLong: {
            const CastlingSquares c = castling_squares(m.owner(), m.kind());
            return {c.king_from, c.king_to, c.rook_from, c.rook_to};
        }
        case MoveKind::EnPassant: {
            const int row = m.owner() == Player::White ? 32 : 24;
            return {m.end(), row + m.start_col(), row + m.end_col()};
        }
    }
    return {};
}

int king_count(const Game& g, Player side) {
    int n = 0;
    for (const PieceCode c : I::board(g)) n += c != NO_PIECE && type_of(c) == PieceType::King && owner_of(c) == side;
    return n;
}

bool same_states(const Game& a, const Game& b) {
    if (I::states(a).size() != I::states(b).size()) return false;
    for (std::size_t i = 0; i < I::states(a).size(); ++i)
        if (!(I::states(a)[i] == I::states(b)[i])) return false;
    return true;
}

// Score and hash of the board computed afresh: every occupied square with
// the table the game scores it by now, empty squares as EMPTY_HASH.
std::uint64_t fresh_hash(const Game& g) {
    std::uint64_t h = g.state().hash() ^ (g.player() == Player::Black ? BLACK_HASH : 0);
    for (int sq = 0; sq < 64; ++sq) h ^= SQUARE_HASHES[I::board(g)[sq]][sq];
    return h;
}

std::int16_t opening_score(const Game& g) {
    std::uint16_t s = 0;
    for (int sq = 0; sq < 64; ++sq)
        s = static_cast<std::uint16_t>(s + static_cast<std::uint16_t>(OPENING_SQUARE_SCORES[I::board(g)[sq]][sq]));
    return static_cast<std::int16_t>(s);
}

// Each square's cached score is its piece's entry in the opening table, or,
// for a king in the Endgame phase, in either table.
void check_square_scores(const Game& g) {
    for (int sq = 0; sq < 64; ++sq) {
        const PieceCode c = I::board(g)[sq];
        const std::int16_t s = I::past_scores(g)[sq];
        if (c == NO_PIECE) {
            check(s == 0, "empty square with a score", g);
            continue;
        }
        const bool opening = s == OPENING_SQUARE_SCORES[c][sq];
        const bool endgame_king =
            I::phase(g) == GamePhase::Endgame && type_of(c) == PieceType::King && s == ENDGAME_SQUARE_SCORES[c][sq];
        check(opening || endgame_king, "square score matches no table", g);
    }
    check(g.caches_consistent(), "score or hash differ from their caches", g);
}

// Push and pop of `m` restore `before` apart from the two defined exceptions.
void check_restored(const Game& before, const Game& after, Move m) {
    check(I::board(after) == I::board(before), "board not restored", after);
    check(I::bitboards(after) == I::bitboards(before), "bitboards not restored", after);
    check(after.player() == before.player(), "side to move not restored", after);
    check(I::king_positions(after) == I::king_positions(before), "king squares not restored", after);
    check(same_states(after, before), "state stack not restored", after);
    check(I::phase(after) == I::phase(before) && I::piece_scores(after) == I::piece_scores(before), "phase changed",
          after);
    check(std::ranges::equal(after.get_move_stack(), before.get_move_stack()), "move record changed", after);

    const std::vector<int> touched = touched_squares(m);
    std::uint16_t score = static_cast<std::uint16_t>(before.score());
    std::uint64_t hash = before.get_hash();
    for (int sq = 0; sq < 64; ++sq) {
        const bool is_touched = std::find(touched.begin(), touched.end(), sq) != touched.end();
        const PieceCode c = I::board(after)[sq];
        if (!is_touched) {
            check(I::past_scores(after)[sq] == I::past_scores(before)[sq], "untouched square score changed", after);
            check(I::past_hashes(after)[sq] == I::past_hashes(before)[sq], "untouched square key changed", after);
            continue;
        }
        check(I::past_scores(after)[sq] == (*I::piece_scores(after))[c][sq], "square not scored with the current table",
              after);
        check(I::past_hashes(after)[sq] == SQUARE_HASHES[c][sq], "square key not the piece's key", after);
        if (I::past_scores(after)[sq] != I::past_scores(before)[sq])
            check(I::phase(after) == GamePhase::Endgame && c != NO_PIECE && type_of(c) == PieceType::King &&
                      I::past_scores(before)[sq] == OPENING_SQUARE_SCORES[c][sq],
                  "score changed by push/pop outside the endgame king rule", after);
        if (I::past_hashes(after)[sq] != I::past_hashes(before)[sq])
            check(c == NO_PIECE && I::past_hashes(before)[sq] == 0,
                  "key changed by push/pop outside the unvisited-square rule", after);
        score = static_cast<std::uint16_t>(score - static_cast<std::uint16_t>(I::past_scores(before)[sq]) +
                                           static_cast<std::uint16_t>(I::past_scores(after)[sq]));
        hash ^= I::past_hashes(before)[sq] ^ I::past_hashes(after)[sq];
    }
    check(after.score() == static_cast<std::int16_t>(score), "score not restored", after);
    check(after.get_hash() == hash, "hash not restored", after);
    check(after.caches_consistent(), "caches inconsistent after pop", after);
}

// The FEN text of `g` reads back to the same position, and writes the same
// text again.
void check_fen_round_trip(const Game& g, const std::string& text) {
    Result<Game> read = Game::new_(text);
    if (!read) {
        // Only a line of play that captured a king leaves a board the
        // reader refuses.
        check(king_count(g, Player::White) == 0 || king_count(g, Player::Black) == 0, "written FEN does not read back",
              g);
        return;
    }
    const Game& r = read.value();
    check(I::board(r) == I::board(g), "FEN round trip: board", g);
    check(r.player() == g.player(), "FEN round trip: side to move", g);
    check(r.state() == g.state(), "FEN round trip: state", g);
    check(I::states(r).size() == 1, "FEN round trip: state stack", g);
    check(r.score() == opening_score(g), "FEN round trip: score", g);
    check(r.get_hash() == fresh_hash(g), "FEN round trip: hash", g);
    check(r.caches_consistent(), "FEN round trip: caches", g);
    const auto recorded = [&](Player side) {
        return I::board(g)[g.get_king_position(side).as_usize()] == make_code(PieceType::King, side) &&
               king_count(g, side) == 1;
    };
    if (recorded(Player::White) && recorded(Player::Black))
        check(I::king_positions(r) == I::king_positions(g), "FEN round trip: kings", g);
    check(r.fen() == text.substr(0, text.rfind(' ')) + " 1", "FEN round trip: text", g);
}

// The attack test done square by square on the board bytes.
bool plain_is_targeted(const Game& g, int square, Player player) {
    const int row = square >> 3, col = square & 7;
    const auto enemy = [&](int r, int c, PieceType a, PieceType b) {
        if (r < 0 || r > 7 || c < 0 || c > 7) return false;
        const PieceCode code = I::board(g)[r * 8 + c];
        return code != NO_PIECE && owner_of(code) != player && (type_of(code) == a || type_of(code) == b);
    };
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
            if ((dr || dc) && enemy(row + dr, col + dc, PieceType::King, PieceType::King)) return true;
    static constexpr int JUMPS[8][2] = {{1, 2}, {2, 1}, {-1, -2}, {-2, -1}, {1, -2}, {-2, 1}, {-1, 2}, {2, -1}};
    for (const auto& j : JUMPS)
        if (enemy(row + j[0], col + j[1], PieceType::Knight, PieceType::Knight)) return true;
    const int forward = player == Player::White ? 1 : -1;
    if (enemy(row + forward, col + 1, PieceType::Pawn, PieceType::Pawn) ||
        enemy(row + forward, col - 1, PieceType::Pawn, PieceType::Pawn))
        return true;
    static constexpr int RAYS[8][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    for (int k = 0; k < 8; ++k) {
        const PieceType slider = k < 4 ? PieceType::Rook : PieceType::Bishop;
        int r = row + RAYS[k][0], c = col + RAYS[k][1];
        while (r >= 0 && r <= 7 && c >= 0 && c <= 7) {
            if (I::board(g)[r * 8 + c] != NO_PIECE) {
                if (enemy(r, c, PieceType::Queen, slider)) return true;
                break;
            }
            r += RAYS[k][0];
            c += RAYS[k][1];
        }
    }
    return false;
}

void check_attack_test(const Game& g) {
    for (int sq = 0; sq < 64; ++sq)
        for (const Player p : {Player::White, Player::Black})
            check(g.is_targeted(Position::from_index(sq), p) == plain_is_targeted(g, sq, p),
                  "attack test differs from the square-by-square test", g);
}

// The engine's legal list must equal the make / test / unmake filter's, in
// order.
void check_legal_list(Game& g, const MoveList& legal) {
    const std::vector<Move> expected = korvane::testing::reference_legal_moves(g);
    check(std::ranges::equal(expected, legal), "legal list differs from the plain legality filter", g);
}

// Every check on one position; `deep` adds perft and the legality oracle.
void check_position(Game& g, bool deep) {
    check_square_scores(g);
    const std::string text = g.fen();
    check_fen_round_trip(g, text);
    (void)g.display();
    (void)g.get_pgn();

    MoveList legal;
    g.get_moves(legal, true);
    check(g.caches_consistent(), "caches inconsistent after get_moves", g);
    if (deep) {
        check_attack_test(g);
        check_legal_list(g, legal);
        const std::uint8_t depth = legal.size() <= 8 ? 3 : 2;
        const Game before = g;
        const std::uint64_t paths = perft(g, depth);
        check(I::board(g) == I::board(before) && same_states(g, before), "perft did not restore the game", g);
        if (depth == 2) {
            std::uint64_t sum = 0;
            for (const Move m : legal) {
                g.push(m);
                MoveList reply;
                g.get_moves(reply, true);
                sum += reply.size();
                g.pop(m);
            }
            check(sum == paths, "perft 2 differs from the sum of reply counts", g);
        }
    }

    for (const Move m : legal) {
        (void)m.pgn_notation();
        const std::string uci = m.uci_notation();
        const std::optional<Move> read = Move::from_uci_notation(uci, g);
        check(read && *read == m, "from_uci_notation does not invert uci_notation", g);

        const Game before = g;
        g.push(m);
        check(g.caches_consistent(), "caches inconsistent after push", g);
        check(g.player() != before.player(), "push did not switch sides", g);
        check(I::states(g).size() == I::states(before).size() + 1, "push did not add a state", g);
        if (deep) check_fen_round_trip(g, g.fen());
        g.pop(m);
        check_restored(before, g, m);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return -1;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Result<Game> read = Game::new_(text);
    if (!read) return 0;
    Game game = std::move(read.value());
    // A second king of one side is refused: pop of a move of the king the
    // game does not record would record that one instead
    // (FuzzFindings.SecondKingOfOneSide).
    check(king_count(game, Player::White) == 1 && king_count(game, Player::Black) == 1,
          "accepted a position without exactly one king per side", game);
    check_position(game, true);

    // A short recorded game, seeded by the position's hash: it exercises the
    // move record, the phase rule and the positions after a switch to the
    // Endgame phase.
    int ply = 0;
    const korvane::testing::WalkPlan plan{.seed = game.get_hash(), .games = 1, .plies = 7, .record = true};
    const auto walk = korvane::testing::random_walk(game, plan, [&](Game& g, const MoveList&) {
        if (ply > 0) check_position(g, ply == 6);
        ++ply;
    });
    check(walk.inconsistent.empty(), "caches inconsistent in a recorded game", game);
    return 0;
}
