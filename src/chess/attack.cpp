// The attack test: whether a square is attacked by the side other than the
// one that owns it. Purely geometric: pins and en passant play no part, and
// the content of the square itself is not looked at.

#include "chess/attack.hpp"

namespace korvane {

bool Game::is_targeted(int square, Player player) const { return is_targeted(square, player, ~piece_bb_[NO_PIECE], 0); }

}  // namespace korvane
