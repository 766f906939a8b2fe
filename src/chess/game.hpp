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
//  4. the state stack is never empty;
//  5. a side's king, while it is on the board, is the only one of its side
//     and stands on the square recorded for it (a line of play may capture
//     it; the recorded square then holds whatever came there).
// caches_consistent() checks them all from the board.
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

// The record's room for states: the created position's plus one per move
// currently played on the game. A build can choose a larger record with
// the CMake cache variable KORVANE_MAX_STATES (-DKORVANE_MAX_STATES=n); the
// tests run long games on such a build to compare it with one that drops
// the states of recorded moves (drop_recorded_states).
#ifndef KORVANE_MAX_STATES
#define KORVANE_MAX_STATES 512
#endif
inline constexpr std::size_t MAX_STATES = KORVANE_MAX_STATES;
static_assert(MAX_STATES >= 512, "the record holds at least the 512 states the commands and tools count on");

// Cache consistency checks after every make and unmake: on where NDEBUG is
// not defined (debug builds), off in release builds; a build can choose with
// -DKORVANE_CHECKS=0 or 1.
#ifndef KORVANE_CHECKS
#ifdef NDEBUG
#define KORVANE_CHECKS 0
#else
#define KORVANE_CHECKS 1
#endif
#endif

// The lowest and highest square score of every piece code, over all
// squares. The two phases' tables differ only for the kings, so the opening
// table serves both.
struct SquareScoreRange {
    std::array<std::int16_t, 13> low{}, high{};
};
[[nodiscard]] const SquareScoreRange& square_score_range();

class Game {
public:
    // The standard start position.
    Game();

    [[nodiscard]] static Result<Game> new_(std::string_view fen);
    [[nodiscard]] std::string fen() const;
    [[nodiscard]] Game clone() const { return *this; }

    // White-relative evaluation: the sum of the squares' contributions.
    [[nodiscard]] std::int16_t score() const { return score_; }
    [[nodiscard]] Player player() const { return current_player_; }
    [[nodiscard]] std::uint64_t get_hash() const { return hash_; }
    [[nodiscard]] std::span<const Move> get_move_stack() const { return move_stack_; }
    [[nodiscard]] GameState state() const { return state_stack_.back(); }
    [[nodiscard]] std::size_t state_count() const { return state_stack_.size(); }
    // Room left on the state stack for moves played on this game.
    [[nodiscard]] std::size_t free_states() const { return MAX_STATES - state_stack_.size(); }
    // Drops the states of the recorded moves, keeping only the current one,
    // so the whole room is free again for the moves to come. Recorded moves
    // are never taken back, and the only reader of a state below the top is
    // the `pop` of a move played on top of it: for a game with no move
    // played by `push` on top of its recorded ones (the caller's duty), the
    // board, score, hash, current state, recorded moves and phase stay
    // exactly as they were. (A game rebuilt from its FEN would not do: a
    // king keeps the score it was given under the opening table, and a
    // square a short FEN row never visited keeps its key.)
    void drop_recorded_states() {
        const GameState current = state();
        state_stack_.clear();
        state_stack_.push_back(current);
    }

    [[nodiscard]] std::optional<Piece> get_position(Position p) const { return piece_of(board_[p.as_usize()]); }
    [[nodiscard]] Position get_king_position(Player p) const { return king_positions_[side_index(p)]; }
    void set_king_position(Player p, Position pos) { king_positions_[side_index(p)] = pos; }
    // Whether the square recorded for that side's king holds a king of
    // either colour (false once the king has been captured in a line of play).
    [[nodiscard]] bool king_exists(Player p) const {
        const PieceCode c = board_[king_square(p)];
        return c != NO_PIECE && type_of(c) == PieceType::King;
    }
    // Whether the side to move's king (the square recorded for it) is
    // attacked.
    [[nodiscard]] bool in_check() const { return is_targeted(get_king_position(current_player_), current_player_); }

    // Puts a piece (or nothing) on a square, keeping score and hash.
    void set_position(Position p, std::optional<Piece> x) { set_position(p.as_usize(), code_of(x)); }

    // The phase rule: the sum of absolute fresh piece scores below 43000.
    [[nodiscard]] bool is_endgame() const;
    void update_phase();

