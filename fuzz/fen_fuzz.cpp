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

#include "chess/game.hpp"
#include "tools/perft.hpp"

using namespace korvane;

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
        case MoveKind::CastlingShort: {
            const int base = m.owner() == Player::White ? 0 : 56;
            return {base + 4, base + 5, base + 6, base + 7};
        }
        case MoveKind::CastlingLong: {
            const int base = m.owner() == Player::White ? 0 : 56;
            return {base + 0, base + 2, base + 3, base + 4};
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
    for (const PieceCode c : g.board) n += c != NO_PIECE && type_of(c) == PieceType::King && owner_of(c) == side;
    return n;
}

bool same_states(const Game& a, const Game& b) {
    if (a.state_stack.size() != b.state_stack.size()) return false;
    for (std::size_t i = 0; i < a.state_stack.size(); ++i)
        if (!(a.state_stack[i] == b.state_stack[i])) return false;
    return true;
}

// Score and hash of the board computed afresh: every occupied square with
// the table the game scores it by now, empty squares as EMPTY_HASH.
std::uint64_t fresh_hash(const Game& g) {
    std::uint64_t h = g.state().hash() ^ (g.current_player == Player::Black ? BLACK_HASH : 0);
    for (int sq = 0; sq < 64; ++sq) h ^= SQUARE_HASHES[g.board[sq]][sq];
    return h;
}

std::int16_t opening_score(const Game& g) {
    std::uint16_t s = 0;
    for (int sq = 0; sq < 64; ++sq)
        s = static_cast<std::uint16_t>(s + static_cast<std::uint16_t>(OPENING_SQUARE_SCORES[g.board[sq]][sq]));
    return static_cast<std::int16_t>(s);
}

// Each square's cached score is its piece's entry in the opening table, or,
// for a king in the Endgame phase, in either table.
void check_square_scores(const Game& g) {
    for (int sq = 0; sq < 64; ++sq) {
        const PieceCode c = g.board[sq];
        const std::int16_t s = g.past_scores[sq];
        if (c == NO_PIECE) {
            check(s == 0, "empty square with a score", g);
            continue;
        }
        const bool opening = s == OPENING_SQUARE_SCORES[c][sq];
        const bool endgame_king =
            g.phase == GamePhase::Endgame && type_of(c) == PieceType::King && s == ENDGAME_SQUARE_SCORES[c][sq];
        check(opening || endgame_king, "square score matches no table", g);
    }
    check(g.caches_consistent(), "score or hash differ from their caches", g);
}

