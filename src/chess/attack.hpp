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
    const int them = player == Player::White ? 6 : 0;  // code offset of the attackers
    const std::uint64_t keep = ~removed;
    if (ATTACKS.knight[square] & piece_bb_[them + 4] & keep) return true;
    if (ATTACKS.king[square] & piece_bb_[them + 6] & keep) return true;
    if (ATTACKS.pawn[side_index(player)][square] & piece_bb_[them + 5] & keep) return true;
    const std::uint64_t queens = piece_bb_[them + 1];
    const std::uint64_t straight = (piece_bb_[them + 2] | queens) & keep;
    const std::uint64_t diagonal = (piece_bb_[them + 3] | queens) & keep;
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