    // Make / unmake. `push` fails hard rather than write past the state
    // stack; callers keep their games far below that bound.
    void push(Move m);
    void pop(Move m);
    void push_history(Move m);
    // The score `push(m)` would leave, computed without playing the move.
    [[nodiscard]] std::int16_t score_after(Move m) const;
    // Whether make and unmake of `m` leave a lasting change: in the endgame
    // phase a king put back is rescored with the endgame table.
    [[nodiscard]] bool unmake_rescores(Move m) const {
        if (phase_ != GamePhase::Endgame) return false;
        if (m.kind() == MoveKind::CastlingShort || m.kind() == MoveKind::CastlingLong) return true;
        if (m.kind() == MoveKind::Normal && type_of(m.piece()) == PieceType::King) return true;
        const PieceCode c = m.captured();
        return c != NO_PIECE && type_of(c) == PieceType::King;
    }
    // Whether making and taking back any move, anywhere in the tree below,
    // leaves the score as it was: always in the opening phase; in the endgame
    // once every king on the board is scored by the endgame table (a king put
    // back is rescored, see unmake_rescores, which then changes nothing).
    [[nodiscard]] bool scores_settled() const;
    // Whether the order in which the quiescence search tries its moves
    // leaves no trace on the game below this position: the scores are
    // settled, and no move of it lands on an empty square still without its
    // key. A square that a FEN row too short never named keeps key 0 until
    // a piece first comes and goes, which changes the hash for good. The
    // quiescence search lands on empty squares only by promoting without a
    // capture and by capturing en passant (possible only where the position
    // itself names the column: its moves never give the right); every other
    // move lands on an occupied square, so its pawns only ever stand on
    // squares occupied now (or on the en-passant square). A promotion onto
    // an unkeyed square of the eighth row (the first is always complete)
    // therefore needs the square below it occupied now.
    [[nodiscard]] bool order_free() const {
        constexpr std::uint64_t ROW_8 = 0xFF00000000000000ULL;
        const std::uint64_t empty = piece_bb_[NO_PIECE];
        if (unkeyed_ & empty & ROW_8 & (~empty << 8)) return false;
        const int ep = state().en_passant();
        if (ep < 8 && (unkeyed_ >> ((current_player_ == Player::White ? 40 : 16) + ep) & 1)) return false;
        return scores_settled();
    }
    // The most and the least a quiet move (no capture, no promotion) of the
    // piece on `square` can change the score by, seen from the piece's owner:
    // the best and worst square of its type against the square it stands on.
    // For any piece but a king, whose scores differ between the phases.
    struct ScoreBounds {
        int best, worst;
    };
    [[nodiscard]] ScoreBounds quiet_move_bounds(int square) const {
        const SquareScoreRange& range = square_score_range();
        const PieceCode piece = board_[static_cast<std::size_t>(square)];
        const int past = past_scores_[static_cast<std::size_t>(square)];
        if (owner_of(piece) == Player::White) return {range.high[piece] - past, range.low[piece] - past};
        return {past - range.low[piece], past - range.high[piece]};
    }
    // The hash push(m) would leave, for a normal move that changes no
    // castling right; empty for the other kinds. A guess for fetching a
    // child's table slot early: when a castling right does change, the
    // guess is wrong and costs only a wasted fetch.
    [[nodiscard]] std::optional<std::uint64_t> probable_hash_after(Move m) const {
        if (m.kind() != MoveKind::Normal) return std::nullopt;
        const auto from = static_cast<std::size_t>(m.start()), to = static_cast<std::size_t>(m.end());
        GameState next = state();
        next.set_en_passant(8);
        return hash_ ^ past_hashes_[from] ^ SQUARE_HASHES[NO_PIECE][from] ^ past_hashes_[to] ^
               SQUARE_HASHES[m.piece()][to] ^ STATE_HASHES[state().bitfield] ^ STATE_HASHES[next.bitfield] ^ BLACK_HASH;
    }
    // The squares of the side's pieces, as a bitboard (bit i = square i).
    [[nodiscard]] std::uint64_t pieces_of(Player side) const {
        // The six codes of a side are consecutive, Queen first.
        const int first = make_code(PieceType::Queen, side);
        std::uint64_t own = 0;
        for (int c = first; c < first + 6; ++c) own |= piece_bb_[c];
        return own;
    }

