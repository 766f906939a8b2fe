// The bitboard move-path counter of the tests (see fast_perft.hpp).
//
// Board: one bitboard per piece kind (both colours) and one per side, the
// en-passant target square and the four castling rights; children are made
// by copying the parent. Each node finds the checkers and the pinned pieces
// of the side to move from its king square, then produces the legal moves
// as target sets per piece. Interior nodes visit the children one by one;
// the last ply only adds up the sizes of the target sets.
//
// The rules follow the game's generator exactly, odd positions included:
//  - a king never steps next to the enemy king, so it never takes it;
//  - any other piece takes an enemy king it attacks; the side that lost its
//    king has no move;
//  - castling needs the right, the own king on its home square and the own
//    rook on its corner, the squares between empty, and the king's square
//    and the two it crosses not attacked (the b-file square need only be
//    empty);
//  - a right goes when the king moves, when a rook leaves that corner
//    (whoever owns the rook) and when the side's own rook is taken on it;
//  - en passant needs the enemy pawn on the square it passed and the square
//    behind it empty, and is tested by the full attack test;
//  - a pawn on its first rank steps one square, never two; on its last rank
//    it has no move.

#include "support/fast_perft.hpp"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <type_traits>

namespace korvane::testing {

namespace {

using Bitboard = std::uint64_t;

constexpr Bitboard bit(int sq) { return 1ULL << sq; }
inline int first_square(Bitboard b) { return std::countr_zero(b); }

// Population counts. The portable x86-64 target has no population-count
// instruction, and std::popcount there becomes a call into the compiler's
// run-time library; the bit-parallel sum stays inline and is several times
// faster. Where the processor has the instruction (nearly every x86-64 made
// since 2008), the last-ply counter is compiled a second time to use it,
// and the choice is made once at run time.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__) && (defined(__GNUC__) || defined(__clang__))
#define KORVANE_POPCNT_DISPATCH 1
#endif

inline int portable_count(Bitboard b) {
#if defined(__x86_64__) || defined(__i386__)
#if defined(__POPCNT__)
    return std::popcount(b);
#else
    b -= (b >> 1) & 0x5555555555555555ULL;
    b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((b * 0x0101010101010101ULL) >> 56);
#endif
#else
    return std::popcount(b);
#endif
}

// Hw: whether the code runs in a function compiled for the instruction.
template <bool Hw>
inline int count(Bitboard b) {
#ifdef KORVANE_POPCNT_DISPATCH
    // Becomes the instruction once inlined into a function compiled for it.
    if constexpr (Hw) return std::popcount(b);
#endif
    return portable_count(b);
}

constexpr int WHITE = 0, BLACK = 1;
enum Kind : int { PAWN = 0, KNIGHT = 1, BISHOP = 2, ROOK = 3, QUEEN = 4, KING = 5 };

// Castling rights: bit 0 White king side, 1 White queen side, 2 Black king
// side, 3 Black queen side.
constexpr std::uint8_t WK = 1, WQ = 2, BK = 4, BQ = 8;
constexpr std::uint8_t side_rights(int side) { return side == WHITE ? WK | WQ : BK | BQ; }

// No en-passant target: a1 is never one (targets lie on rank 3 or 6).
constexpr std::uint8_t NO_EP = 0;

constexpr Bitboard FILE_A = 0x0101010101010101ULL;
constexpr Bitboard FILE_H = FILE_A << 7;
constexpr Bitboard RANK_1 = 0xFFULL;

struct Board {
    Bitboard pieces[6];  // by kind, both colours
    Bitboard side[2];
    std::uint8_t ep;
    std::uint8_t rights;
};

// ---------------------------------------------------------------------------
// Tables fixed at compile time.

struct StepTables {
    Bitboard knight[64];
    Bitboard king[64];
    Bitboard king_zone[64];  // the king's square and its neighbours
    Bitboard pawn[2][64];    // squares a pawn of that side on the square attacks
    Bitboard rook_rays[64];  // on an empty board
    Bitboard bishop_rays[64];
    Bitboard between[64][64];  // squares strictly between two squares on a line
    Bitboard line[64][64];     // the whole line through two squares, or 0
    std::uint8_t corner_right[64];
};

constexpr bool on_board(int r, int c) { return r >= 0 && r < 8 && c >= 0 && c < 8; }

constexpr StepTables make_step_tables() {
    StepTables t{};
    constexpr int knight_steps[8][2] = {{1, 2}, {2, 1}, {-1, -2}, {-2, -1}, {1, -2}, {-2, 1}, {-1, 2}, {2, -1}};
    constexpr int king_steps[8][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (int sq = 0; sq < 64; ++sq) {
        const int r = sq >> 3, c = sq & 7;
        for (const auto& s : knight_steps)
            if (on_board(r + s[0], c + s[1])) t.knight[sq] |= bit((r + s[0]) * 8 + c + s[1]);
        for (const auto& s : king_steps)
            if (on_board(r + s[0], c + s[1])) t.king[sq] |= bit((r + s[0]) * 8 + c + s[1]);
        t.king_zone[sq] = t.king[sq] | bit(sq);
        for (const int dc : {-1, 1}) {
            if (on_board(r + 1, c + dc)) t.pawn[WHITE][sq] |= bit((r + 1) * 8 + c + dc);
            if (on_board(r - 1, c + dc)) t.pawn[BLACK][sq] |= bit((r - 1) * 8 + c + dc);
        }
        for (int d = 0; d < 8; ++d) {
            const int dr = king_steps[d][0], dc = king_steps[d][1];
            const bool straight = dr == 0 || dc == 0;
            Bitboard ray = 0;
            for (int rr = r + dr, cc = c + dc; on_board(rr, cc); rr += dr, cc += dc) {
                const int to = rr * 8 + cc;
                t.between[sq][to] = ray;
                ray |= bit(to);
            }
            (straight ? t.rook_rays[sq] : t.bishop_rays[sq]) |= ray;
        }
    }
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) {
            if (a == b || !((t.rook_rays[a] | t.bishop_rays[a]) & bit(b))) continue;
            const Bitboard rays =
                (t.rook_rays[a] & bit(b)) ? t.rook_rays[a] & t.rook_rays[b] : t.bishop_rays[a] & t.bishop_rays[b];
            t.line[a][b] = rays | bit(a) | bit(b) | t.between[a][b];
        }
    t.corner_right[0] = WQ;
    t.corner_right[7] = WK;
    t.corner_right[56] = BQ;
    t.corner_right[63] = BK;
    return t;
}

constexpr StepTables TABLES = make_step_tables();

// ---------------------------------------------------------------------------
// Sliding attacks: fancy magic multiplication. The multipliers were found by
// a seeded random search over sparse numbers; the tables are filled on first
// use, and a multiplier that mapped two different attack sets onto one entry
// would stop the program there.

constexpr Bitboard ROOK_MULTIPLIERS[64] = {
    0x1080004008801020ULL, 0x0840092002C03000ULL, 0x1900200010400900ULL, 0x0880100008000480ULL, 0x4200100420080200ULL,
    0x8100020100080400ULL, 0x0200040110886200ULL, 0x0200008040220411ULL, 0x0404800084400220ULL, 0x0000401000402000ULL,
    0x0086001081220440ULL, 0x0408800800100280ULL, 0x000A001201040820ULL, 0x8848800200840080ULL, 0x4001000100040200ULL,
    0x0442000102105084ULL, 0x9080010020804100ULL, 0x0040404000201009ULL, 0x0000808010002009ULL, 0x2200090021D00100ULL,
    0x0008008008040080ULL, 0x0004004002010040ULL, 0x0011040008015042ULL, 0x00000A0001768104ULL, 0x0000800080204009ULL,
    0x2010004140002001ULL, 0x9800200280100080ULL, 0x1000100080080080ULL, 0x0442000A00049020ULL, 0x2100040080020080ULL,
    0x0800120400900148ULL, 0x0010040A00128541ULL, 0x2800804000800030ULL, 0x1010002000400041ULL, 0x4000200011004100ULL,
    0x0610008410800800ULL, 0x0400802402800800ULL, 0xC100020080800400ULL, 0x0002000802000401ULL, 0x0182085882000401ULL,
    0x0220204000808000ULL, 0x2860100040024022ULL, 0x0001002004110040ULL, 0x99101042000A0020ULL, 0x0004080004008080ULL,
    0x0010040002008080ULL, 0x2012004881020004ULL, 0x8300842444820011ULL, 0x0088403882010200ULL, 0x0820400080210100ULL,
    0x0110910040A00300ULL, 0x0801100280080480ULL, 0x0242009008200600ULL, 0x1002000489500200ULL, 0x0040800200010080ULL,
    0x0091800041000080ULL, 0x0000209300488001ULL, 0x04C1002414824001ULL, 0x020020000B001041ULL, 0x7000100004200901ULL,
    0x8002002004100802ULL, 0x30010002084C0007ULL, 0x0888221800813004ULL, 0x4000002840840112ULL,
};

constexpr Bitboard BISHOP_MULTIPLIERS[64] = {
    0xA010041108003100ULL, 0x006082020A002900ULL, 0x6810010619200000ULL, 0x08281A0520000408ULL, 0x0001104001000400ULL,
    0x0018901008048400ULL, 0x00040A0210245280ULL, 0x000200210808A402ULL, 0x9140048410821200ULL, 0x0800091010820041ULL,
    0x20504804832202C0ULL, 0x0100091401081000ULL, 0x8021011140000012ULL, 0x0810020804450400ULL, 0x208B0542109008A2ULL,
    0x0080084A08040204ULL, 0x0040E2A80811244CULL, 0x2505022008008108ULL, 0x0430220100420040ULL, 0x010A040420220040ULL,
    0x1105000290400000ULL, 0x0093001200822120ULL, 0x4000A62048043004ULL, 0x280120048A015004ULL, 0x006090002A020814ULL,
    0x44042000240800D0ULL, 0x01102800040A4400ULL, 0x1004080080220040ULL, 0x0001001011004024ULL, 0x0010044000805040ULL,
    0x0914041200820100ULL, 0x0004821012821480ULL, 0x0024040500C05021ULL, 0x0088611002080200ULL, 0x0116080A00040020ULL,
    0x4000020080080080ULL, 0x2450450140840040ULL, 0x0000880201484100ULL, 0x0222020404020092ULL, 0x8081110600002E00ULL,
    0x2842101105000801ULL, 0x1100809008001025ULL, 0x00020202221C0400ULL, 0x0422014022009020ULL, 0x0210046102100C00ULL,
    0xC004008082029102ULL, 0x00AA461801101200ULL, 0x0404080080201108ULL, 0x020542108C205002ULL, 0x0410544804100100ULL,
    0x0040910841100000ULL, 0x0400200042021100ULL, 0x00004204850400C0ULL, 0x0200100410A42102ULL, 0x1040020801210102ULL,
    0x0805040410420000ULL, 0x2884804130100200ULL, 0x800C262201242000ULL, 0x1058000194108800ULL, 0x0014221054420204ULL,
    0x0104000012A02200ULL, 0x0200881003300100ULL, 0x0140400202840100ULL, 0x0402020801010201ULL,
};

struct Magic {
    Bitboard mask;
    Bitboard multiplier;
    const Bitboard* attacks;
    unsigned shift;
};

Magic rook_magic[64];
Magic bishop_magic[64];
Bitboard rook_table[102400];
Bitboard bishop_table[5248];

inline Bitboard rook_attacks(int sq, Bitboard occ) {
    const Magic& m = rook_magic[sq];
    return m.attacks[((occ & m.mask) * m.multiplier) >> m.shift];
}
inline Bitboard bishop_attacks(int sq, Bitboard occ) {
    const Magic& m = bishop_magic[sq];
    return m.attacks[((occ & m.mask) * m.multiplier) >> m.shift];
}

Bitboard slow_attacks(int sq, Bitboard occ, bool straight) {
    constexpr int dirs[8][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    Bitboard a = 0;
    for (int d = straight ? 0 : 4; d < (straight ? 4 : 8); ++d)
        for (int r = (sq >> 3) + dirs[d][0], c = (sq & 7) + dirs[d][1]; on_board(r, c);
             r += dirs[d][0], c += dirs[d][1]) {
            a |= bit(r * 8 + c);
            if (occ & bit(r * 8 + c)) break;
        }
    return a;
}

// The squares whose occupancy matters: the rays without their last square.
Bitboard relevant_mask(int sq, bool straight) {
    constexpr int dirs[8][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    Bitboard m = 0;
    for (int d = straight ? 0 : 4; d < (straight ? 4 : 8); ++d)
        for (int r = (sq >> 3) + dirs[d][0], c = (sq & 7) + dirs[d][1]; on_board(r + dirs[d][0], c + dirs[d][1]);
             r += dirs[d][0], c += dirs[d][1])
            m |= bit(r * 8 + c);
    return m;
}

void fill_magics(Magic* magics, Bitboard* table, const Bitboard* multipliers, bool straight) {
    Bitboard* next = table;
    for (int sq = 0; sq < 64; ++sq) {
        Magic& m = magics[sq];
        m.mask = relevant_mask(sq, straight);
        m.multiplier = multipliers[sq];
        m.shift = static_cast<unsigned>(64 - std::popcount(m.mask));
        m.attacks = next;
        Bitboard subset = 0;
        do {
            Bitboard& entry = next[(subset * m.multiplier) >> m.shift];
            const Bitboard a = slow_attacks(sq, subset, straight);
            if (entry != 0 && entry != a) std::abort();
            entry = a;
            subset = (subset - m.mask) & m.mask;
        } while (subset);
        next += std::size_t{1} << std::popcount(m.mask);
    }
}

bool build_tables() {
    fill_magics(rook_magic, rook_table, ROOK_MULTIPLIERS, true);
    fill_magics(bishop_magic, bishop_table, BISHOP_MULTIPLIERS, false);
    return true;
}

// ---------------------------------------------------------------------------
// Moves by side. White's pawns move up the board (towards higher squares).

template <int Us>
constexpr Bitboard forward(Bitboard b) {
    return Us == WHITE ? b << 8 : b >> 8;
}
// Pawn captures towards the a-file and towards the h-file.
template <int Us>
constexpr Bitboard forward_west(Bitboard b) {
    return Us == WHITE ? (b & ~FILE_A) << 7 : (b & ~FILE_A) >> 9;
}
template <int Us>
constexpr Bitboard forward_east(Bitboard b) {
    return Us == WHITE ? (b & ~FILE_H) << 9 : (b & ~FILE_H) >> 7;
}
template <int Us>
constexpr int FORWARD = Us == WHITE ? 8 : -8;
template <int Us>
constexpr int WEST = Us == WHITE ? 7 : -9;
template <int Us>
constexpr int EAST = Us == WHITE ? 9 : -7;
// Where a single step lands on the square from which a double step continues.
template <int Us>
constexpr Bitboard DOUBLE_STEP_RANK = Us == WHITE ? RANK_1 << 16 : RANK_1 << 40;
template <int Us>
constexpr Bitboard LAST_RANK = Us == WHITE ? RANK_1 << 56 : RANK_1;
template <int Us>
constexpr int HOME = Us == WHITE ? 0 : 56;

// Whether a square is attacked by the side `Them`, on the occupancy `occ`,
// with the enemy pieces of `removed` left out.
template <int Us>
inline bool attacked(const Board& b, int sq, Bitboard occ, Bitboard removed) {
    const Bitboard enemy = b.side[Us ^ 1] & ~removed;
    if ((TABLES.knight[sq] & b.pieces[KNIGHT] & enemy) | (TABLES.pawn[Us][sq] & b.pieces[PAWN] & enemy) |
        (TABLES.king[sq] & b.pieces[KING] & enemy))
        return true;
    const Bitboard diag = (b.pieces[BISHOP] | b.pieces[QUEEN]) & enemy;
    if ((TABLES.bishop_rays[sq] & diag) && (bishop_attacks(sq, occ) & diag)) return true;
    const Bitboard orth = (b.pieces[ROOK] | b.pieces[QUEEN]) & enemy;
    return (TABLES.rook_rays[sq] & orth) && (rook_attacks(sq, occ) & orth);
}

// Children. Each takes whatever enemy piece stands on the target square.
template <int Us>
inline void take(Board& c, const Board& b, int to) {
    const Bitboard t = bit(to);
    if (!(b.side[Us ^ 1] & t)) return;
    if (b.rights && (b.pieces[ROOK] & t))
        c.rights &= static_cast<std::uint8_t>(~(TABLES.corner_right[to] & side_rights(Us ^ 1)));
    for (Bitboard& p : c.pieces) p &= ~t;
    c.side[Us ^ 1] ^= t;
}

template <int Us, int Piece>
inline Board child_normal(const Board& b, int from, int to) {
    Board c = b;
    c.ep = NO_EP;
    take<Us>(c, b, to);
    const Bitboard ft = bit(from) | bit(to);
    c.pieces[Piece] ^= ft;
    c.side[Us] ^= ft;
    if constexpr (Piece == ROOK) c.rights &= static_cast<std::uint8_t>(~TABLES.corner_right[from]);
    if constexpr (Piece == KING) c.rights &= static_cast<std::uint8_t>(~side_rights(Us));
    return c;
}

template <int Us>
inline Board child_double_step(const Board& b, int from) {
    Board c = b;
    const int to = from + 2 * FORWARD<Us>;
    const Bitboard ft = bit(from) | bit(to);
    c.pieces[PAWN] ^= ft;
    c.side[Us] ^= ft;
    c.ep = static_cast<std::uint8_t>(from + FORWARD<Us>);
    return c;
}

template <int Us>
inline Board child_promotion(const Board& b, int from, int to, int kind) {
    Board c = b;
    c.ep = NO_EP;
    take<Us>(c, b, to);
    c.pieces[PAWN] ^= bit(from);
    c.pieces[kind] ^= bit(to);
    c.side[Us] ^= bit(from) | bit(to);
    return c;
}

template <int Us>
inline Board child_en_passant(const Board& b, int from) {
    Board c = b;
    const int to = b.ep, captured = b.ep - FORWARD<Us>;
    c.ep = NO_EP;
    c.pieces[PAWN] ^= bit(from) | bit(to) | bit(captured);
    c.side[Us] ^= bit(from) | bit(to);
    c.side[Us ^ 1] ^= bit(captured);
    return c;
}

template <int Us>
inline Board child_castling(const Board& b, bool king_side) {
    Board c = b;
    c.ep = NO_EP;
    const int base = HOME<Us>;
    const Bitboard king = bit(base + 4) | bit(base + (king_side ? 6 : 2));
    const Bitboard rook = bit(base + (king_side ? 7 : 0)) | bit(base + (king_side ? 5 : 3));
    c.pieces[KING] ^= king;
    c.pieces[ROOK] ^= rook;
    c.side[Us] ^= king | rook;
    c.rights &= static_cast<std::uint8_t>(~side_rights(Us));
    return c;
}

// The legal moves of the side to move. With `Count` the result is their
// number and `visit` is not called; otherwise `visit` gets each child.
template <int Us, bool Count, bool Hw, typename Visit>
[[gnu::always_inline]] inline std::uint64_t generate(const Board& b, Visit&& visit) {
    constexpr int Them = Us ^ 1;
    const Bitboard own = b.side[Us], enemy = b.side[Them], occ = own | enemy, empty = ~occ;
    const Bitboard king = b.pieces[KING] & own;
    if (!king) return 0;  // taken on the ply before
    const int ksq = first_square(king);
    const Bitboard e_diag = (b.pieces[BISHOP] | b.pieces[QUEEN]) & enemy;
    const Bitboard e_orth = (b.pieces[ROOK] | b.pieces[QUEEN]) & enemy;
    const Bitboard e_knights = b.pieces[KNIGHT] & enemy, e_pawns = b.pieces[PAWN] & enemy;
    const Bitboard e_king = b.pieces[KING] & enemy;

    Bitboard checkers =
        (TABLES.knight[ksq] & e_knights) | (TABLES.pawn[Us][ksq] & e_pawns) | (TABLES.king[ksq] & e_king);
    Bitboard pinned = 0;
    for (Bitboard s = (TABLES.rook_rays[ksq] & e_orth) | (TABLES.bishop_rays[ksq] & e_diag); s; s &= s - 1) {
        const int sq = first_square(s);
        const Bitboard between = TABLES.between[ksq][sq] & occ;
        if (!between) checkers |= bit(sq);
        else if (!(between & (between - 1))) pinned |= between & own;
    }

    std::uint64_t n = 0;
    auto each = [&](Bitboard targets, auto&& make) {
        if constexpr (Count) {
            n += static_cast<std::uint64_t>(count<Hw>(targets));
        } else {
            for (; targets; targets &= targets - 1) visit(make(first_square(targets)));
        }
    };

    // King steps: never next to the enemy king, never onto an attacked square.
    {
        Bitboard steps = TABLES.king[ksq] & ~own & ~TABLES.king_zone[first_square(e_king)];
        if (steps) {
            steps &= ~(forward_west<Them>(e_pawns) | forward_east<Them>(e_pawns));
            for (Bitboard k = e_knights; k && steps; k &= k - 1) steps &= ~TABLES.knight[first_square(k)];
            const Bitboard occ_without_king = occ ^ king;
            for (Bitboard s = steps; s; s &= s - 1) {
                const int to = first_square(s);
                if (((TABLES.bishop_rays[to] & e_diag) && (bishop_attacks(to, occ_without_king) & e_diag)) ||
                    ((TABLES.rook_rays[to] & e_orth) && (rook_attacks(to, occ_without_king) & e_orth)))
                    steps ^= bit(to);
            }
            each(steps, [&](int to) { return child_normal<Us, KING>(b, ksq, to); });
        }
    }

    const Bitboard pawns = b.pieces[PAWN] & own;
    // En passant, by the full attack test on the board it leaves.
    if (b.ep != NO_EP) {
        const int to = b.ep, captured = b.ep - FORWARD<Us>;
        for (Bitboard p = TABLES.pawn[Them][to] & pawns; p; p &= p - 1) {
            const int from = first_square(p);
            const Bitboard after = (occ ^ bit(from) ^ bit(captured)) | bit(to);
            if (attacked<Us>(b, ksq, after, bit(captured))) continue;
            if constexpr (Count) {
                ++n;
            } else {
                visit(child_en_passant<Us>(b, from));
            }
        }
    }

    if (checkers & (checkers - 1)) return n;  // double check: only the king moves
    const Bitboard target = checkers ? (TABLES.between[ksq][first_square(checkers)] | checkers) : ~own;

    // Castling: not in check, squares between empty, crossed squares safe.
    if (!checkers && (b.rights & side_rights(Us)) && king == bit(HOME<Us> + 4)) {
        constexpr int base = HOME<Us>;
        const Bitboard rooks = b.pieces[ROOK] & own;
        if ((b.rights & (Us == WHITE ? WK : BK)) && (rooks & bit(base + 7)) &&
            !(occ & (bit(base + 5) | bit(base + 6))) && !attacked<Us>(b, base + 5, occ, 0) &&
            !attacked<Us>(b, base + 6, occ, 0)) {
            if constexpr (Count) {
                ++n;
            } else {
                visit(child_castling<Us>(b, true));
            }
        }
        if ((b.rights & (Us == WHITE ? WQ : BQ)) && (rooks & bit(base)) &&
            !(occ & (bit(base + 1) | bit(base + 2) | bit(base + 3))) && !attacked<Us>(b, base + 3, occ, 0) &&
            !attacked<Us>(b, base + 2, occ, 0)) {
            if constexpr (Count) {
                ++n;
            } else {
                visit(child_castling<Us>(b, false));
            }
        }
    }

    // Pawns: steps, double steps, captures, promotions to four kinds.
    auto pawn_moves = [&](Bitboard movers, Bitboard allowed) {
        const Bitboard single = forward<Us>(movers) & empty;
        const Bitboard twice = forward<Us>(single & DOUBLE_STEP_RANK<Us>) & empty & allowed;
        const Bitboard steps = single & allowed;
        const Bitboard west = forward_west<Us>(movers) & enemy & allowed;
        const Bitboard east = forward_east<Us>(movers) & enemy & allowed;
        constexpr Bitboard last = LAST_RANK<Us>;
        if constexpr (Count) {
            n += static_cast<std::uint64_t>(count<Hw>(steps) + count<Hw>(twice) + count<Hw>(west) + count<Hw>(east));
            if ((steps | west | east) & last)
                n += 3 * static_cast<std::uint64_t>(count<Hw>(steps & last) + count<Hw>(west & last) +
                                                    count<Hw>(east & last));
        } else {
            auto promote = [&](Bitboard targets, int delta) {
                for (; targets; targets &= targets - 1) {
                    const int to = first_square(targets);
                    for (const int kind : {QUEEN, ROOK, BISHOP, KNIGHT})
                        visit(child_promotion<Us>(b, to - delta, to, kind));
                }
            };
            each(steps & ~last, [&](int to) { return child_normal<Us, PAWN>(b, to - FORWARD<Us>, to); });
            each(twice, [&](int to) { return child_double_step<Us>(b, to - 2 * FORWARD<Us>); });
            each(west & ~last, [&](int to) { return child_normal<Us, PAWN>(b, to - WEST<Us>, to); });
            each(east & ~last, [&](int to) { return child_normal<Us, PAWN>(b, to - EAST<Us>, to); });
            if ((steps | west | east) & last) {
                promote(steps & last, FORWARD<Us>);
                promote(west & last, WEST<Us>);
                promote(east & last, EAST<Us>);
            }
        }
    };
    pawn_moves(pawns & ~pinned, target);
    // A pinned piece cannot answer a check; without one it keeps to its line.
    const Bitboard pinned_movers = checkers ? 0 : pinned;
    for (Bitboard p = pawns & pinned_movers; p; p &= p - 1) {
        const int sq = first_square(p);
        pawn_moves(bit(sq), target & TABLES.line[ksq][sq]);
    }

    for (Bitboard p = b.pieces[KNIGHT] & own & ~pinned; p; p &= p - 1) {
        const int from = first_square(p);
        each(TABLES.knight[from] & target, [&](int to) { return child_normal<Us, KNIGHT>(b, from, to); });
    }
    auto sliders = [&](auto kind, Bitboard pieces) {
        constexpr int Kind = decltype(kind)::value;
        for (pieces &= ~pinned | pinned_movers; pieces; pieces &= pieces - 1) {
            const int from = first_square(pieces);
            Bitboard reach = Kind == BISHOP ? bishop_attacks(from, occ)
                             : Kind == ROOK ? rook_attacks(from, occ)
                                            : bishop_attacks(from, occ) | rook_attacks(from, occ);
            reach &= target;
            if (pinned & bit(from)) reach &= TABLES.line[ksq][from];
            each(reach, [&](int to) { return child_normal<Us, Kind>(b, from, to); });
        }
    };
    sliders(std::integral_constant<int, BISHOP>{}, b.pieces[BISHOP] & own);
    sliders(std::integral_constant<int, ROOK>{}, b.pieces[ROOK] & own);
    sliders(std::integral_constant<int, QUEEN>{}, b.pieces[QUEEN] & own);
    return n;
}

struct Ignore {
    void operator()(const Board&) const {}
};

// The last ply: the number of legal moves, in both builds of the counter.
template <int Us>
[[gnu::noinline]] std::uint64_t count_moves_portable(const Board& b) {
    return generate<Us, true, false>(b, Ignore{});
}
#ifdef KORVANE_POPCNT_DISPATCH
template <int Us>
[[gnu::noinline, gnu::target("popcnt")]] std::uint64_t count_moves_popcnt(const Board& b) {
    return generate<Us, true, true>(b, Ignore{});
}
#endif

template <int Us, bool Hw>
inline std::uint64_t count_moves(const Board& b) {
#ifdef KORVANE_POPCNT_DISPATCH
    if constexpr (Hw) return count_moves_popcnt<Us>(b);
#endif
    return count_moves_portable<Us>(b);
}

template <int Us, bool Hw>
std::uint64_t count_paths(const Board& b, int depth) {
    if (depth == 1) return count_moves<Us, Hw>(b);
    std::uint64_t n = 0;
    if (depth == 2) {
        generate<Us, false, Hw>(b, [&](const Board& c) { n += count_moves<Us ^ 1, Hw>(c); });
    } else {
        generate<Us, false, Hw>(b, [&](const Board& c) { n += count_paths<Us ^ 1, Hw>(c, depth - 1); });
    }
    return n;
}

template <bool Hw>
std::uint64_t count_paths_from(const Board& b, bool white, int depth) {
    return white ? count_paths<WHITE, Hw>(b, depth) : count_paths<BLACK, Hw>(b, depth);
}

}  // namespace

std::optional<std::uint64_t> fast_perft(const Game& game, std::uint8_t depth) {
    return fast_perft_with(game, depth, PopCount::Best);
}

std::optional<std::uint64_t> fast_perft_with(const Game& game, std::uint8_t depth, PopCount pop_count) {
    // Exactly one king per side, on the square recorded for it.
    int kings[2] = {0, 0};
    Board b{};
    for (int sq = 0; sq < 64; ++sq) {
        const PieceCode code = code_of(game.get_position(Position::from_index(sq)));
        if (code == NO_PIECE) continue;
        const int side = owner_of(code) == Player::White ? WHITE : BLACK;
        int kind = 0;
        switch (type_of(code)) {
            case PieceType::Pawn: kind = PAWN; break;
            case PieceType::Knight: kind = KNIGHT; break;
            case PieceType::Bishop: kind = BISHOP; break;
            case PieceType::Rook: kind = ROOK; break;
            case PieceType::Queen: kind = QUEEN; break;
            case PieceType::King:
                kind = KING;
                ++kings[side];
                break;
        }
        b.pieces[kind] |= bit(sq);
        b.side[side] |= bit(sq);
    }
    if (kings[WHITE] != 1 || kings[BLACK] != 1) return std::nullopt;
    if (!(b.pieces[KING] & b.side[WHITE] & bit(game.get_king_position(Player::White).as_usize())) ||
        !(b.pieces[KING] & b.side[BLACK] & bit(game.get_king_position(Player::Black).as_usize())))
        return std::nullopt;
    if (depth == 0) return 1;

    const GameState s = game.state();
    b.rights = static_cast<std::uint8_t>((s.white_king_castling() ? WK : 0) | (s.white_queen_castling() ? WQ : 0) |
                                         (s.black_king_castling() ? BK : 0) | (s.black_queen_castling() ? BQ : 0));
    const bool white = game.player() == Player::White;
    b.ep = NO_EP;
    if (s.en_passant() < 8) {
        // Only with an enemy pawn on the square a double step would have
        // brought it to and the square it would have crossed empty, as the
        // game's generator requires.
        const int col = s.en_passant();
        const int target = (white ? 40 : 16) + col, captured = (white ? 32 : 24) + col;
        const Bitboard enemy_pawns = b.pieces[PAWN] & b.side[white ? BLACK : WHITE];
        if ((enemy_pawns & bit(captured)) && !((b.side[WHITE] | b.side[BLACK]) & bit(target)))
            b.ep = static_cast<std::uint8_t>(target);
    }

    static const bool ready = build_tables();
    (void)ready;
#ifdef KORVANE_POPCNT_DISPATCH
    static const bool has_popcnt = __builtin_cpu_supports("popcnt");
    if (has_popcnt && pop_count == PopCount::Best) return count_paths_from<true>(b, white, depth);
#else
    (void)pop_count;
#endif
    return count_paths_from<false>(b, white, depth);
}

}  // namespace korvane::testing
