// Text renderings of a game for people: the numbered move record and the
// display block (hash, FEN, record, drawn board).

#include <cstdio>
#include <ostream>

#include "chess/game.hpp"

namespace korvane {

// Both texts are built afresh from the game on each call, and the stream operator prints what
// display returns. The move record reads move_stack_ alone, so a move played with push but not
// push_history shows on the board and not in the record; index 4 opens with "3. ".
std::string Game::get_pgn() const {
    std::string out;
    for (std::size_t i = 0; i < move_stack_.size(); ++i) {
        if (i % 2 == 0) {
            out += std::to_string(i / 2 + 1);
            out += ". ";
        }
        out += move_stack_[i].pgn_notation();
        out += ' ';
    }
    return out;
}

std::string Game::display() const {
    char hex[20];
    // A 64-bit value takes at most 16 hex digits and a terminator, which fits the 20 bytes;
    // leading zeros are dropped.
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(hash_));
    std::string out = "\nHash: ";
    out += hex;
    out += "\nFen: ";
    out += fen();
    out += "\nPGN: ";
    out += get_pgn();
    out += "\n\n";
    for (int row = 7; row >= 0; --row) {
        out += static_cast<char>('1' + row);
        out += ' ';
        for (int col = 0; col < 8; ++col) {
            out += '|';
            const PieceCode c = board_[row * 8 + col];
            if (c == NO_PIECE) out += ' ';
            else out += Piece::from_code(c).as_char();
        }
        out += "|\n";
    }
    out += "\n   a b c d e f g h\n";
    return out;
}

std::ostream& operator<<(std::ostream& os, const Game& game) { return os << game.display(); }

}  // namespace korvane