    // The moves of the side to move, pseudo-legal or legal (legal.cpp).
    void get_moves(MoveList& moves, bool verify_king);
    // The tactical moves of the pseudo-legal list, in the same order
    // (movegen.cpp).
    void get_tactical_moves(MoveList& moves) const;
    // The own pieces that may have a tactical move (every piece that has one
    // among them), and the tactical moves of one of them, appended in the
    // order get_tactical_moves gives them: for a search that generates one
    // piece at a time, square by square (movegen.cpp).
    [[nodiscard]] std::uint64_t tactical_candidates() const;
    void append_piece_tactical_moves(MoveList& moves, int square) const;
    // Whether the pseudo-legal list would hold any move (movegen.cpp).
    [[nodiscard]] bool has_pseudo_legal_move() const;
    // The pseudo-legal moves of the piece on `square` alone, appended in the
    // order the full list gives them; and of those only the captures,
    // promotions and en-passant captures (movegen.cpp).
    void append_piece_moves(MoveList& moves, int square) const;
    void append_piece_captures(MoveList& moves, int square) const;
    // append_piece_moves without the quiet moves (normal moves that capture
    // nothing) that change the score by `min_gain` or less, seen from the
    // piece's owner; for any piece but a king (which gets all its moves).
    void append_piece_moves_gaining(MoveList& moves, int square, int min_gain) const;
    // For a search that takes the most valuable victim first (movegen.cpp):
    // the enemy pieces that some tactical move captures, with the attacks of
    // the side's bishops, rooks and queens (those that may capture
    // tactically at all); the tactical moves that capture the enemy piece on
    // `victim`, cheapest capturer first; and the promotions without capture.
    struct CaptureTargets {
        std::uint64_t victims;
        // Whether a pawn stands on the row before its last (it may promote).
        bool promotions;
        // The sliders that may capture tactically, bishops first, then rooks,
        // then queens, with the squares each attacks.
        int sliders;
        std::uint8_t slider_square[16];
        std::uint64_t slider_attacks[16];
    };
    [[nodiscard]] CaptureTargets capture_targets() const;
    void append_tactical_captures_of(MoveList& moves, int victim, const CaptureTargets& targets) const;
    void append_quiet_promotions(MoveList& moves) const;
    // The squares of the side's pieces of one type, as a bitboard.
    [[nodiscard]] std::uint64_t pieces_of(PieceType type, Player side) const {
        return piece_bb_[make_code(type, side)];
    }
    // Whether a piece of the side other than `player` attacks the square
    // (attack.cpp).
    [[nodiscard]] bool is_targeted(Position position, Player player) const {
        return is_targeted(position.as_usize(), player);
    }

    // Display (display.cpp).
    [[nodiscard]] std::string get_pgn() const;
    [[nodiscard]] std::string display() const;

    // Recomputes score and hash from the board and checks the per-square
    // caches, the bitboards and the king squares: every king on the board is
    // the only one of its side and stands on the square recorded for it.
    [[nodiscard]] bool caches_consistent() const;

private:
    // Read access to the members for the tests' invariant checks.
    friend struct GameInternals;

    // An empty board without any state, for the FEN reader to fill.
    struct NoInit {};
    explicit Game(NoInit) {}

