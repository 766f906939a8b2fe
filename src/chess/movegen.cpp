// Pseudo-legal generation per piece: every move a piece's movement rules
// allow on the current board, including moves that leave the own king
// attacked; and the tactical subsequence the quiescence search takes.
//
// The generation order is part of the engine's behaviour: the search sorts
// with a stable sort, so moves with equal ordering keys keep this order and
// it decides which of equally good moves a search picks. Squares are visited
// a1..h8; each piece emits its moves in the fixed direction / jump order of
// the tables of chess/geometry.hpp.

#include <array>
#include <bit>
#include <cstdint>

#include "chess/attack.hpp"
#include "chess/game.hpp"
#include "chess/geometry.hpp"

namespace korvane {

using geometry::ATTACKS;
using geometry::nearest_on_ray;
using geometry::SquareList;
using geometry::TABLES;

namespace {

using Board = std::array<PieceCode, 64>;

constexpr PieceType PROMOTION_PIECES[4] = {PieceType::Queen, PieceType::Rook, PieceType::Bishop, PieceType::Knight};

// Whether a piece code belongs to `side` (codes 1-6 White, 7-12 Black).
inline bool owned_by(PieceCode c, Player side) { return c != NO_PIECE && (side == Player::White ? c <= 6 : c >= 7); }

// Whether square `to` is next to, or is, the square `king`: a king never
// steps there, so kings never stand side by side through play.
inline bool touches_king(int to, Position king) {
    const int dr = (to >> 3) - king.row, dc = (to & 7) - king.col;
    return dr >= -1 && dr <= 1 && dc >= -1 && dc <= 1;
}

// The directions a slider moves in, as a range of the direction tables:
// the four straight ones (0-3) for a rook, the four diagonal ones (4-7) for
// a bishop, all eight for a queen.
struct Directions {
    int first, last;
};
constexpr Directions slider_directions(PieceType type) {
    return {type == PieceType::Bishop ? 4 : 0, type == PieceType::Rook ? 4 : 8};
}

// What a generator produces of a piece's pseudo-legal moves, always in
// their generation order: one generator per piece type, each with a filter.
//   AllMoves   every move;
//   Captures   captures, promotions and en passant;
//   Tactical   those of them the quiescence search takes: captures of a
//              victim worth at least the capturer, promotions, en passant;
//   Gaining    every move but the quiet ones (normal moves that capture
//              nothing) whose square scores fail a threshold.
// QUIET: whether quiet moves are produced (then quiet(to) tells which);
// capture(type, victim): whether a capture by a piece of `type` is;
// KING and CASTLING: whether a king produces any move, and castling.
struct AllMoves {
    static constexpr bool QUIET = true, KING = true, CASTLING = true;
    bool quiet(int) const { return true; }
    bool capture(PieceType, PieceCode) const { return true; }
};
struct Captures {
    static constexpr bool QUIET = false, KING = true, CASTLING = false;
    bool quiet(int) const { return false; }
    bool capture(PieceType, PieceCode) const { return true; }
};
struct Tactical {
    // Only a king is worth a king, and a king never steps onto the enemy
    // king (the only one of its side) or next to it: no tactical king move.
    static constexpr bool QUIET = false, KING = false, CASTLING = false;
    bool quiet(int) const { return false; }
    bool capture(PieceType type, PieceCode victim) const {
        return material_value(type_of(victim)) >= material_value(type);
    }
};
struct Gaining {
    static constexpr bool QUIET = true, KING = true, CASTLING = true;
    // The piece's square scores, and the score a quiet move must beat
    // (above it for White, below it for Black: White-relative scores).
    const std::array<std::int16_t, 64>* table;
    int need;
    bool white;
    bool quiet(int to) const { return white ? (*table)[to] > need : (*table)[to] < need; }
    bool capture(PieceType, PieceCode) const { return true; }
};

// Sliding pieces: each direction's squares outward, quiet moves onto the
// empty ones, up to the first occupied one, taken when it holds an enemy
// piece. Without quiet moves, only the first occupied square of each ray
// is looked at, found on the occupancy.
template <typename Filter>
inline void gen_slider(const Board& board, std::uint64_t occupied, MoveList& out, PieceCode piece, int from,
                       Directions dirs, const Filter& filter) {
    const Player them = the_other(owner_of(piece));
    const PieceType type = type_of(piece);
    for (int d = dirs.first; d < dirs.last; ++d) {
        if constexpr (!Filter::QUIET) {
            const std::uint64_t blockers = ATTACKS.rays[d][from] & occupied;
            if (!blockers) continue;
            const int to = nearest_on_ray(d, blockers);
            const PieceCode victim = board[to];
            if (owned_by(victim, them) && filter.capture(type, victim))
                out.push_back(Move::normal(piece, from, to, victim));
        } else {
            const SquareList& ray = TABLES.rays[from][d];
            for (int k = 0; k < ray.count; ++k) {
                const int to = ray.squares[k];
                const PieceCode c = board[to];
                if (c == NO_PIECE) {
                    if (filter.quiet(to)) out.push_back(Move::normal(piece, from, to, NO_PIECE));
                    continue;
                }
                if (owned_by(c, them) && filter.capture(type, c)) out.push_back(Move::normal(piece, from, to, c));
                break;
            }
        }
    }
}

template <typename Filter>
inline void gen_knight(const Board& board, MoveList& out, PieceCode piece, int from, const Filter& filter) {
    const Player us = owner_of(piece);
    const SquareList& targets = TABLES.knight[from];
    for (int k = 0; k < targets.count; ++k) {
        const int to = targets.squares[k];
        const PieceCode c = board[to];
        if (owned_by(c, us)) continue;
        if (c == NO_PIECE ? !filter.quiet(to) : !filter.capture(PieceType::Knight, c)) continue;
        out.push_back(Move::normal(piece, from, to, c));
    }
}

// A pawn's captures, towards the higher column first (four promotions each
// on the last row), then en passant: every filter takes them all. `us` is
// the side to move, the owner of promotions and en-passant captures; `ep`
// the en-passant column of the current state (8: none).
inline void gen_pawn_captures(const Board& board, Player us, int ep, MoveList& out, PieceCode piece, int from,
                              bool promoting) {
    const Player owner = owner_of(piece);
    const Player them = the_other(owner);
    const bool white = owner == Player::White;
    const int row = from >> 3, col = from & 7;
    const int next_row = row + (white ? 1 : -1);
    for (const int dc : {1, -1}) {
        const int c = col + dc;
        if (c < 0 || c > 7) continue;
        const int to = next_row * 8 + c;
        const PieceCode victim = board[to];
        if (!owned_by(victim, them)) continue;
        if (promoting) {
            for (const PieceType t : PROMOTION_PIECES) out.push_back(Move::promotion(us, t, from, to, victim));
        } else {
            out.push_back(Move::normal(piece, from, to, victim));
        }
    }
    if (row == (white ? 4 : 3) && ep < 8 && (ep - col == 1 || col - ep == 1)) {
        // The state names a column only right after a double step; a FEN can
        // name any file, so the captured pawn and the empty target are checked
        // here to keep en passant from creating or destroying pieces.
        const PieceCode enemy_pawn = make_code(PieceType::Pawn, them);
        if (board[row * 8 + ep] == enemy_pawn && board[next_row * 8 + ep] == NO_PIECE)
            out.push_back(Move::en_passant(us, col, ep));
    }
}

// Double step, single step (four promotions on the last row), captures.
// Promotions are produced by every filter, the steps are quiet moves.
template <typename Filter>
inline void gen_pawn(const Board& board, Player us, int ep, MoveList& out, PieceCode piece, int from,
                     const Filter& filter) {
    const Player owner = owner_of(piece);
    const bool white = owner == Player::White;
    const int forward = white ? 8 : -8;
    const int row = from >> 3;
    const int first_row = white ? 1 : 6;
    const int last_row = white ? 7 : 0;
    const int next_row = row + (white ? 1 : -1);

    if (Filter::QUIET && row == first_row && board[from + forward] == NO_PIECE &&
        board[from + 2 * forward] == NO_PIECE && filter.quiet(from + 2 * forward))
        out.push_back(Move::normal(piece, from, from + 2 * forward, NO_PIECE));
    if (next_row < 0 || next_row > 7) return;  // a pawn on its last row (from a FEN) has no move

    const int ahead = from + forward;
    if (board[ahead] == NO_PIECE) {
        if (next_row == last_row) {
            for (const PieceType t : PROMOTION_PIECES) out.push_back(Move::promotion(us, t, from, ahead, NO_PIECE));
        } else if (Filter::QUIET && filter.quiet(ahead)) {
            out.push_back(Move::normal(piece, from, ahead, NO_PIECE));
        }
    }
    gen_pawn_captures(board, us, ep, out, piece, from, next_row == last_row);
}

}  // namespace

// Kept out of line: a king is one piece in sixteen, and the castling rules
// would swell every caller's loop.
template <typename Filter>
[[gnu::noinline]] void Game::gen_king(MoveList& out, PieceCode piece, int from, const Filter& filter) const {
    if constexpr (!Filter::KING) return;
    const Player us = current_player_;
    const Position other = get_king_position(the_other(us));
    const SquareList& targets = TABLES.king[from];
    for (int k = 0; k < targets.count; ++k) {
        const int to = targets.squares[k];
        const PieceCode c = board_[to];
        if (owned_by(c, owner_of(piece)) || touches_king(to, other)) continue;
        if (c == NO_PIECE ? !filter.quiet(to) : !filter.capture(PieceType::King, c)) continue;
        out.push_back(Move::normal(piece, from, to, c));
    }
    if constexpr (!Filter::CASTLING) return;

    const GameState s = state();
    const bool king_side = us == Player::White ? s.white_king_castling() : s.black_king_castling();
    const bool queen_side = us == Player::White ? s.white_queen_castling() : s.black_queen_castling();
    if (!king_side && !queen_side) return;
    const CastlingSquares short_side = castling_squares(us, MoveKind::CastlingShort);
    const CastlingSquares long_side = castling_squares(us, MoveKind::CastlingLong);
    // The rights alone are not trusted: a FEN may claim rights whose king or
    // rook is not at home, and castling then would create pieces. Castling
    // needs this king on its home square and the own rook on its corner; in
    // positions reached by play the rights already imply both.
    if (from != short_side.king_from || piece != make_code(PieceType::King, us)) return;
    const PieceCode rook = make_code(PieceType::Rook, us);
    const std::uint64_t occupied = ~piece_bb_[NO_PIECE];
    auto attacked = [&](int square) { return is_targeted(square, us, occupied, 0); };
    int king_targeted = -1;  // evaluated at most once, when first needed
    auto home_attacked = [&] {
        if (king_targeted < 0) king_targeted = attacked(from) ? 1 : 0;
        return king_targeted == 1;
    };
    if (king_side && !(occupied & short_side.between) && board_[short_side.rook_from] == rook && !home_attacked() &&
        !attacked(short_side.rook_to) && !attacked(short_side.king_to))
        out.push_back(Move::castling_short(us));
    if (queen_side && !(occupied & long_side.between) && board_[long_side.rook_from] == rook && !home_attacked() &&
        !attacked(long_side.king_to) && !attacked(long_side.rook_to))
        out.push_back(Move::castling_long(us));
}

template <typename Filter>
[[gnu::always_inline]] inline void Game::gen_piece(MoveList& out, PieceCode piece, int from,
                                                   const Filter& filter) const {
    const std::uint64_t occupied = ~piece_bb_[NO_PIECE];
    // One case per slider, so that each one's loop knows its directions.
    switch (type_of(piece)) {
        case PieceType::Queen:
            gen_slider(board_, occupied, out, piece, from, slider_directions(PieceType::Queen), filter);
            break;
        case PieceType::Rook:
            gen_slider(board_, occupied, out, piece, from, slider_directions(PieceType::Rook), filter);
            break;
        case PieceType::Bishop:
            gen_slider(board_, occupied, out, piece, from, slider_directions(PieceType::Bishop), filter);
            break;
        case PieceType::Knight: gen_knight(board_, out, piece, from, filter); break;
        case PieceType::Pawn: gen_pawn(board_, current_player_, state().en_passant(), out, piece, from, filter); break;
        case PieceType::King: gen_king(out, piece, from, filter); break;
    }
}

void Game::add_piece_moves(MoveList& out, PieceCode piece, int from) const { gen_piece(out, piece, from, AllMoves{}); }

// Tactical moves only (promotions, en passant, normal captures of a victim
// worth at least the capturer), in the order the full generator would give
// them: squares a1..h8, and per piece the same direction and jump order.
// The quiescence search takes exactly this subsequence of the full list.
void Game::add_tactical_moves(MoveList& out, PieceCode piece, int from) const {
    gen_piece(out, piece, from, Tactical{});
}

std::uint64_t Game::tactical_candidates() const {
    const Player us = current_player_;
    if (!king_exists(us)) return 0;
    auto own = [&](PieceType t) { return piece_bb_[make_code(t, us)]; };
    auto enemy = [&](PieceType t) { return piece_bb_[make_code(t, the_other(us))]; };
    // Victims worth at least a queen, a rook, a minor piece; anything.
    const std::uint64_t big = enemy(PieceType::Queen) | enemy(PieceType::King);
    const std::uint64_t rooks_up = big | enemy(PieceType::Rook);
    const std::uint64_t minors_up = rooks_up | enemy(PieceType::Bishop) | enemy(PieceType::Knight);
    const std::uint64_t any = minors_up | enemy(PieceType::Pawn);
    // Pieces that might have a tactical move, found a piece type at a time
    // with a quick look at what each could reach; then generated square by
    // square, which keeps the generation order.
    std::uint64_t candidates = 0;
    for (std::uint64_t b = own(PieceType::Queen); b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if ((ATTACKS.rook_reach[sq] | ATTACKS.bishop_reach[sq]) & big) candidates |= 1ULL << sq;
    }
    for (std::uint64_t b = own(PieceType::Rook); b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if (ATTACKS.rook_reach[sq] & rooks_up) candidates |= 1ULL << sq;
    }
    for (std::uint64_t b = own(PieceType::Bishop); b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if (ATTACKS.bishop_reach[sq] & minors_up) candidates |= 1ULL << sq;
    }
    for (std::uint64_t b = own(PieceType::Knight); b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if (ATTACKS.knight[sq] & minors_up) candidates |= 1ULL << sq;
    }
    constexpr std::uint64_t FILE_A = 0x0101010101010101ULL, FILE_H = 0x8080808080808080ULL;
    const std::uint64_t pawns = own(PieceType::Pawn);
    const int ep = state().en_passant();
    if (us == Player::White) {
        candidates |= pawns & ((((any >> 9) & ~FILE_H) | ((any >> 7) & ~FILE_A)) | 0x00FF000000000000ULL |
                               (ep < 8 ? 0x000000FF00000000ULL : 0));
    } else {
        candidates |= pawns & ((((any << 7) & ~FILE_H) | ((any << 9) & ~FILE_A)) | 0x000000000000FF00ULL |
                               (ep < 8 ? 0x00000000FF000000ULL : 0));
    }
    return candidates;
}

void Game::append_piece_tactical_moves(MoveList& moves, int square) const {
    add_tactical_moves(moves, board_[square], square);
}

void Game::get_tactical_moves(MoveList& moves) const {
    moves.clear();
    for (std::uint64_t candidates = tactical_candidates(); candidates; candidates &= candidates - 1) {
        const int sq = std::countr_zero(candidates);
        add_tactical_moves(moves, board_[sq], sq);
    }
}

bool Game::has_pseudo_legal_move() const {
    const Player us = current_player_;
    if (!king_exists(us)) return false;
    const std::uint64_t own = pieces_of(us);
    const std::uint64_t not_own = ~own;
    MoveList scratch;
    std::uint64_t rest = own;
    // Cheap exact answers for most pieces; kings (castling, the rule about
    // the enemy king) and pawns that might take en passant go through the
    // generator itself.
    while (rest) {
        const int sq = std::countr_zero(rest);
        rest &= rest - 1;
        const PieceCode piece = board_[sq];
        switch (type_of(piece)) {
            case PieceType::Knight:
                if (ATTACKS.knight[sq] & not_own) return true;
                continue;
            case PieceType::Queen:
            case PieceType::Rook:
            case PieceType::Bishop: {
                const Directions dirs = slider_directions(type_of(piece));
                for (int d = dirs.first; d < dirs.last; ++d)
                    if (TABLES.rays[sq][d].count && !(own >> TABLES.rays[sq][d].squares[0] & 1)) return true;
                continue;
            }
            case PieceType::Pawn: {
                const bool white = owner_of(piece) == Player::White;
                const int next_row = (sq >> 3) + (white ? 1 : -1);
                if (next_row >= 0 && next_row < 8) {
                    if (board_[next_row * 8 + (sq & 7)] == NO_PIECE) return true;
                    const std::uint64_t enemies = ~piece_bb_[NO_PIECE] & not_own;
                    if (ATTACKS.pawn[side_index(owner_of(piece))][sq] & enemies) return true;
                }
                break;
            }
            case PieceType::King: break;
        }
        add_piece_moves(scratch, piece, sq);
        if (!scratch.empty()) return true;
    }
    return false;
}

void Game::append_piece_moves(MoveList& moves, int square) const { add_piece_moves(moves, board_[square], square); }

void Game::append_piece_moves_gaining(MoveList& moves, int square, int min_gain) const {
    const PieceCode piece = board_[square];
    if (type_of(piece) == PieceType::King) return add_piece_moves(moves, piece, square);
    const bool white = owner_of(piece) == Player::White;
    const int need = white ? past_scores_[square] + min_gain : past_scores_[square] - min_gain;
    gen_piece(moves, piece, square, Gaining{&(*piece_scores_)[piece], need, white});
}

void Game::append_piece_captures(MoveList& moves, int square) const {
    gen_piece(moves, board_[square], square, Captures{});
}

namespace {

// The squares of `victims` that a slider on `from` attacks along the
// directions `first` to `first` + 3: on each ray that holds one, whether
// the ray's first occupied square is one.
inline std::uint64_t slider_hits(int from, int first, std::uint64_t occupied, std::uint64_t victims) {
    std::uint64_t hits = 0;
    for (int d = first; d < first + 4; ++d) {
        const std::uint64_t ray = ATTACKS.rays[d][from];
        if (!(ray & victims)) continue;
        hits |= 1ULL << nearest_on_ray(d, ray & occupied);
    }
    return hits & victims;
}

}  // namespace

// Each piece is asked only for the victims worth at least itself, as in
// add_tactical_moves; a slider walks only the rays that hold one.
Game::CaptureTargets Game::capture_targets() const {
    const Player us = current_player_;
    const Player them = the_other(us);
    auto own = [&](PieceType t) { return piece_bb_[make_code(t, us)]; };
    auto enemy = [&](PieceType t) { return piece_bb_[make_code(t, them)]; };
    const std::uint64_t big = enemy(PieceType::Queen) | enemy(PieceType::King);
    const std::uint64_t rooks_up = big | enemy(PieceType::Rook);
    const std::uint64_t minors_up = rooks_up | enemy(PieceType::Bishop) | enemy(PieceType::Knight);
    const std::uint64_t any = minors_up | enemy(PieceType::Pawn);
    const std::uint64_t occupied = ~piece_bb_[NO_PIECE];

    constexpr std::uint64_t FILE_A = 0x0101010101010101ULL, FILE_H = 0x8080808080808080ULL;
    const std::uint64_t pawns = own(PieceType::Pawn);
    const std::uint64_t by_pawns = us == Player::White ? ((pawns << 9) & ~FILE_A) | ((pawns << 7) & ~FILE_H)
                                                       : ((pawns >> 7) & ~FILE_A) | ((pawns >> 9) & ~FILE_H);
    CaptureTargets t;
    t.victims = by_pawns & any;
    t.promotions = pawns & (us == Player::White ? 0x00FF000000000000ULL : 0x000000000000FF00ULL);
    t.sliders = 0;
    for (std::uint64_t b = own(PieceType::Knight); b; b &= b - 1) t.victims |= ATTACKS.knight[std::countr_zero(b)];
    t.victims &= minors_up | (by_pawns & any);
    auto add_slider = [&](int sq, std::uint64_t hits) {
        if (!hits) return;
        t.slider_square[t.sliders] = static_cast<std::uint8_t>(sq);
        t.slider_attacks[t.sliders++] = hits;
        t.victims |= hits;
    };
    for (std::uint64_t b = own(PieceType::Bishop); b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if (ATTACKS.bishop_reach[sq] & minors_up) add_slider(sq, slider_hits(sq, 4, occupied, minors_up));
    }
    for (std::uint64_t b = own(PieceType::Rook); b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        if (ATTACKS.rook_reach[sq] & rooks_up) add_slider(sq, slider_hits(sq, 0, occupied, rooks_up));
    }
    for (std::uint64_t b = own(PieceType::Queen); b; b &= b - 1) {
        const int sq = std::countr_zero(b);
        std::uint64_t hits = 0;
        if (ATTACKS.rook_reach[sq] & big) hits |= slider_hits(sq, 0, occupied, big);
        if (ATTACKS.bishop_reach[sq] & big) hits |= slider_hits(sq, 4, occupied, big);
        add_slider(sq, hits);
    }
    // The pawn that has just made its double step, when a pawn beside it may
    // take it en passant (the conditions of gen_pawn_captures).
    const int ep = state().en_passant();
    if (ep < 8) {
        const int row = us == Player::White ? 4 : 3;
        const int victim = row * 8 + ep;
        const std::uint64_t beside = (ep > 0 ? 1ULL << (victim - 1) : 0) | (ep < 7 ? 1ULL << (victim + 1) : 0);
        if ((pawns & beside) && board_[victim] == make_code(PieceType::Pawn, them) &&
            board_[victim + (us == Player::White ? 8 : -8)] == NO_PIECE)
            t.victims |= 1ULL << victim;
    }
    return t;
}

// The tactical moves that take the enemy piece on `victim`, cheapest
// capturer first: pawns (four promotions each on the last row, and en
// passant when the victim is the pawn that just made its double step),
// knights, bishops, rooks, queens. A capturer is worth at most its victim,
// as for every tactical capture; a king takes nothing tactically (nothing
// is worth a king but a king, which it never steps onto). The attackers are
// found from the victim's square by the pawn and knight masks, and among
// the sliders of `targets` by their attacks.
void Game::append_tactical_captures_of(MoveList& out, int victim, const CaptureTargets& targets) const {
    const Player us = current_player_;
    const Player them = the_other(us);
    const PieceCode target = board_[victim];
    const std::uint8_t value = material_value(type_of(target));
    auto own = [&](PieceType t) { return piece_bb_[make_code(t, us)]; };

    const bool white = us == Player::White;
    const PieceCode pawn = make_code(PieceType::Pawn, us);
    const int ep = state().en_passant();
    const int ep_row = white ? 4 : 3;
    if (type_of(target) == PieceType::Pawn && ep < 8 && victim == ep_row * 8 + ep &&
        board_[victim + (white ? 8 : -8)] == NO_PIECE) {
        // A pawn beside the victim on its row takes it on the square behind.
        for (const int dc : {-1, 1}) {
            const int col = ep + dc;
            if (col < 0 || col > 7 || board_[ep_row * 8 + col] != pawn) continue;
            out.push_back(Move::en_passant(us, col, ep));
        }
    }
    const bool promoting = (victim >> 3) == (white ? 7 : 0);
    for (std::uint64_t b = ATTACKS.pawn[side_index(them)][victim] & own(PieceType::Pawn); b; b &= b - 1) {
        const int from = std::countr_zero(b);
        if (promoting) {
            for (const PieceType t : PROMOTION_PIECES) out.push_back(Move::promotion(us, t, from, victim, target));
        } else {
            out.push_back(Move::normal(pawn, from, victim, target));
        }
    }
    if (value < material_value(PieceType::Knight)) return;

    const PieceCode knight = make_code(PieceType::Knight, us);
    for (std::uint64_t b = ATTACKS.knight[victim] & own(PieceType::Knight); b; b &= b - 1)
        out.push_back(Move::normal(knight, std::countr_zero(b), victim, target));

    // The sliders in the order bishops, rooks, queens: a rook or a queen
    // whose value exceeds the victim's takes it only when tactical.
    const std::uint64_t bit = 1ULL << victim;
    for (int k = 0; k < targets.sliders; ++k) {
        if (!(targets.slider_attacks[k] & bit)) continue;
        const int from = targets.slider_square[k];
        const PieceCode piece = board_[from];
        if (material_value(type_of(piece)) > value) continue;
        out.push_back(Move::normal(piece, from, victim, target));
    }
}

void Game::append_quiet_promotions(MoveList& out) const {
    const Player us = current_player_;
    const bool white = us == Player::White;
    const std::uint64_t seventh = white ? 0x00FF000000000000ULL : 0x000000000000FF00ULL;
    for (std::uint64_t b = piece_bb_[make_code(PieceType::Pawn, us)] & seventh; b; b &= b - 1) {
        const int from = std::countr_zero(b);
        const int ahead = from + (white ? 8 : -8);
        if (board_[ahead] != NO_PIECE) continue;
        for (const PieceType t : PROMOTION_PIECES) out.push_back(Move::promotion(us, t, from, ahead, NO_PIECE));
    }
}

}  // namespace korvane
