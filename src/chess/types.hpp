#pragma once

// Board primitives: sides, piece kinds, pieces, squares and the one-byte
// castling / en-passant state. All are tiny values passed by copy.

#include <cstdint>
#include <optional>

namespace korvane {

enum class Player : std::int8_t { White = 1, Black = -1 };

[[nodiscard]] constexpr Player the_other(Player p) { return p == Player::White ? Player::Black : Player::White; }
// 0 for White, 1 for Black: the index of per-side arrays.
[[nodiscard]] constexpr int side_index(Player p) { return p == Player::White ? 0 : 1; }

enum class PieceType : std::uint8_t { Queen = 0, Rook = 1, Bishop = 2, Knight = 3, Pawn = 4, King = 5 };

inline constexpr std::uint8_t MATERIAL_VALUES[6] = {9, 5, 3, 3, 1, 100};

[[nodiscard]] constexpr std::uint8_t material_value(PieceType t) { return MATERIAL_VALUES[static_cast<int>(t)]; }

// The board stores a piece as a one-byte code: 0 for an empty square,
// otherwise 1 + as_index (1..6 White queen..king, 7..12 Black queen..king).
using PieceCode = std::uint8_t;
inline constexpr PieceCode NO_PIECE = 0;

struct Piece {
    PieceType piece_type;
    Player owner;

    [[nodiscard]] constexpr std::uint8_t material_value() const { return korvane::material_value(piece_type); }
    // 0..11: the type's value for White, plus 6 for Black.
    [[nodiscard]] constexpr int as_index() const {
        return static_cast<int>(piece_type) + (owner == Player::White ? 0 : 6);
    }
    [[nodiscard]] constexpr PieceCode code() const { return static_cast<PieceCode>(as_index() + 1); }
    [[nodiscard]] static constexpr Piece from_code(PieceCode c) {
        const int i = c - 1;
        return Piece{static_cast<PieceType>(i % 6), i < 6 ? Player::White : Player::Black};
    }
    // FEN letter: upper case for White, lower case for Black.
    [[nodiscard]] char as_char_ascii() const;
    [[nodiscard]] static std::optional<Piece> from_char_ascii(char c);
    // Display glyph in UTF-8 (outline symbols for White, filled for Black).
    [[nodiscard]] const char* as_char() const;
    // Piece letter of the game record ("" for a pawn).
    [[nodiscard]] const char* as_str_pgn() const;

    friend constexpr bool operator==(Piece, Piece) = default;
};
static_assert(sizeof(Piece) == 2);

[[nodiscard]] constexpr PieceCode code_of(std::optional<Piece> p) { return p ? p->code() : NO_PIECE; }
[[nodiscard]] constexpr std::optional<Piece> piece_of(PieceCode c) {
    if (c == NO_PIECE) return std::nullopt;
    return Piece::from_code(c);
}
inline constexpr PieceType CODE_TYPES[13] = {PieceType::Queen,  PieceType::Queen,  PieceType::Rook,   PieceType::Bishop,
                                             PieceType::Knight, PieceType::Pawn,   PieceType::King,   PieceType::Queen,
                                             PieceType::Rook,   PieceType::Bishop, PieceType::Knight, PieceType::Pawn,
                                             PieceType::King};
// The type of a piece code (code 0, an empty square, reads as Queen: callers
// test for emptiness first).
[[nodiscard]] constexpr PieceType type_of(PieceCode c) { return CODE_TYPES[c]; }
[[nodiscard]] constexpr Player owner_of(PieceCode c) { return c <= 6 ? Player::White : Player::Black; }
[[nodiscard]] constexpr PieceCode make_code(PieceType t, Player p) {
    return static_cast<PieceCode>(static_cast<int>(t) + (p == Player::White ? 1 : 7));
}

// A square as (row, column); row 0 is rank 1 and column 0 is file a.
struct Position {
    std::int8_t row;
    std::int8_t col;

    [[nodiscard]] static constexpr std::optional<Position> new_(int row, int col) {
        if ((static_cast<unsigned>(row) | static_cast<unsigned>(col)) >= 8u) return std::nullopt;
        return Position{static_cast<std::int8_t>(row), static_cast<std::int8_t>(col)};
    }
    // The caller has established the range; a square off the board is a fatal
    // internal error.
    [[nodiscard]] static Position new_assert(int row, int col);
    [[nodiscard]] static constexpr Position from_index(int i) {
        return Position{static_cast<std::int8_t>(i >> 3), static_cast<std::int8_t>(i & 7)};
    }
    [[nodiscard]] constexpr std::optional<Position> add(int drow, int dcol) const {
        return new_(row + drow, col + dcol);
    }
    [[nodiscard]] constexpr Position add_unsafe(int drow, int dcol) const {
        return Position{static_cast<std::int8_t>(row + drow), static_cast<std::int8_t>(col + dcol)};
    }
    [[nodiscard]] constexpr int as_usize() const { return row * 8 + col; }

    friend constexpr bool operator==(Position, Position) = default;
};
static_assert(sizeof(Position) == 2);

// Bits 0-3: en-passant column (8 = none); bits 4-7: castling rights K, Q, k, q.
struct GameState {
    std::uint8_t bitfield;

    [[nodiscard]] constexpr std::int8_t en_passant() const { return static_cast<std::int8_t>(bitfield & 0x0F); }
    constexpr void set_en_passant(int col) { bitfield = static_cast<std::uint8_t>((bitfield & 0xF0) | (col & 0x0F)); }
    constexpr void set_white_king_castling_false() { bitfield &= static_cast<std::uint8_t>(~0x10); }
    constexpr void set_white_queen_castling_false() { bitfield &= static_cast<std::uint8_t>(~0x20); }
    constexpr void set_black_king_castling_false() { bitfield &= static_cast<std::uint8_t>(~0x40); }
    constexpr void set_black_queen_castling_false() { bitfield &= static_cast<std::uint8_t>(~0x80); }
    [[nodiscard]] constexpr bool white_king_castling() const { return bitfield & 0x10; }
    [[nodiscard]] constexpr bool white_queen_castling() const { return bitfield & 0x20; }
    [[nodiscard]] constexpr bool black_king_castling() const { return bitfield & 0x40; }
    [[nodiscard]] constexpr bool black_queen_castling() const { return bitfield & 0x80; }
    [[nodiscard]] std::uint64_t hash() const;

    friend constexpr bool operator==(GameState, GameState) = default;
};
static_assert(sizeof(GameState) == 1);

inline constexpr std::uint8_t STATE_NO_RIGHTS = 0x08;

}  // namespace korvane