    // The square-index forms of the accessors, for the hot paths.
    [[nodiscard]] int king_square(Player p) const { return king_positions_[side_index(p)].as_usize(); }
    void set_position(int i, PieceCode code) {
        hash_ ^= past_hashes_[i];
        const std::int16_t ps = (*piece_scores_)[code][i];
        const std::uint64_t ph = SQUARE_HASHES[code][i];
        score_ =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(score_) - static_cast<std::uint16_t>(past_scores_[i]) +
                                      static_cast<std::uint16_t>(ps));
        const std::uint64_t bit = 1ULL << i;
        piece_bb_[board_[i]] ^= bit;
        piece_bb_[code] ^= bit;
        board_[i] = code;
        past_scores_[i] = ps;
        past_hashes_[i] = ph;
        hash_ ^= ph;
    }
    // Puts the piece on `square` back on it, scored by the current tables:
    // what unmaking does to every piece it puts back.
    void rescore(int square) { set_position(square, board_[square]); }
    // rescore() for a king on `square`; nothing for any other content.
    void rescore_if_king(int square) {
        const PieceCode c = board_[square];
        if (c != NO_PIECE && type_of(c) == PieceType::King) rescore(square);
    }
    [[nodiscard]] bool is_targeted(int square, Player player) const;
    // The attack test on a board whose occupancy is `occupied`, ignoring
    // enemy pieces on the squares of `removed`: it answers for a move made on
    // the board without playing it.
    [[nodiscard]] inline bool is_targeted(int square, Player player, std::uint64_t occupied,
                                          std::uint64_t removed) const;  // attack.hpp
    // What the legality filter of get_moves knows of the position, and its
    // answer for one pseudo-legal move (legal.cpp).
    struct LegalityFilter;
    [[nodiscard]] bool is_legal(Move m, const LegalityFilter& filter);
    // The two pieces of a castling, moved by push and back by pop.
    void move_castling_pieces(Move m, Player side, bool undo);
    // The pseudo-legal moves of the piece `piece` on `from` (movegen.cpp).
    void add_piece_moves(MoveList& out, PieceCode piece, int from) const;
    void add_tactical_moves(MoveList& out, PieceCode piece, int from) const;
    // The one generator of a piece's moves, with a filter of what it
    // produces, and the king's part of it (movegen.cpp).
    template <typename Filter>
    void gen_piece(MoveList& out, PieceCode piece, int from, const Filter& filter) const;
    template <typename Filter>
    void gen_king(MoveList& out, PieceCode piece, int from, const Filter& filter) const;
    // Rebuilds the bitboards from the board bytes.
    void rebuild_bitboards();
    // Ends the program when the caches are inconsistent (KORVANE_CHECKS).
    void check_caches(const char* after) const;

    std::int16_t score_ = 0;
    Player current_player_ = Player::White;
    std::vector<Move> move_stack_;
    GamePhase phase_ = GamePhase::Opening;
    std::uint64_t hash_ = 0;
    std::array<PieceCode, 64> board_{};
    std::array<std::int16_t, 64> past_scores_{};
    std::array<std::uint64_t, 64> past_hashes_{};
    const SquareScores* piece_scores_ = &OPENING_SQUARE_SCORES;
    std::array<Position, 2> king_positions_{};
    StaticList<GameState, MAX_STATES> state_stack_;
    // Bitboards beside the board, one per piece code (code 0: the empty
    // squares), kept by set_position; they serve the attack test.
    std::array<std::uint64_t, 13> piece_bb_{};
    // The empty squares the FEN left without their key (order_free); a
    // piece that comes and goes keys them, which this does not follow.
    std::uint64_t unkeyed_ = 0;
};

inline std::int16_t Game::score_after(Move m) const {
    const auto& t = *piece_scores_;
    auto u = [](std::int16_t v) { return static_cast<std::uint16_t>(v); };
    std::uint16_t s = u(score_);
    const int from = m.start(), to = m.end();
    switch (m.kind()) {
        case MoveKind::Normal:
            s = static_cast<std::uint16_t>(s - u(past_scores_[from]) - u(past_scores_[to]) + u(t[m.piece()][to]));
            break;
        case MoveKind::Promotion:
            s = static_cast<std::uint16_t>(s - u(past_scores_[from]) - u(past_scores_[to]) +
                                           u(t[make_code(m.new_piece(), m.owner())][to]));
            break;
        case MoveKind::EnPassant: {
            const int captured = (from & ~7) | m.end_col();
            s = static_cast<std::uint16_t>(s - u(past_scores_[from]) - u(past_scores_[captured]) - u(past_scores_[to]) +
                                           u(t[make_code(PieceType::Pawn, m.owner())][to]));
            break;
        }
        case MoveKind::CastlingShort:
        case MoveKind::CastlingLong: {
            const CastlingSquares c = castling_squares(m.owner(), m.kind());
            s = static_cast<std::uint16_t>(s - u(past_scores_[c.rook_from]) - u(past_scores_[c.king_from]) -
                                           u(past_scores_[c.rook_to]) - u(past_scores_[c.king_to]) +
                                           u(t[make_code(PieceType::Rook, m.owner())][c.rook_to]) +
                                           u(t[make_code(PieceType::King, m.owner())][c.king_to]));
            break;
        }
    }
    return static_cast<std::int16_t>(s);
}

std::ostream& operator<<(std::ostream& os, const Game& game);

inline constexpr std::string_view START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

}  // namespace korvane
