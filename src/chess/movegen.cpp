// Pseudo-legal generation per piece, the legal move list and the attack test.
//
// The generation order is part of the engine's behaviour: the search sorts
// with a stable sort, so moves with equal ordering keys keep this order and
// it decides which of equally good moves a search picks. Squares are visited
// a1..h8; each piece emits its moves in the fixed direction / jump order of
// the tables below.

#include <array>
#include <bit>
#include <cstdint>

#include "chess/game.hpp"

namespace korvane {

namespace {

struct Step {
    int drow, dcol;
};

// Straight directions first (indices 0-3), then diagonal ones (4-7).
constexpr Step RAY_STEPS[8] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
constexpr Step KNIGHT_STEPS[8] = {{1, 2}, {2, 1}, {-1, -2}, {-2, -1}, {1, -2}, {-2, 1}, {-1, 2}, {2, -1}};
constexpr Step KING_STEPS[8] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

struct SquareList {
    std::uint8_t count = 0;
    std::uint8_t squares[8] = {};
};

struct Tables {
    SquareList knight[64];
    SquareList king[64];
    SquareList rays[64][8];
};

constexpr Tables make_tables() {
    Tables t{};
    for (int sq = 0; sq < 64; ++sq) {
        const int row = sq >> 3, col = sq & 7;
        auto on_board = [](int r, int c) { return r >= 0 && r < 8 && c >= 0 && c < 8; };
        for (const Step s : KNIGHT_STEPS)
            if (on_board(row + s.drow, col + s.dcol))
                t.knight[sq].squares[t.knight[sq].count++] =
                    static_cast<std::uint8_t>((row + s.drow) * 8 + col + s.dcol);
        for (const Step s : KING_STEPS)
            if (on_board(row + s.drow, col + s.dcol))
                t.king[sq].squares[t.king[sq].count++] = static_cast<std::uint8_t>((row + s.drow) * 8 + col + s.dcol);
        for (int d = 0; d < 8; ++d) {
            SquareList& ray = t.rays[sq][d];
            for (int r = row + RAY_STEPS[d].drow, c = col + RAY_STEPS[d].dcol; on_board(r, c);
                 r += RAY_STEPS[d].drow, c += RAY_STEPS[d].dcol)
                ray.squares[ray.count++] = static_cast<std::uint8_t>(r * 8 + c);
        }
    }
    return t;
}

constexpr Tables TABLES = make_tables();

// Attack sets as bitboards for the attack test. rays[d][sq] holds the squares
// from sq outward in direction d (RAY_STEPS order); a direction is positive
// when it runs towards higher square indices.
constexpr bool RAY_POSITIVE[8] = {true, false, true, false, true, false, true, false};

struct AttackTables {
    std::uint64_t knight[64];
    std::uint64_t king[64];
    std::uint64_t pawn[2][64];  // [side owning the square][square]: where enemy pawns attack it from
    std::uint64_t rays[8][64];
    std::uint64_t rook_reach[64];
    std::uint64_t bishop_reach[64];
};

constexpr AttackTables make_attack_tables() {
    AttackTables a{};
    for (int sq = 0; sq < 64; ++sq) {
        for (int k = 0; k < TABLES.knight[sq].count; ++k) a.knight[sq] |= 1ULL << TABLES.knight[sq].squares[k];
        for (int k = 0; k < TABLES.king[sq].count; ++k) a.king[sq] |= 1ULL << TABLES.king[sq].squares[k];
        for (int d = 0; d < 8; ++d)
            for (int k = 0; k < TABLES.rays[sq][d].count; ++k) a.rays[d][sq] |= 1ULL << TABLES.rays[sq][d].squares[k];
        a.rook_reach[sq] = a.rays[0][sq] | a.rays[1][sq] | a.rays[2][sq] | a.rays[3][sq];
        a.bishop_reach[sq] = a.rays[4][sq] | a.rays[5][sq] | a.rays[6][sq] | a.rays[7][sq];
        const int row = sq >> 3, col = sq & 7;
        // A White-owned square is attacked by Black pawns one row up, a
        // Black-owned one by White pawns one row down.
        for (const int dc : {1, -1}) {
            if (col + dc < 0 || col + dc > 7) continue;
            if (row + 1 < 8) a.pawn[0][sq] |= 1ULL << ((row + 1) * 8 + col + dc);
            if (row - 1 >= 0) a.pawn[1][sq] |= 1ULL << ((row - 1) * 8 + col + dc);
        }
    }
    return a;
}

constexpr AttackTables ATTACKS = make_attack_tables();

// The square of `squares` (a non-empty part of a ray in direction d) nearest
// to the ray's origin.
inline int nearest_on_ray(int d, std::uint64_t squares) {
    return RAY_POSITIVE[d] ? std::countr_zero(squares) : 63 - std::countl_zero(squares);
}

constexpr PieceType PROMOTION_PIECES[4] = {PieceType::Queen, PieceType::Rook, PieceType::Bishop, PieceType::Knight};

// Whether a piece code belongs to the side `them` (codes 1-6 White, 7-12 Black).
inline bool owned_by(PieceCode c, Player side) { return c != NO_PIECE && (side == Player::White ? c <= 6 : c >= 7); }

inline void gen_slider(const Game& g, MoveList& out, PieceCode piece, int from, int first_dir, int last_dir) {
    const Player them = the_other(owner_of(piece));
    for (int d = first_dir; d < last_dir; ++d) {
        const SquareList& ray = TABLES.rays[from][d];
        for (int k = 0; k < ray.count; ++k) {
            const int to = ray.squares[k];
            const PieceCode c = g.board[to];
            if (c == NO_PIECE) {
                out.push_back(Move::normal(piece, from, to, NO_PIECE));
                continue;
            }
            if (owned_by(c, them)) out.push_back(Move::normal(piece, from, to, c));
            break;
        }
    }
}

inline void gen_knight(const Game& g, MoveList& out, PieceCode piece, int from) {
    const Player us = owner_of(piece);
    const SquareList& targets = TABLES.knight[from];
    for (int k = 0; k < targets.count; ++k) {
        const int to = targets.squares[k];
        const PieceCode c = g.board[to];
        if (owned_by(c, us)) continue;
        out.push_back(Move::normal(piece, from, to, c));
    }
}

inline void gen_king(const Game& g, MoveList& out, PieceCode piece, int from) {
    const Player us = g.current_player;
    const Position other = g.get_king_position(the_other(us));
    const SquareList& targets = TABLES.king[from];
    for (int k = 0; k < targets.count; ++k) {
        const int to = targets.squares[k];
        const PieceCode c = g.board[to];
        if (owned_by(c, owner_of(piece))) continue;
        const int dr = (to >> 3) - other.row, dc = (to & 7) - other.col;
        if (dr >= -1 && dr <= 1 && dc >= -1 && dc <= 1) continue;
        out.push_back(Move::normal(piece, from, to, c));
    }

    const GameState s = g.state();
    const bool king_side = us == Player::White ? s.white_king_castling() : s.black_king_castling();
    const bool queen_side = us == Player::White ? s.white_queen_castling() : s.black_queen_castling();
    if (!king_side && !queen_side) return;
    const int base = us == Player::White ? 0 : 56;
    // The rights alone are not trusted: a FEN may claim rights whose king or
    // rook is not at home, and castling then would create pieces. Castling
    // needs this king on its home square and the own rook on its corner; in
    // positions reached by play the rights already imply both.
    if (from != base + 4 || piece != make_code(PieceType::King, us)) return;
    const PieceCode rook = make_code(PieceType::Rook, us);
    int king_targeted = -1;  // evaluated at most once, when first needed
    auto home_attacked = [&] {
        if (king_targeted < 0) king_targeted = g.is_attacked(base + 4, us) ? 1 : 0;
        return king_targeted == 1;
    };
    if (king_side && g.board[base + 5] == NO_PIECE && g.board[base + 6] == NO_PIECE && g.board[base + 7] == rook &&
        !home_attacked() && !g.is_attacked(base + 5, us) && !g.is_attacked(base + 6, us))
        out.push_back(Move::castling_short(us));
    if (queen_side && g.board[base + 1] == NO_PIECE && g.board[base + 2] == NO_PIECE && g.board[base + 3] == NO_PIECE &&
        g.board[base] == rook && !home_attacked() && !g.is_attacked(base + 2, us) && !g.is_attacked(base + 3, us))
        out.push_back(Move::castling_long(us));
}

// A pawn's captures, towards the higher column first (four promotions each
// on the last row), then en passant. Part of both the full and the tactical
// generation, which take these moves alike.
inline void gen_pawn_captures(const Game& g, MoveList& out, PieceCode piece, int from, bool promoting) {
    const Player owner = owner_of(piece);
    const Player us = g.current_player;
    const Player them = the_other(owner);
    const bool white = owner == Player::White;
    const int row = from >> 3, col = from & 7;
    const int next_row = row + (white ? 1 : -1);
    for (const int dc : {1, -1}) {
        const int c = col + dc;
        if (c < 0 || c > 7) continue;
        const int to = next_row * 8 + c;
        const PieceCode victim = g.board[to];
        if (!owned_by(victim, them)) continue;
        if (promoting) {
            for (const PieceType t : PROMOTION_PIECES) out.push_back(Move::promotion(us, t, from, to, victim));
        } else {
            out.push_back(Move::normal(piece, from, to, victim));
        }
    }
    const int ep = g.state().en_passant();
    if (row == (white ? 4 : 3) && ep < 8 && (ep - col == 1 || col - ep == 1)) {
        // The state names a column only right after a double step; a FEN can
        // name any file, so the captured pawn and the empty target are checked
        // here to keep en passant from creating or destroying pieces.
        const PieceCode enemy_pawn = make_code(PieceType::Pawn, them);
        if (g.board[row * 8 + ep] == enemy_pawn && g.board[next_row * 8 + ep] == NO_PIECE)
            out.push_back(Move::en_passant(us, col, ep));
    }
}

inline void gen_pawn(const Game& g, MoveList& out, PieceCode piece, int from) {
    const Player owner = owner_of(piece);
    const Player us = g.current_player;
    const bool white = owner == Player::White;
    const int forward = white ? 8 : -8;
    const int row = from >> 3;
    const int first_row = white ? 1 : 6;
    const int last_row = white ? 7 : 0;
    const int next_row = row + (white ? 1 : -1);

    if (row == first_row && g.board[from + forward] == NO_PIECE && g.board[from + 2 * forward] == NO_PIECE)
        out.push_back(Move::normal(piece, from, from + 2 * forward, NO_PIECE));
    if (next_row < 0 || next_row > 7) return;  // a pawn on its last row (from a FEN) has no move

    const int ahead = from + forward;
    if (g.board[ahead] == NO_PIECE) {
        if (next_row == last_row) {
            for (const PieceType t : PROMOTION_PIECES) out.push_back(Move::promotion(us, t, from, ahead, NO_PIECE));
        } else {
            out.push_back(Move::normal(piece, from, ahead, NO_PIECE));
        }
    }
    gen_pawn_captures(g, out, piece, from, next_row == last_row);
}

inline void gen_piece(const Game& g, MoveList& out, PieceCode piece, int from) {
    switch (type_of(piece)) {
        case PieceType::Queen: gen_slider(g, out, piece, from, 0, 8); break;
        case PieceType::Rook: gen_slider(g, out, piece, from, 0, 4); break;
        case PieceType::Bishop: gen_slider(g, out, piece, from, 4, 8); break;
        case PieceType::Knight: gen_knight(g, out, piece, from); break;
        case PieceType::Pawn: gen_pawn(g, out, piece, from); break;
        case PieceType::King: gen_king(g, out, piece, from); break;
    }
}

// Tactical moves only (promotions, en passant, normal captures of a victim
// worth at least the capturer), in the order the full generator would give
// them: squares a1..h8, and per piece the same direction and jump order.
// The quiescence search takes exactly this subsequence of the full list.
inline void gen_tactical_piece(const Game& g, MoveList& out, PieceCode piece, int from) {
    const Player owner = owner_of(piece);
    const Player them = the_other(owner);
    const int them_offset = them == Player::White ? 0 : 6;
    const PieceType type = type_of(piece);
    const std::uint64_t occupied = ~g.piece_bb[NO_PIECE];
    const std::uint8_t value = material_value(type);
    switch (type) {
        case PieceType::Queen:
        case PieceType::Rook:
        case PieceType::Bishop: {
            const int first = type == PieceType::Bishop ? 4 : 0;
            const int last = type == PieceType::Rook ? 4 : 8;
            for (int d = first; d < last; ++d) {
                const std::uint64_t blockers = ATTACKS.rays[d][from] & occupied;
                if (!blockers) continue;
                const int to = nearest_on_ray(d, blockers);
                const PieceCode victim = g.board[to];
                if (owned_by(victim, them) && material_value(type_of(victim)) >= value)
                    out.push_back(Move::normal(piece, from, to, victim));
            }
            break;
        }
        case PieceType::Knight: {
            // Anything but a pawn is worth at least a knight.
            const std::uint64_t pawns = g.piece_bb[them_offset + 5];
            const SquareList& targets = TABLES.knight[from];
            for (int k = 0; k < targets.count; ++k) {
                const int to = targets.squares[k];
                const PieceCode victim = g.board[to];
                if (owned_by(victim, them) && !(pawns >> to & 1)) out.push_back(Move::normal(piece, from, to, victim));
            }
            break;
        }
        case PieceType::Pawn: {
            const Player us = g.current_player;
            const bool white = owner == Player::White;
            const int row = from >> 3, col = from & 7;
            const int next_row = row + (white ? 1 : -1);
            if (next_row < 0 || next_row > 7) break;
            const bool promoting = next_row == (white ? 7 : 0);
            const int ahead = next_row * 8 + col;
            if (promoting && g.board[ahead] == NO_PIECE)
                for (const PieceType t : PROMOTION_PIECES) out.push_back(Move::promotion(us, t, from, ahead, NO_PIECE));
            gen_pawn_captures(g, out, piece, from, promoting);
            break;
        }
        case PieceType::King: {
            // Only a king is worth a king; the recorded enemy king is never
            // reachable (a king does not step next to it), but a second
            // enemy king that a FEN put on the board is.
            const std::uint64_t kings = g.piece_bb[them_offset + 6];
            if (!(ATTACKS.king[from] & kings)) break;
            const Position other = g.get_king_position(them);
            const SquareList& targets = TABLES.king[from];
            for (int k = 0; k < targets.count; ++k) {
                const int to = targets.squares[k];
                if (!(kings >> to & 1)) continue;
                const int dr = (to >> 3) - other.row, dc = (to & 7) - other.col;
                if (dr >= -1 && dr <= 1 && dc >= -1 && dc <= 1) continue;
                out.push_back(Move::normal(piece, from, to, g.board[to]));
            }
            break;
        }
    }
}

}  // namespace

bool Game::is_attacked_with(int square, Player player, std::uint64_t occupied, std::uint64_t removed) const {
    const int them = player == Player::White ? 6 : 0;  // code offset of the attackers
    const std::uint64_t keep = ~removed;
    if (ATTACKS.knight[square] & piece_bb[them + 4] & keep) return true;
    if (ATTACKS.king[square] & piece_bb[them + 6] & keep) return true;
    if (ATTACKS.pawn[side_index(player)][square] & piece_bb[them + 5] & keep) return true;
    const std::uint64_t queens = piece_bb[them + 1];
    const std::uint64_t straight = (piece_bb[them + 2] | queens) & keep;
    const std::uint64_t diagonal = (piece_bb[them + 3] | queens) & keep;
    if (ATTACKS.rook_reach[square] & straight) {
        for (int d = 0; d < 4; ++d) {
            const std::uint64_t blockers = ATTACKS.rays[d][square] & occupied;
            if (!blockers) continue;
            if (straight >> nearest_on_ray(d, blockers) & 1) return true;
        }
    }
    if (ATTACKS.bishop_reach[square] & diagonal) {
        for (int d = 4; d < 8; ++d) {
            const std::uint64_t blockers = ATTACKS.rays[d][square] & occupied;
            if (!blockers) continue;
            if (diagonal >> nearest_on_ray(d, blockers) & 1) return true;
        }
    }
    return false;
}

std::uint64_t Game::tactical_candidates() const {
    const Player us = current_player;
    if (!king_exists(us)) return 0;
    const int offset = us == Player::White ? 1 : 7;
    const int enemy = us == Player::White ? 7 : 1;
    // Victims worth at least a queen, a rook, a minor piece; anything.
    const std::uint64_t kings = piece_bb[enemy + 5];
    const std::uint64_t big = piece_bb[enemy] | kings;
    const std::uint64_t rooks_up = big | piece_bb[enemy + 1];
    const std::uint64_t minors_up = rooks_up | piece_bb[enemy + 2] | piece_bb[enemy + 3];
    const std::uint64_t any = minors_up | piece_bb[enemy + 4];
    // Pieces that might have a tactical move, found a piece type at a time
    // with a quick look at what each could reach; then generated square by
    // square, which keeps the generation order.
    std::uint64_t candidates = 0;
    for (std::uint64_t b = piece_bb[offset]; b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if ((ATTACKS.rook_reach[sq] | ATTACKS.bishop_reach[sq]) & big) candidates |= 1ULL << sq;
    }
    for (std::uint64_t b = piece_bb[offset + 1]; b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if (ATTACKS.rook_reach[sq] & rooks_up) candidates |= 1ULL << sq;
    }
    for (std::uint64_t b = piece_bb[offset + 2]; b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if (ATTACKS.bishop_reach[sq] & minors_up) candidates |= 1ULL << sq;
    }
    for (std::uint64_t b = piece_bb[offset + 3]; b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if (ATTACKS.knight[sq] & minors_up) candidates |= 1ULL << sq;
    }
    constexpr std::uint64_t FILE_A = 0x0101010101010101ULL, FILE_H = 0x8080808080808080ULL;
    const std::uint64_t pawns = piece_bb[offset + 4];
    const int ep = state().en_passant();
    if (us == Player::White) {
        candidates |= pawns & ((((any >> 9) & ~FILE_H) | ((any >> 7) & ~FILE_A)) | 0x00FF000000000000ULL |
                               (ep < 8 ? 0x000000FF00000000ULL : 0));
    } else {
        candidates |= pawns & ((((any << 7) & ~FILE_H) | ((any << 9) & ~FILE_A)) | 0x000000000000FF00ULL |
                               (ep < 8 ? 0x00000000FF000000ULL : 0));
    }
    for (std::uint64_t b = piece_bb[offset + 5]; b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if (ATTACKS.king[sq] & kings) candidates |= 1ULL << sq;
    }
    return candidates;
}

void Game::append_piece_tactical_moves(MoveList& moves, int square) const {
    gen_tactical_piece(*this, moves, board[square], square);
}

void Game::get_tactical_moves(MoveList& moves) const {
    moves.clear();
    for (std::uint64_t candidates = tactical_candidates(); candidates; candidates &= candidates - 1) {
        const int sq = std::countr_zero(candidates);
        gen_tactical_piece(*this, moves, board[sq], sq);
    }
}

bool Game::has_pseudo_legal_move() const {
    const Player us = current_player;
    if (!king_exists(us)) return false;
    const int offset = us == Player::White ? 1 : 7;
    std::uint64_t own = 0;
    for (int c = offset; c < offset + 6; ++c) own |= piece_bb[c];
    const std::uint64_t not_own = ~own;
    MoveList scratch;
    std::uint64_t rest = own;
    // Cheap exact answers for most pieces; kings (castling, the rule about
    // the enemy king) and pawns that might take en passant go through the
    // generator itself.
    while (rest) {
        const int sq = std::countr_zero(rest);
        rest &= rest - 1;
        const PieceCode piece = board[sq];
        switch (type_of(piece)) {
            case PieceType::Knight:
                if (ATTACKS.knight[sq] & not_own) return true;
                continue;
            case PieceType::Queen:
            case PieceType::Rook:
            case PieceType::Bishop: {
                const int first = type_of(piece) == PieceType::Bishop ? 4 : 0;
                const int last = type_of(piece) == PieceType::Rook ? 4 : 8;
                for (int d = first; d < last; ++d)
                    if (TABLES.rays[sq][d].count && !(own >> TABLES.rays[sq][d].squares[0] & 1)) return true;
                continue;
            }
            case PieceType::Pawn: {
                const bool white = owner_of(piece) == Player::White;
                const int next_row = (sq >> 3) + (white ? 1 : -1);
                if (next_row >= 0 && next_row < 8) {
                    if (board[next_row * 8 + (sq & 7)] == NO_PIECE) return true;
                    const std::uint64_t enemies = ~piece_bb[NO_PIECE] & not_own;
                    if (ATTACKS.pawn[side_index(owner_of(piece))][sq] & enemies) return true;
                }
                break;
            }
            case PieceType::King: break;
        }
        gen_piece(*this, scratch, piece, sq);
        if (!scratch.empty()) return true;
    }
    return false;
}

void Game::append_piece_moves(MoveList& moves, int square) const { gen_piece(*this, moves, board[square], square); }

void Game::append_piece_captures(MoveList& moves, int square) const {
    const PieceCode piece = board[square];
    const Player them = the_other(owner_of(piece));
    switch (type_of(piece)) {
        case PieceType::Queen:
        case PieceType::Rook:
        case PieceType::Bishop: {
            const std::uint64_t occupied = ~piece_bb[NO_PIECE];
            const int first = type_of(piece) == PieceType::Bishop ? 4 : 0;
            const int last = type_of(piece) == PieceType::Rook ? 4 : 8;
            for (int d = first; d < last; ++d) {
                const std::uint64_t blockers = ATTACKS.rays[d][square] & occupied;
                if (!blockers) continue;
                const int to = nearest_on_ray(d, blockers);
                if (owned_by(board[to], them)) moves.push_back(Move::normal(piece, square, to, board[to]));
            }
            break;
        }
        case PieceType::Knight: {
            const SquareList& targets = TABLES.knight[square];
            for (int k = 0; k < targets.count; ++k) {
                const int to = targets.squares[k];
                if (owned_by(board[to], them)) moves.push_back(Move::normal(piece, square, to, board[to]));
            }
            break;
        }
        case PieceType::Pawn: {
            // Promotions straight ahead, then what gen_pawn_captures gives:
            // gen_pawn's order without the quiet steps.
            const bool white = owner_of(piece) == Player::White;
            const int next_row = (square >> 3) + (white ? 1 : -1);
            if (next_row < 0 || next_row > 7) break;
            const bool promoting = next_row == (white ? 7 : 0);
            const int ahead = next_row * 8 + (square & 7);
            if (promoting && board[ahead] == NO_PIECE)
                for (const PieceType t : PROMOTION_PIECES)
                    moves.push_back(Move::promotion(current_player, t, square, ahead, NO_PIECE));
            gen_pawn_captures(*this, moves, piece, square, promoting);
            break;
        }
        case PieceType::King: {
            const Position other = get_king_position(them);
            const SquareList& targets = TABLES.king[square];
            for (int k = 0; k < targets.count; ++k) {
                const int to = targets.squares[k];
                if (!owned_by(board[to], them)) continue;
                const int dr = (to >> 3) - other.row, dc = (to & 7) - other.col;
                if (dr >= -1 && dr <= 1 && dc >= -1 && dc <= 1) continue;
                moves.push_back(Move::normal(piece, square, to, board[to]));
            }
            break;
        }
    }
}

void Game::get_moves(MoveList& moves, bool verify_king) {
    moves.clear();
    const Player us = current_player;
    if (!king_exists(us)) return;
    // The own pieces square by square, a1..h8: bit order is square order.
    const int offset = us == Player::White ? 1 : 7;
    std::uint64_t own = 0;
    for (int c = offset; c < offset + 6; ++c) own |= piece_bb[c];
    if (!verify_king) {
        for (std::uint64_t rest = own; rest; rest &= rest - 1) {
            const int sq = std::countr_zero(rest);
            gen_piece(*this, moves, board[sq], sq);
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
    // set_square, which scores them with the current tables, so in the
    // endgame phase a king that still carried its opening-table value (the
    // moving king, or an enemy king a tested move captures) comes back scored
    // by the endgame table. The search sees that score, so it must not
    // depend on how legality is found.
    const Position king = get_king_position(us);
    const int king_sq = king.as_usize();
    const bool in_check_now = is_attacked(king_sq, us);
    const bool rescore = phase == GamePhase::Endgame;
    const std::uint64_t occupied = ~piece_bb[NO_PIECE];

    // The pinned pieces, and for each the line it may move along.
    std::uint64_t pinned = 0;
    std::uint64_t pin_lines[8];
    int pin_squares[8];
    int pin_count = 0;
    if (!in_check_now) {
        const int them = us == Player::White ? 6 : 0;
        const std::uint64_t queens = piece_bb[them + 1];
        const std::uint64_t straight = piece_bb[them + 2] | queens;
        const std::uint64_t diagonal = piece_bb[them + 3] | queens;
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
                const PieceCode target = board[m.end()];
                if ((dr == 0 || dc == 0 || dr == dc || dr == -dc) && target != NO_PIECE &&
                    type_of(target) == PieceType::King)
                    set_square(m.end(), target);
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
                const PieceCode piece = board[from], target = board[to];
                const bool king_move = type_of(piece) == PieceType::King;
                const bool ok =
                    !is_attacked_with(king_move ? to : king_sq, us, (occupied & ~from_bit) | to_bit, to_bit);
                if (rescore) {
                    if (king_move) set_square(from, piece);
                    if (target != NO_PIECE && type_of(target) == PieceType::King) set_square(to, target);
                }
                return ok;
            }
            case MoveKind::Promotion: {
                const PieceCode target = board[m.end()];
                if (rescore && target != NO_PIECE && type_of(target) == PieceType::King) set_square(m.end(), target);
                return !is_attacked_with(king_sq, us, (occupied & ~from_bit) | to_bit, to_bit);
            }
            case MoveKind::EnPassant: {
                const std::uint64_t captured_bit = 1ULL << ((from & ~7) | m.end_col());
                return !is_attacked_with(king_sq, us, (occupied & ~from_bit & ~captured_bit) | to_bit, captured_bit);
            }
            default: {  // castling
                const int base = us == Player::White ? 0 : 56;
                const bool short_side = m.kind() == MoveKind::CastlingShort;
                const int rook_from = base + (short_side ? 7 : 0), rook_to = base + (short_side ? 5 : 3);
                const int king_to = base + (short_side ? 6 : 2);
                const std::uint64_t after =
                    (occupied & ~(1ULL << (base + 4)) & ~(1ULL << rook_from)) | 1ULL << rook_to | 1ULL << king_to;
                if (rescore) set_square(base + 4, board[base + 4]);
                return !is_attacked_with(king_to, us, after, 0);
            }
        }
    };

    for (std::uint64_t rest = own; rest; rest &= rest - 1) {
        const int sq = std::countr_zero(rest);
        const PieceCode piece = board[sq];
        const std::size_t first = moves.size();
        gen_piece(*this, moves, piece, sq);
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
