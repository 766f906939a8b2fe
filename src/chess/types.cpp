// The bodies of the board primitives of types.hpp that are not constexpr.

#include "chess/types.hpp"

#include "chess/tables.hpp"
#include "util/fatal.hpp"

namespace korvane {

namespace {

// Indexed by PieceType and searched in reverse by from_char_ascii, so the order must follow the
// enum.
constexpr char LETTERS[6] = {'Q', 'R', 'B', 'N', 'P', 'K'};

}  // namespace

char Piece::as_char_ascii() const {
    const char c = LETTERS[static_cast<int>(piece_type)];
    return owner == Player::White ? c : static_cast<char>(c - 'A' + 'a');
}

// Folds lower case to upper and takes the side from the case: 'n' matches index 3 and gives a
// Black knight. Unlisted characters, such as digits, give nullopt.
std::optional<Piece> Piece::from_char_ascii(char c) {
    const Player owner = (c >= 'a' && c <= 'z') ? Player::Black : Player::White;
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    for (int t = 0; t < 6; ++t)
        if (LETTERS[t] == upper) return Piece{static_cast<PieceType>(t), owner};
    return std::nullopt;
}

const char* Piece::as_char() const {
    static constexpr const char* WHITE[6] = {"\u2655", "\u2656", "\u2657", "\u2658", "\u2659", "\u2654"};
    static constexpr const char* BLACK[6] = {"\u265B", "\u265C", "\u265D", "\u265E", "\u265F", "\u265A"};
    return (owner == Player::White ? WHITE : BLACK)[static_cast<int>(piece_type)];
}

const char* Piece::as_str_pgn() const {
    static constexpr const char* NAMES[6] = {"Q", "R", "B", "N", "", "K"};
    return NAMES[static_cast<int>(piece_type)];
}

Position Position::new_assert(int row, int col) {
    // One test covers both bounds: a negative value becomes a huge unsigned one, and the OR stays
    // below 8 only if both operands do.
    if ((static_cast<unsigned>(row) | static_cast<unsigned>(col)) >= 8u)
        fatal("assertion failed: (0..8).contains(&row) && (0..8).contains(&col)");
    return Position{static_cast<std::int8_t>(row), static_cast<std::int8_t>(col)};
}

// The table has 256 entries, one for each value of the byte, so no range check is needed.
std::uint64_t GameState::hash() const { return STATE_HASHES[bitfield]; }

}  // namespace korvane
