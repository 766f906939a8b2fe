#pragma once

// The game record: board, side to move, incremental score and hash, the
// recorded moves, king squares and the stack of castling / en-passant states.
//
// Invariants kept by every operation here:
//  1. score == 16-bit sum of past_scores;
//  2. hash == XOR of past_hashes, the top state's key, and BLACK_HASH when
//     Black is to move;
//  3. an empty square has past_scores 0 and past_hashes EMPTY_HASH (or 0 when
//     a short FEN row never visited it); an occupied one holds its piece's
//     values as computed when the piece was put there;
//  4. the state stack is never empty.
// A king keeps the contribution it was given under the opening table until it
// is next put on a square, even after the game has switched to the endgame.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chess/move.hpp"
#include "chess/tables.hpp"
#include "chess/types.hpp"
#include "util/error.hpp"
#include "util/static_list.hpp"

namespace korvane {

enum class GamePhase : std::uint8_t { Opening = 0, Endgame = 1 };

// Upper bound on the pseudo-legal moves of any position the FEN reader
// accepts. The reader refuses material that could not arise from the start
// position (more than 16 pieces, 8 pawns, or more promoted pieces than
// missing pawns), which caps one side at nine queens, two rooks, two
// bishops, two knights and a king: at most 9*27 + 2*14 + 2*13 + 2*8 + 8 + 2
// = 323 pseudo-legal moves. The list is sized above that so it can never
// overflow and no move is ever dropped.
inline constexpr std::size_t MAX_MOVES = 336;
using MoveList = StaticList<Move, MAX_MOVES>;

inline constexpr std::size_t MAX_STATES = 512;

struct Game {
    std::int16_t score = 0;
    Player current_player = Player::White;
    std::vector<Move> move_stack;
    GamePhase phase = GamePhase::Opening;
    std::uint64_t hash = 0;
    std::array<PieceCode, 64> board{};
    std::array<std::int16_t, 64> past_scores{};
    std::array<std::uint64_t, 64> past_hashes{};
    const SquareScores* piece_scores = &OPENING_SQUARE_SCORES;
    std::array<Position, 2> king_positions{};
    StaticList<GameState, MAX_STATES> state_stack;
    // Bitboards beside the board, one per piece code (code 0: the empty
    // squares), kept by set_square; they serve the attack test.
    std::array<std::uint64_t, 13> piece_bb{};

    // The standard start position.
    Game();
    // An empty board without any state, for the FEN reader to fill.
    struct NoInit {};
    explicit Game(NoInit) {}

    [[nodiscard]] static Result<Game> new_(std::string_view fen);
    [[nodiscard]] std::string fen() const;
    [[nodiscard]] Game clone() const { return *this; }

    [[nodiscard]] Player player() const { return current_player; }
    [[nodiscard]] std::uint64_t get_hash() const { return hash; }
    [[nodiscard]] std::span<const Move> get_move_stack() const { return move_stack; }
    [[nodiscard]] GameState state() const { return state_stack.back(); }
    [[nodiscard]] std::size_t state_count() const { return state_stack.size(); }

    [[nodiscard]] std::optional<Piece> get_position(Position p) const { return piece_of(board[p.as_usize()]); }
    [[nodiscard]] PieceCode at(int square) const { return board[square]; }
    [[nodiscard]] Position get_king_position(Player p) const { return king_positions[side_index(p)]; }
    void set_king_position(Player p, Position pos) { king_positions[side_index(p)] = pos; }
    [[nodiscard]] int king_square(Player p) const { return king_positions[side_index(p)].as_usize(); }
    // Whether the square recorded for that side's king holds a king of
    // either colour (false once the king has been captured in a line of play).
    [[nodiscard]] bool king_exists(Player p) const {
        const PieceCode c = board[king_square(p)];
        return c != NO_PIECE && type_of(c) == PieceType::King;
    }

    // Puts a piece (or nothing) on a square, keeping score and hash.
    void set_position(Position p, std::optional<Piece> x) { set_square(p.as_usize(), code_of(x)); }
    void set_square(int i, PieceCode code) {
        hash ^= past_hashes[i];
        const std::int16_t ps = (*piece_scores)[code][i];
        const std::uint64_t ph = SQUARE_HASHES[code][i];
        score = static_cast<std::int16_t>(static_cast<std::uint16_t>(score) -
                                          static_cast<std::uint16_t>(past_scores[i]) + static_cast<std::uint16_t>(ps));
        const std::uint64_t bit = 1ULL << i;
        piece_bb[board[i]] ^= bit;
        piece_bb[code] ^= bit;
        board[i] = code;
        past_scores[i] = ps;
        past_hashes[i] = ph;
        hash ^= ph;
    }

    // The phase rule: the sum of absolute fresh piece scores below 43000.
    [[nodiscard]] bool is_endgame() const;
    void update_phase();

