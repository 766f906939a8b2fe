/*
 * Writes packed moves as UCI or PGN text and turns UCI text back into moves. Reading has two
 * stages: from_uci_notation uses the board to fill in what the text leaves out (kind, moving
 * piece, captured piece), then to_move looks for that exact word in the legal list. The reading
 * must therefore set each field just as the move generator does, or a legal move would not be
 * found.
 */
#include "chess/move.hpp"

#include "chess/game.hpp"
#include "util/fatal.hpp"

namespace korvane {

namespace {

char promotion_letter(PieceType t) {
    switch (t) {
        case PieceType::Queen: return 'Q';
        case PieceType::Rook: return 'R';
        case PieceType::Bishop: return 'B';
        case PieceType::Knight: return 'N';
        default: fatal("internal error: promotion to a pawn or king");
    }
}

// Column first, then row, both counted from 0: index 28 has column 4 and row 3, giving "e4".
void append_square(std::string& out, int square) {
    out += static_cast<char>('a' + (square & 7));
    out += static_cast<char>('1' + (square >> 3));
}

}  // namespace

std::string Move::uci_notation() const {
    std::string out;
    switch (kind()) {
        case MoveKind::Normal:
        case MoveKind::EnPassant:
            append_square(out, start());
            append_square(out, end());
            break;
        case MoveKind::Promotion:
            append_square(out, start());
            append_square(out, end());
            // UCI wants a small letter, so 'Q' is shifted to 'q'.
            out += static_cast<char>(promotion_letter(new_piece()) - 'A' + 'a');
            break;
        // A castling word holds no squares, so start() and end() would both read as 0; the king's
        // path is spelled out from the owner instead.
        case MoveKind::CastlingShort: out = owner() == Player::White ? "e1g1" : "e8g8"; break;
        case MoveKind::CastlingLong: out = owner() == Player::White ? "e1c1" : "e8c8"; break;
    }
    return out;
}

std::string Move::pgn_notation() const {
    std::string out;
    switch (kind()) {
        case MoveKind::Normal:
            out += Piece::from_code(piece()).as_str_pgn();
            out += static_cast<char>('a' + start_col());
            if (captured() != NO_PIECE) out += 'x';
            append_square(out, end());
            break;
        case MoveKind::Promotion:
            if (captured() != NO_PIECE) out += 'x';
            append_square(out, end());
            out += '=';
            out += promotion_letter(new_piece());
            break;
        case MoveKind::CastlingShort: out = "O-O"; break;
        case MoveKind::CastlingLong: out = "O-O-O"; break;
        case MoveKind::EnPassant:
            out += static_cast<char>('a' + start_col());
            out += 'x';
            out += static_cast<char>('a' + end_col());
            // The target row follows from the owner: row index 5 for White prints as '6', index 2
            // for Black as '3'.
            out += owner() == Player::White ? '6' : '3';
            break;
    }
    return out;
}

std::optional<Move> Move::from_uci_notation(std::string_view text, const Game& game) {
    if (text.size() < 4) return std::nullopt;
    if (text.size() == 4) {
        const bool white = text == "e1g1" || text == "e1c1";
        const bool black = text == "e8g8" || text == "e8c8";
        if (white || black) {
            const Player side = white ? Player::White : Player::Black;
            const MoveKind kind = text[2] == 'g' ? MoveKind::CastlingShort : MoveKind::CastlingLong;
            // A rook or queen can also go from e1 to g1, so the text means castling only while
            // that side's king stands on its home square; otherwise it is read below as an
            // ordinary move.
            if (game.get_king_position(side).as_usize() == castling_squares(side, kind).king_from)
                return kind == MoveKind::CastlingShort ? castling_short(side) : castling_long(side);
        }
    }
    // The subtraction wraps in eight bits, so a character below the base becomes large ('A'
    // against 'a' gives 224) and the single test for >= 8 rejects both ends.
    const auto coord = [](char c, char base) {
        return static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) - static_cast<std::uint8_t>(base));
    };
    const std::uint8_t c1 = coord(text[0], 'a'), r1 = coord(text[1], '1');
    const std::uint8_t c2 = coord(text[2], 'a'), r2 = coord(text[3], '1');
    if (c1 >= 8 || r1 >= 8 || c2 >= 8 || r2 >= 8) return std::nullopt;
    const int start = r1 * 8 + c1, end = r2 * 8 + c2;
    const Player us = game.player();
    const auto at = [&game](int square) { return code_of(game.get_position(Position::from_index(square))); };

    // A fifth character makes this a promotion whatever piece stands on the start square; to_move
    // drops it if no such move is legal.
    if (text.size() > 4) {
        PieceType t;
        switch (text[4]) {
            case 'q':
            case 'Q': t = PieceType::Queen; break;
            case 'r':
            case 'R': t = PieceType::Rook; break;
            case 'b':
            case 'B': t = PieceType::Bishop; break;
            case 'n':
            case 'N': t = PieceType::Knight; break;
            default: return std::nullopt;
        }
        return promotion(us, t, start, end, at(end));
    }
    const PieceCode piece = at(start);
    if (piece == NO_PIECE) return std::nullopt;
    // A pawn changing column onto an empty square can only be en passant: e5d6 for White gives
    // start 36 and end 43, with the captured field left at 0.
    if (type_of(piece) == PieceType::Pawn && at(end) == NO_PIECE && (c1 - c2 == 1 || c2 - c1 == 1))
        return en_passant(us, c1, c2);
    return normal(piece, start, end, at(end));
}

std::optional<Move> to_move(Game& game, std::string_view text) {
    const std::optional<Move> reading = Move::from_uci_notation(text, game);
    if (!reading) return std::nullopt;
    MoveList legal;
    // The list holds only moves of the side to move, so a reading that moves the other side's
    // piece finds no match.
    game.get_moves(legal, true);
    for (const Move m : legal)
        if (m == *reading) return m;
    return std::nullopt;
}

}  // namespace korvane
