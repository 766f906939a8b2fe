#pragma once

// The board's fixed geometry, computed at compile time: the squares each
// piece can reach from each square, as ordered square lists (the move
// generators walk them in this order, which is part of the generation order)
// and as bitboards (the attack test, the pin search and the tactical
// generator test sets of squares at once). Internal to the chess files.

#include <bit>
#include <cstdint>

namespace korvane::geometry {

struct Step {
    int drow, dcol;
};

// Straight directions first (indices 0-3), then diagonal ones (4-7).
inline constexpr Step RAY_STEPS[8] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
inline constexpr Step KNIGHT_STEPS[8] = {{1, 2}, {2, 1}, {-1, -2}, {-2, -1}, {1, -2}, {-2, 1}, {-1, 2}, {2, -1}};
inline constexpr Step KING_STEPS[8] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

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

inline constexpr Tables TABLES = make_tables();

// The same sets as bitboards. rays[d][sq] holds the squares from sq outward
// in direction d (RAY_STEPS order); a direction is positive when it runs
// towards higher square indices.
inline constexpr bool RAY_POSITIVE[8] = {true, false, true, false, true, false, true, false};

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

inline constexpr AttackTables ATTACKS = make_attack_tables();

// The square of `squares` (a non-empty part of a ray in direction d) nearest
// to the ray's origin.
inline int nearest_on_ray(int d, std::uint64_t squares) {
    return RAY_POSITIVE[d] ? std::countr_zero(squares) : 63 - std::countl_zero(squares);
}

}  // namespace korvane::geometry