    // Make / unmake. `push` fails hard rather than write past the state
    // stack; callers keep their games far below that bound.
    void push(Move m);
    void pop(Move m);
    // The score `push(m)` would leave, computed without playing the move.
    [[nodiscard]] std::int16_t score_after(Move m) const {
        const auto& t = *piece_scores;
        auto u = [](std::int16_t v) { return static_cast<std::uint16_t>(v); };
        std::uint16_t s = u(score);
        const int from = m.start(), to = m.end();
        switch (m.kind()) {
            case MoveKind::Normal:
                s = static_cast<std::uint16_t>(s - u(past_scores[from]) - u(past_scores[to]) + u(t[m.piece()][to]));
                break;
            case MoveKind::Promotion:
                s = static_cast<std::uint16_t>(s - u(past_scores[from]) - u(past_scores[to]) +
                                               u(t[make_code(m.new_piece(), m.owner())][to]));
                break;
            case MoveKind::EnPassant: {
                const int captured = (from & ~7) | m.end_col();
                s = static_cast<std::uint16_t>(s - u(past_scores[from]) - u(past_scores[captured]) -
                                               u(past_scores[to]) + u(t[make_code(PieceType::Pawn, m.owner())][to]));
                break;
            }
            default: {
                const int base = m.owner() == Player::White ? 0 : 56;
                const bool short_side = m.kind() == MoveKind::CastlingShort;
                const int rook_from = base + (short_side ? 7 : 0), rook_to = base + (short_side ? 5 : 3);
                const int king_to = base + (short_side ? 6 : 2);
                s = static_cast<std::uint16_t>(s - u(past_scores[rook_from]) - u(past_scores[base + 4]) -
                                               u(past_scores[rook_to]) - u(past_scores[king_to]) +
                                               u(t[make_code(PieceType::Rook, m.owner())][rook_to]) +
                                               u(t[make_code(PieceType::King, m.owner())][king_to]));
                break;
            }
        }
        return static_cast<std::int16_t>(s);
    }
    // Whether make and unmake of `m` leave a lasting change: in the endgame
    // phase a king put back is rescored with the endgame table.
    [[nodiscard]] bool unmake_rescores(Move m) const {
        if (phase != GamePhase::Endgame) return false;
        if (m.kind() == MoveKind::CastlingShort || m.kind() == MoveKind::CastlingLong) return true;
        if (m.kind() == MoveKind::Normal && type_of(m.piece()) == PieceType::King) return true;
        const PieceCode c = m.captured();
        return c != NO_PIECE && type_of(c) == PieceType::King;
    }
    void push_history(Move m);

    // Room left on the state stack for moves played on this game.
    [[nodiscard]] std::size_t free_states() const { return MAX_STATES - state_stack.size(); }

    // Move generation (movegen.cpp).
    void get_moves(MoveList& moves, bool verify_king);
    // The tactical moves of the pseudo-legal list, in the same order.
    void get_tactical_moves(MoveList& moves) const;
    // The own pieces that may have a tactical move (every piece that has one
    // among them), and the tactical moves of one of them, appended in the
    // order get_tactical_moves gives them: for a search that generates one
    // piece at a time, square by square.
    [[nodiscard]] std::uint64_t tactical_candidates() const;
    void append_piece_tactical_moves(MoveList& moves, int square) const;
    // Whether the pseudo-legal list would hold any move.
    [[nodiscard]] bool has_pseudo_legal_move() const;
    // The pseudo-legal moves of the piece on `square` alone, appended in the
    // order the full list gives them; and of those only the captures,
    // promotions and en-passant captures. For a search that generates one
    // piece at a time.
    void append_piece_moves(MoveList& moves, int square) const;
    void append_piece_captures(MoveList& moves, int square) const;
    [[nodiscard]] bool is_targeted(Position position, Player player) const {
        return is_attacked(position.as_usize(), player);
    }
    [[nodiscard]] bool is_attacked(int square, Player player) const {
        return is_attacked_with(square, player, ~piece_bb[NO_PIECE], 0);
    }
    // The attack test on a board whose occupancy is `occupied`, ignoring
    // enemy pieces on the squares of `removed`: it answers for a move made on
    // the board without playing it.
    [[nodiscard]] bool is_attacked_with(int square, Player player, std::uint64_t occupied, std::uint64_t removed) const;
    // Rebuilds the bitboards from the board bytes.
    void rebuild_bitboards();
    [[nodiscard]] bool in_check() const { return is_attacked(king_square(current_player), current_player); }

    // Display (display.cpp).
    [[nodiscard]] std::string get_pgn() const;
    [[nodiscard]] std::string display() const;

    // Recomputes score and hash from the board caches, for checks in tests
    // and debug builds.
    [[nodiscard]] bool caches_consistent() const;
};

std::ostream& operator<<(std::ostream& os, const Game& game);

inline constexpr std::string_view START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

}  // namespace korvane
