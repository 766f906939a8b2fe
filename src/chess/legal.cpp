// The legal move list: the pseudo-legal moves of the side to move, in
// generation order, less those that leave its own king attacked.

#include <bit>
#include <cstdint>

#include "chess/attack.hpp"
#include "chess/game.hpp"
#include "chess/geometry.hpp"

namespace korvane {

using geometry::ATTACKS;
using geometry::nearest_on_ray;

namespace {

// Whether `square` shares a row, a column or a diagonal with `king` (the
// king's own square included).
inline bool on_king_line(int square, Position king) {
    const int dr = (square >> 3) - king.row, dc = (square & 7) - king.col;
    return dr == 0 || dc == 0 || dr == dc || dr == -dc;
}

// The pinned pieces of one side, and for each the line it may move along:
// from the king up to and including the pinner.
struct Pins {
    std::uint64_t pinned = 0;
    std::uint64_t lines[8];
    int squares[8];
    int count = 0;

    // Whether the piece on `from` may go to `to` as far as the pins go.
    [[nodiscard]] bool allow(int from, int to) const {
        if (!(pinned >> from & 1)) return true;
        int k = 0;
        while (squares[k] != from) ++k;
        return (lines[k] >> to & 1) != 0;
    }
};

// The pins against the king on `king_sq`, ray by ray from it: an own piece
// (of `own`) first on the ray, and behind it an enemy slider that moves
// along the ray (`straight`: rooks and queens, `diagonal`: bishops and
// queens).
inline Pins find_pins(int king_sq, std::uint64_t own, std::uint64_t occupied, std::uint64_t straight,
                      std::uint64_t diagonal) {
    Pins pins;
    for (int d = 0; d < 8; ++d) {
        const std::uint64_t ray = ATTACKS.rays[d][king_sq];
        const std::uint64_t sliders = d < 4 ? straight : diagonal;
        if (!(ray & sliders)) continue;
        const int first = nearest_on_ray(d, ray & occupied);  // there is one: a slider is on the ray
        if (!(own >> first & 1)) continue;
        const std::uint64_t beyond = ATTACKS.rays[d][first] & occupied;
        if (!beyond) continue;
        const int second = nearest_on_ray(d, beyond);
        if (!(sliders >> second & 1)) continue;
        pins.pinned |= 1ULL << first;
        pins.squares[pins.count] = first;
        pins.lines[pins.count++] = ray & ~ATTACKS.rays[d][second];
    }
    return pins;
}

}  // namespace

// Legality filter: a move stays when the own king is not attacked once
// it is made. The answer is found without playing the move, piece by
// piece right after each piece's moves are generated, so the legal moves
// keep their generation order.
//
// While the king is not in check, a normal move of any piece but a king
// can expose it only by leaving a line between the king and an enemy
// slider: the piece is pinned, and then it may move only along that line,
// up to and including the pinner. The pins are found once, ray by ray
// from the king; the moves of a knight, bishop, rook or queen that is not
// pinned all stay. Every other move (king moves, castling, promotions,
// en passant, any move while in check) goes through the attack test on
// the board as the move would leave it (its occupancy, with the captured
// piece taken out).
//
// Both give the answer of a full make / test / unmake, which has one
// lasting effect, reproduced below for the moves the filter would test
// that way (those of a piece on a row, column or diagonal through the
// king, and all moves while in check): unmaking puts pieces back through
// set_position, which scores them with the current tables, so in the
// endgame phase a king that still carried its opening-table value (the
// moving king, or an enemy king a tested move captures) comes back scored
// by the endgame table (rescore does the same here). The search sees that
// score, so it must not depend on how legality is found.
struct Game::LegalityFilter {
    Player us;
    Position king;
    int king_sq;
    std::uint64_t occupied;
    bool in_check;
    bool rescore;  // the endgame phase: the lasting effect is reproduced
    Pins pins;     // none while in check
};

// Whether `m` is legal; reproduces the lasting effect of its make / test /
// unmake where the filter would play it.
inline bool Game::is_legal(Move m, const LegalityFilter& f) {
    const int from = m.start(), to = m.end();
    if (m.kind() == MoveKind::Normal && !f.in_check && type_of(m.piece()) != PieceType::King) {
        if (f.rescore && on_king_line(from, f.king)) rescore_if_king(to);
        return f.pins.allow(from, to);
    }
    const std::uint64_t from_bit = 1ULL << from, to_bit = 1ULL << to;
    switch (m.kind()) {
        case MoveKind::Normal: {
            const bool king_move = type_of(board_[from]) == PieceType::King;
            const bool ok = !is_targeted(king_move ? to : f.king_sq, f.us, (f.occupied & ~from_bit) | to_bit, to_bit);
            if (f.rescore) {
                if (king_move) rescore(from);
                rescore_if_king(to);
            }
            return ok;
        }
        case MoveKind::Promotion:
            if (f.rescore) rescore_if_king(to);
            return !is_targeted(f.king_sq, f.us, (f.occupied & ~from_bit) | to_bit, to_bit);
        case MoveKind::EnPassant: {
            const std::uint64_t captured_bit = 1ULL << ((from & ~7) | m.end_col());
            return !is_targeted(f.king_sq, f.us, (f.occupied & ~from_bit & ~captured_bit) | to_bit, captured_bit);
        }
        default: {  // castling
            const CastlingSquares c = castling_squares(f.us, m.kind());
            const std::uint64_t after =
                (f.occupied & ~(1ULL << c.king_from) & ~(1ULL << c.rook_from)) | 1ULL << c.rook_to | 1ULL << c.king_to;
            if (f.rescore) rescore(c.king_from);
            return !is_targeted(c.king_to, f.us, after, 0);
        }
    }
}

void Game::get_moves(MoveList& moves, bool verify_king) {
    moves.clear();
    const Player us = current_player_;
    if (!king_exists(us)) return;
    // The own pieces square by square, a1..h8: bit order is square order.
    const std::uint64_t own = pieces_of(us);
    if (!verify_king) {
        for (std::uint64_t rest = own; rest; rest &= rest - 1) {
            const int sq = std::countr_zero(rest);
            add_piece_moves(moves, board_[sq], sq);
        }
        return;
    }

    const Player them = the_other(us);
    const int king_sq = king_square(us);
    const std::uint64_t occupied = ~piece_bb_[NO_PIECE];
    const bool in_check = is_targeted(king_sq, us, occupied, 0);
    const std::uint64_t queens = piece_bb_[make_code(PieceType::Queen, them)];
    const LegalityFilter filter{
        us,
        get_king_position(us),
        king_sq,
        occupied,
        in_check,
        phase_ == GamePhase::Endgame,
        in_check ? Pins{}
                 : find_pins(king_sq, own, occupied, piece_bb_[make_code(PieceType::Rook, them)] | queens,
                             piece_bb_[make_code(PieceType::Bishop, them)] | queens),
    };

    for (std::uint64_t rest = own; rest; rest &= rest - 1) {
        const int sq = std::countr_zero(rest);
        const PieceCode piece = board_[sq];
        const std::size_t first = moves.size();
        add_piece_moves(moves, piece, sq);
        // A knight, bishop, rook or queen that is not pinned makes only
        // normal moves, all legal while the king is not in check; unless a
        // king capture of it must be rescored, nothing is left to do.
        const PieceType type = type_of(piece);
        if (!filter.in_check && type != PieceType::King && type != PieceType::Pawn && !(filter.pins.pinned >> sq & 1) &&
            !(filter.rescore && on_king_line(sq, filter.king)))
            continue;
        std::size_t keep = first;
        for (std::size_t i = first; i < moves.size(); ++i)
            if (is_legal(moves[i], filter)) moves[keep++] = moves[i];
        moves.resize(keep);
    }
}

}  // namespace korvane
