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
    // by the endgame table. The search sees that score, so it must not
    // depend on how legality is found.
    const Position king = get_king_position(us);
    const int king_sq = king.as_usize();
    const std::uint64_t occupied = ~piece_bb_[NO_PIECE];
    const bool in_check_now = is_targeted(king_sq, us, occupied, 0);
    const bool rescore = phase_ == GamePhase::Endgame;

    // The pinned pieces, and for each the line it may move along.
    std::uint64_t pinned = 0;
    std::uint64_t pin_lines[8];
    int pin_squares[8];
    int pin_count = 0;
    if (!in_check_now) {
        const int them = us == Player::White ? 6 : 0;
        const std::uint64_t queens = piece_bb_[them + 1];
        const std::uint64_t straight = piece_bb_[them + 2] | queens;
        const std::uint64_t diagonal = piece_bb_[them + 3] | queens;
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
            pinned |= 1ULL << first;
            pin_squares[pin_count] = first;
            pin_lines[pin_count++] = ray & ~ATTACKS.rays[d][second];
        }
    }

    // Whether `m` is legal; reproduces the lasting effect of its make /
    // test / unmake where the filter would play it.
    auto legal = [&](Move m) {
        const int from = m.start();
        if (m.kind() == MoveKind::Normal && !in_check_now && type_of(m.piece()) != PieceType::King) {
            if (rescore) {
                const int dr = (from >> 3) - king.row, dc = (from & 7) - king.col;
                const PieceCode target = board_[m.end()];
                if ((dr == 0 || dc == 0 || dr == dc || dr == -dc) && target != NO_PIECE &&
                    type_of(target) == PieceType::King)
                    set_position(m.end(), target);
            }
            if (!(pinned >> from & 1)) return true;
            int k = 0;
            while (pin_squares[k] != from) ++k;
            return (pin_lines[k] >> m.end() & 1) != 0;
        }
        const std::uint64_t from_bit = 1ULL << from, to_bit = 1ULL << m.end();
        switch (m.kind()) {
            case MoveKind::Normal: {
                const int to = m.end();
                const PieceCode piece = board_[from], target = board_[to];
                const bool king_move = type_of(piece) == PieceType::King;
                const bool ok = !is_targeted(king_move ? to : king_sq, us, (occupied & ~from_bit) | to_bit, to_bit);
                if (rescore) {
                    if (king_move) set_position(from, piece);
                    if (target != NO_PIECE && type_of(target) == PieceType::King) set_position(to, target);
                }
                return ok;
            }
            case MoveKind::Promotion: {
                const PieceCode target = board_[m.end()];
                if (rescore && target != NO_PIECE && type_of(target) == PieceType::King) set_position(m.end(), target);
                return !is_targeted(king_sq, us, (occupied & ~from_bit) | to_bit, to_bit);
            }
            case MoveKind::EnPassant: {
                const std::uint64_t captured_bit = 1ULL << ((from & ~7) | m.end_col());
                return !is_targeted(king_sq, us, (occupied & ~from_bit & ~captured_bit) | to_bit, captured_bit);
            }
            default: {  // castling
                const CastlingSquares c = castling_squares(us, m.kind());
                const std::uint64_t after = (occupied & ~(1ULL << c.king_from) & ~(1ULL << c.rook_from)) |
                                            1ULL << c.rook_to | 1ULL << c.king_to;
                if (rescore) set_position(c.king_from, board_[c.king_from]);
                return !is_targeted(c.king_to, us, after, 0);
            }
        }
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
        if (!in_check_now && type != PieceType::King && type != PieceType::Pawn && !(pinned >> sq & 1)) {
            const int dr = (sq >> 3) - king.row, dc = (sq & 7) - king.col;
            if (!rescore || !(dr == 0 || dc == 0 || dr == dc || dr == -dc)) continue;
        }
        std::size_t keep = first;
        for (std::size_t i = first; i < moves.size(); ++i)
            if (legal(moves[i])) moves[keep++] = moves[i];
        moves.resize(keep);
    }
}

}  // namespace korvane
