#pragma once

// The attack test on a board given by its occupancy, in line for the move
// generators and the legality filter. Internal to the chess files.

#include <cstdint>

#include "chess/game.hpp"
#include "chess/geometry.hpp"

namespace korvane {

// Knights, kings and pawns by their attack sets; sliders only along a ray
// that holds one, each ray walked to its first occupied square.
inline bool Game::is_targeted(int square, Player player, std::uint64_t occupied, std::uint64_t removed) const {
    using geometry::ATTACKS;
    const Player them = the_other(player);
    auto attackers = [&](PieceType t) { return piece_bb_[make_code(t, them)]; };
    const std::uint64_t keep = ~removed;
    if (ATTACKS.knight[square] & attackers(PieceType::Knight) & keep) return true;
    if (ATTACKS.king[square] & attackers(PieceType::King) & keep) return true;
    if (ATTACKS.pawn[side_index(player)][square] & attackers(PieceType::Pawn) & keep) return true;
    const std::uint64_t queens = attackers(PieceType::Queen);
    const std::uint64_t straight = (attackers(PieceType::Rook) | queens) & keep;
    const std::uint64_t diagonal = (attackers(PieceType::Bishop) | queens) & keep;
    if (ATTACKS.rook_reach[square] & straight) {
        for (int d = 0; d < 4; ++d) {
            const std::uint64_t blockers = ATTACKS.rays[d][square] & occupied;
            if (!blockers) continue;
            if (straight >> geometry::nearest_on_ray(d, blockers) & 1) return true;
        }
    }
    if (ATTACKS.bishop_reach[square] & diagonal) {
        for (int d = 4; d < 8; ++d) {
            const std::uint64_t blockers = ATTACKS.rays[d][square] & occupied;
            if (!blockers) continue;
            if (diagonal >> geometry::nearest_on_ray(d, blockers) & 1) return true;
        }
    }
    return false;
}

}  // namespace korvane
