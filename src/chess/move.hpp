#pragma once

// The move record: five kinds packed into one 32-bit word.
//
// Layout (unused fields are zero, so equality of the words is equality of
// kind and every field):
//   bits  0-2   kind
//   bits  3-6   moving piece code (Normal only; 0 otherwise)
//   bit   7     owner (0 White, 1 Black)
//   bits  8-13  start square index
//   bits 14-19  end square index
//   bits 20-23  captured piece code (0 = none)
//   bits 24-26  promotion piece type (Promotion only)
// Castling moves carry only their owner. An en-passant move stores the
// squares its owner implies: (4, start_col) -> (5, end_col) for White,
// (3, start_col) -> (2, end_col) for Black.
// The all-zero word is no move at all (a Normal move always has a piece).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chess/types.hpp"

namespace korvane {

class Game;

enum class MoveKind : std::uint8_t { Normal = 0, Promotion = 1, CastlingShort = 2, CastlingLong = 3, EnPassant = 4 };

// The squares of one castling (`kind` CastlingShort or CastlingLong) of
// `owner`, as square indices: the king goes from its home square on column 4
// to column 6 or 2, the rook from its corner to the square the king crossed;
// `between` are the squares that must be empty (the king's path, and b1 or
// b8 on the queen side).
struct CastlingSquares {
    int king_from, king_to, rook_from, rook_to;
    std::uint64_t between;
};
[[nodiscard]] constexpr CastlingSquares castling_squares(Player owner, MoveKind kind) {
    const int home = owner == Player::White ? 0 : 56;
    if (kind == MoveKind::CastlingShort) return {home + 4, home + 6, home + 7, home + 5, 0x60ULL << home};
    return {home + 4, home + 2, home + 0, home + 3, 0x0EULL << home};
}

struct Move {
    std::uint32_t bits = 0;

    // Constructors of the five kinds.
    [[nodiscard]] static constexpr Move normal(PieceCode piece, int start, int end, PieceCode captured) {
        return Move{static_cast<std::uint32_t>(piece) << 3 | (owner_of(piece) == Player::Black ? 1u : 0u) << 7 |
                    static_cast<std::uint32_t>(start) << 8 | static_cast<std::uint32_t>(end) << 14 |
                    static_cast<std::uint32_t>(captured) << 20};
    }
    [[nodiscard]] static constexpr Move promotion(Player owner, PieceType new_piece, int start, int end,
                                                  PieceCode captured) {
        return Move{1u | owner_bit(owner) << 7 | static_cast<std::uint32_t>(start) << 8 |
                    static_cast<std::uint32_t>(end) << 14 | static_cast<std::uint32_t>(captured) << 20 |
                    static_cast<std::uint32_t>(new_piece) << 24};
    }
    [[nodiscard]] static constexpr Move castling_short(Player owner) { return Move{2u | owner_bit(owner) << 7}; }
    [[nodiscard]] static constexpr Move castling_long(Player owner) { return Move{3u | owner_bit(owner) << 7}; }
    [[nodiscard]] static constexpr Move en_passant(Player owner, int start_col, int end_col) {
        const int from_row = owner == Player::White ? 4 : 3;
        const int to_row = owner == Player::White ? 5 : 2;
        return Move{4u | owner_bit(owner) << 7 | static_cast<std::uint32_t>(from_row * 8 + start_col) << 8 |
                    static_cast<std::uint32_t>(to_row * 8 + end_col) << 14};
    }

    [[nodiscard]] constexpr MoveKind kind() const { return static_cast<MoveKind>(bits & 7u); }
    [[nodiscard]] constexpr PieceCode piece() const { return static_cast<PieceCode>(bits >> 3 & 15u); }
    [[nodiscard]] constexpr Player owner() const { return (bits >> 7 & 1u) ? Player::Black : Player::White; }
    [[nodiscard]] constexpr int start() const { return static_cast<int>(bits >> 8 & 63u); }
    [[nodiscard]] constexpr int end() const { return static_cast<int>(bits >> 14 & 63u); }
    [[nodiscard]] constexpr PieceCode captured() const { return static_cast<PieceCode>(bits >> 20 & 15u); }
    [[nodiscard]] constexpr PieceType new_piece() const { return static_cast<PieceType>(bits >> 24 & 7u); }
    [[nodiscard]] constexpr int start_col() const { return start() & 7; }
    [[nodiscard]] constexpr int end_col() const { return end() & 7; }
    [[nodiscard]] constexpr bool is_none() const { return bits == 0; }

    // Field views in the record's own types.
    [[nodiscard]] std::optional<Piece> captured_piece() const { return piece_of(captured()); }
    [[nodiscard]] Position start_position() const { return Position::from_index(start()); }
    [[nodiscard]] Position end_position() const { return Position::from_index(end()); }

    // Moves the quiescence search examines: promotions, en passant, and
    // normal captures of a victim worth at least the capturer.
    [[nodiscard]] constexpr bool is_tactical_move() const {
        switch (kind()) {
            case MoveKind::Promotion:
            case MoveKind::EnPassant: return true;
            case MoveKind::Normal:
                return captured() != NO_PIECE &&
                       material_value(type_of(captured())) >= material_value(type_of(piece()));
            default: return false;
        }
    }
    // 64 * as_index + end square, only for a normal move that captures nothing.
    [[nodiscard]] constexpr std::optional<int> index_history() const {
        if (kind() != MoveKind::Normal || captured() != NO_PIECE) return std::nullopt;
        return (piece() - 1) * 64 + end();
    }

    [[nodiscard]] std::string uci_notation() const;
    [[nodiscard]] std::string pgn_notation() const;

    // Reads UCI move text against a game (a reading, not a legality check).
    [[nodiscard]] static std::optional<Move> from_uci_notation(std::string_view text, const Game& game);

    friend constexpr bool operator==(Move, Move) = default;

private:
    static constexpr std::uint32_t owner_bit(Player p) { return p == Player::Black ? 1u : 0u; }
};
static_assert(sizeof(Move) == 4);

inline constexpr Move NO_MOVE{};

// The legal move of `game` that `text` names: the entry of the game's legal
// move list (get_moves with verify_king) equal to the reading of `text` by
// Move::from_uci_notation, or none when the text does not read or
// names no legal move. It accepts what that reading accepts (a capital
// promotion letter, characters after the fifth). Every caller that takes
// move text from outside goes through it: the "position" command, the perft
// mode's move arguments, the benchmark's built-in game and the tests.
//
// The legal list is generated on `game` itself, as those callers did by
// hand before: generation leaves the game as it was, but for its one lasting
// effect (in the endgame phase a king it tests is rescored with
// the endgame table). A text that does not read generates nothing.
[[nodiscard]] std::optional<Move> to_move(Game& game, std::string_view text);

}  // namespace korvane