// Push and pop of `m` restore `before` apart from the two defined exceptions.
void check_restored(const Game& before, const Game& after, Move m) {
    check(after.board == before.board, "board not restored", after);
    check(after.piece_bb == before.piece_bb, "bitboards not restored", after);
    check(after.current_player == before.current_player, "side to move not restored", after);
    check(after.king_positions == before.king_positions, "king squares not restored", after);
    check(same_states(after, before), "state stack not restored", after);
    check(after.phase == before.phase && after.piece_scores == before.piece_scores, "phase changed", after);
    check(after.move_stack == before.move_stack, "move record changed", after);

    const std::vector<int> touched = touched_squares(m);
    std::uint16_t score = static_cast<std::uint16_t>(before.score);
    std::uint64_t hash = before.hash;
    for (int sq = 0; sq < 64; ++sq) {
        const bool is_touched = std::find(touched.begin(), touched.end(), sq) != touched.end();
        const PieceCode c = after.board[sq];
        if (!is_touched) {
            check(after.past_scores[sq] == before.past_scores[sq], "untouched square score changed", after);
            check(after.past_hashes[sq] == before.past_hashes[sq], "untouched square key changed", after);
            continue;
        }
        check(after.past_scores[sq] == (*after.piece_scores)[c][sq], "square not scored with the current table", after);
        check(after.past_hashes[sq] == SQUARE_HASHES[c][sq], "square key not the piece's key", after);
        if (after.past_scores[sq] != before.past_scores[sq])
            check(after.phase == GamePhase::Endgame && c != NO_PIECE && type_of(c) == PieceType::King &&
                      before.past_scores[sq] == OPENING_SQUARE_SCORES[c][sq],
                  "score changed by push/pop outside the endgame king rule", after);
        if (after.past_hashes[sq] != before.past_hashes[sq])
            check(c == NO_PIECE && before.past_hashes[sq] == 0,
                  "key changed by push/pop outside the unvisited-square rule", after);
        score = static_cast<std::uint16_t>(score - static_cast<std::uint16_t>(before.past_scores[sq]) +
                                           static_cast<std::uint16_t>(after.past_scores[sq]));
        hash ^= before.past_hashes[sq] ^ after.past_hashes[sq];
    }
    check(after.score == static_cast<std::int16_t>(score), "score not restored", after);
    check(after.hash == hash, "hash not restored", after);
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
    check(r.board == g.board, "FEN round trip: board", g);
    check(r.current_player == g.current_player, "FEN round trip: side to move", g);
    check(r.state() == g.state(), "FEN round trip: state", g);
    check(r.state_stack.size() == 1, "FEN round trip: state stack", g);
    check(r.score == opening_score(g), "FEN round trip: score", g);
    check(r.hash == fresh_hash(g), "FEN round trip: hash", g);
    check(r.caches_consistent(), "FEN round trip: caches", g);
    const auto recorded = [&](Player side) {
        return g.board[g.king_square(side)] == make_code(PieceType::King, side) && king_count(g, side) == 1;
    };
    if (recorded(Player::White) && recorded(Player::Black))
        check(r.king_positions == g.king_positions, "FEN round trip: kings", g);
    check(r.fen() == text.substr(0, text.rfind(' ')) + " 1", "FEN round trip: text", g);
}

// The attack test done square by square on the board bytes.
bool plain_is_targeted(const Game& g, int square, Player player) {
    const int row = square >> 3, col = square & 7;
    const auto enemy = [&](int r, int c, PieceType a, PieceType b) {
        if (r < 0 || r > 7 || c < 0 || c > 7) return false;
        const PieceCode code = g.board[r * 8 + c];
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
            if (g.board[r * 8 + c] != NO_PIECE) {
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

// The legality filter done the plain way, on the board as it stands: the
// pseudo-legal list, where a normal move of a piece on no line through the
// king is kept untested while the king is not in check, and every other move
// is played and kept when the mover's king (its recorded square after the
// move) is not attacked. The engine's list must equal it, in order.
void check_legal_list(Game& g, const MoveList& legal) {
    MoveList pseudo;
    g.get_moves(pseudo, false);
    std::vector<Move> expected;
    const Player us = g.current_player;
    const Position king = g.get_king_position(us);
    const bool in_check = g.is_targeted(king, us);
    for (const Move m : pseudo) {
        if (m.kind() == MoveKind::Normal && !in_check) {
            const int dr = m.start_position().row - king.row;
            const int dc = m.start_position().col - king.col;
            if (dr != 0 && dc != 0 && dr != dc && dr != -dc) {
                expected.push_back(m);
                continue;
            }
        }
        g.push(m);
        const bool attacked = g.is_targeted(g.get_king_position(us), us);
        g.pop(m);
        if (!attacked) expected.push_back(m);
    }
    check(expected.size() == legal.size(), "legal list differs from the plain legality filter", g);
    for (std::size_t i = 0; i < expected.size(); ++i)
        check(expected[i] == legal[i], "legal list differs from the plain legality filter", g);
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
        check(g.board == before.board && same_states(g, before), "perft did not restore the game", g);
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
        check(g.current_player != before.current_player, "push did not switch sides", g);
        check(g.state_stack.size() == before.state_stack.size() + 1, "push did not add a state", g);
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

    // A few recorded moves, chosen by the position's hash: they exercise the
    // move record, the phase rule and the positions after a switch to the
    // Endgame phase.
    for (int ply = 0; ply < 6; ++ply) {
        MoveList legal;
        game.get_moves(legal, true);
        if (legal.empty()) break;
        game.push_history(legal[game.hash % legal.size()]);
        check_position(game, ply == 5);
    }
    return 0;
}
