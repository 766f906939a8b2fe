// Micro-benchmarks of the hot paths: legal move generation, make/unmake, the
// attack test, perft, the transposition table and fixed-depth searches.
//
//   build/release/korvane_bench
//   build/release/korvane_bench --benchmark_filter=Perft
//
// Move generation and perft report items per second (moves generated, paths
// counted); make/unmake reports move pairs per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "chess/game.hpp"
#include "chess/move.hpp"
#include "search/search.hpp"
#include "search/table.hpp"
#include "support/perft_positions.hpp"
#include "tools/perft.hpp"

namespace {

using korvane::Game;
using korvane::MoveList;

using korvane::testing::PerftPosition;

// Standard perft positions of the shared data file: the opening, a crowded
// middlegame with every special move (Kiwipete), a rook-and-pawn endgame, a
// promotion-heavy position and two other middlegames.
const std::vector<PerftPosition>& positions() {
    static const std::vector<PerftPosition> chosen = [] {
        const std::vector<PerftPosition> all = korvane::testing::read_perft_positions();
        std::vector<PerftPosition> some;
        for (const char* name : {"start", "kiwipete", "endgame", "promotions", "tricky", "middlegame"})
            some.push_back(korvane::testing::perft_position(name, all));
        return some;
    }();
    return chosen;
}

Game game_of(std::string_view fen) {
    auto result = Game::new_(fen);
    if (!result) {
        std::cerr << "micro_bench: unreadable FEN " << fen << '\n';
        std::abort();
    }
    return result.value();
}

// Legal move list of one position (pseudo-legal generation plus the
// king-safety filter).
void BM_LegalMoves(benchmark::State& state, std::string_view fen) {
    Game game = game_of(fen);
    MoveList moves;
    std::int64_t generated = 0;
    for (auto _ : state) {
        moves.clear();
        game.get_moves(moves, true);
        benchmark::DoNotOptimize(moves.data());
        generated += static_cast<std::int64_t>(moves.size());
    }
    state.SetItemsProcessed(generated);
}

// Pseudo-legal generation alone (no king-safety filter).
void BM_PseudoLegalMoves(benchmark::State& state, std::string_view fen) {
    Game game = game_of(fen);
    MoveList moves;
    std::int64_t generated = 0;
    for (auto _ : state) {
        moves.clear();
        game.get_moves(moves, false);
        benchmark::DoNotOptimize(moves.data());
        generated += static_cast<std::int64_t>(moves.size());
    }
    state.SetItemsProcessed(generated);
}

// push followed by pop of every legal move of the position.
void BM_MakeUnmake(benchmark::State& state, std::string_view fen) {
    Game game = game_of(fen);
    MoveList moves;
    game.get_moves(moves, true);
    for (auto _ : state) {
        for (const korvane::Move m : moves) {
            game.push(m);
            benchmark::DoNotOptimize(game.get_hash());
            game.pop(m);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(moves.size()));
}

// The attack test on every square of the board, for the side to move.
void BM_AttackTest(benchmark::State& state, std::string_view fen) {
    const Game game = game_of(fen);
    const korvane::Player side = game.player();
    for (auto _ : state) {
        int attacked = 0;
        for (int square = 0; square < 64; ++square)
            attacked += game.is_targeted(korvane::Position::from_index(square), side) ? 1 : 0;
        benchmark::DoNotOptimize(attacked);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 64);
}

// The check test: the attack test on the own king square, as the search
// uses it.
bool in_check(const Game& game) { return game.is_targeted(game.get_king_position(game.player()), game.player()); }

void BM_InCheck(benchmark::State& state, std::string_view fen) {
    const Game game = game_of(fen);
    for (auto _ : state) benchmark::DoNotOptimize(in_check(game));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Perft as the perft mode counts below its first moves, on one thread:
// items are move paths counted. A count that differs from the data file is
// reported as an error.
void BM_Perft(benchmark::State& state, const PerftPosition& position) {
    Game game = game_of(position.fen);
    const auto depth = static_cast<std::uint8_t>(state.range(0));
    std::uint64_t paths = 0;
    for (auto _ : state) {
        const std::uint64_t n = korvane::perft(game, depth);
        benchmark::DoNotOptimize(n);
        if (depth <= position.counts.size() && n != position.counts[depth - 1]) {
            state.SkipWithError("the count differs from tests/data/perft_positions.txt");
            break;
        }
        paths += n;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(paths));
    state.counters["paths"] = static_cast<double>(paths / static_cast<std::uint64_t>(state.iterations()));
}

// Table keys and entries drawn from real positions: the hashes of a perft
// tree, so the key distribution is the one the search sees.
std::vector<std::uint64_t> table_keys(std::size_t count) {
    std::vector<std::uint64_t> keys;
    keys.reserve(count);
    Game game = game_of(positions()[1].fen);
    MoveList first;
    game.get_moves(first, true);
    for (const korvane::Move a : first) {
        game.push(a);
        MoveList second;
        game.get_moves(second, true);
        for (const korvane::Move b : second) {
            game.push(b);
            MoveList third;
            game.get_moves(third, true);
            for (const korvane::Move c : third) {
                game.push(c);
                keys.push_back(game.get_hash());
                game.pop(c);
                if (keys.size() == count) break;
            }
            game.pop(b);
            if (keys.size() == count) break;
        }
        game.pop(a);
        if (keys.size() == count) break;
    }
    return keys;
}

korvane::TableEntry entry_for(std::uint64_t key, std::optional<korvane::Move> pv) {
    korvane::TableEntry e;
    e.score = static_cast<std::int16_t>(key & 0x3FF);
    e.pv = pv;
    e.depth = static_cast<std::uint8_t>(key >> 60);
    e.flag = static_cast<korvane::NodeType>(key % 3);
    return e;
}

constexpr std::size_t TABLE_KEYS = 65'536;

// insert into a warm table: every key is already present, so each store
// replaces an entry, as the search does when it revisits a position.
void BM_TableStore(benchmark::State& state) {
    const std::vector<std::uint64_t> keys = table_keys(TABLE_KEYS);
    const std::optional<korvane::Move> pv = korvane::Move::castling_short(korvane::Player::White);
    korvane::TranspositionTable table(static_cast<std::size_t>(state.range(0)));
    for (const std::uint64_t k : keys) table.insert(k, entry_for(k, std::nullopt));
    std::size_t i = 0;
    for (auto _ : state) {
        table.insert(keys[i], entry_for(keys[i], pv));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// insert of new keys into an emptied table (the emptying is not timed). With
// the engine's reservation this includes the cost of first touching the
// table's memory, which a fresh table pays once.
void BM_TableStoreFresh(benchmark::State& state) {
    const std::vector<std::uint64_t> keys = table_keys(TABLE_KEYS);
    const std::optional<korvane::Move> pv = korvane::Move::castling_short(korvane::Player::White);
    korvane::TranspositionTable table(static_cast<std::size_t>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        if (i == keys.size()) {
            state.PauseTiming();
            table.clear();
            i = 0;
            state.ResumeTiming();
        }
        table.insert(keys[i], entry_for(keys[i], pv));
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// get of keys that are all present.
void BM_TableProbeHit(benchmark::State& state) {
    const std::vector<std::uint64_t> keys = table_keys(TABLE_KEYS);
    korvane::TranspositionTable table(static_cast<std::size_t>(state.range(0)));
    for (const std::uint64_t k : keys) table.insert(k, entry_for(k, std::nullopt));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.get(keys[i]));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// get of keys that are absent (a table holding half of the key set is probed
// with the other half).
void BM_TableProbeMiss(benchmark::State& state) {
    const std::vector<std::uint64_t> keys = table_keys(TABLE_KEYS);
    korvane::TranspositionTable table(static_cast<std::size_t>(state.range(0)));
    for (std::size_t k = 0; k < keys.size(); k += 2) table.insert(keys[k], entry_for(keys[k], std::nullopt));
    std::size_t i = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.get(keys[i]));
        i += 2;
        if (i >= keys.size()) i = 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// What an inner node of the search does with the table: look its position
// up on entry and, after its moves, store its result under the inner-node
// replacement rule (here: when the old entry is not deeper). One lookup
// through probe() and its writer...
void BM_TableNodeProbeWriter(benchmark::State& state) {
    const std::vector<std::uint64_t> keys = table_keys(TABLE_KEYS);
    korvane::TranspositionTable table(static_cast<std::size_t>(state.range(0)));
    for (std::size_t k = 0; k < keys.size(); k += 2) table.insert(keys[k], entry_for(keys[k], std::nullopt));
    std::size_t i = 0;
    for (auto _ : state) {
        korvane::TranspositionTable::Probe probe = table.probe(keys[i]);
        benchmark::DoNotOptimize(probe.entry);
        const korvane::TableEntry e = entry_for(keys[i], std::nullopt);
        const std::optional<korvane::TableEntry> old = probe.writer.current();
        if (!old || old->depth <= e.depth) probe.writer.write(e);
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// ...and the same with three lookups: get on entry, get and insert to store.
void BM_TableNodeGetGetInsert(benchmark::State& state) {
    const std::vector<std::uint64_t> keys = table_keys(TABLE_KEYS);
    korvane::TranspositionTable table(static_cast<std::size_t>(state.range(0)));
    for (std::size_t k = 0; k < keys.size(); k += 2) table.insert(keys[k], entry_for(keys[k], std::nullopt));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.get(keys[i]));
        const korvane::TableEntry e = entry_for(keys[i], std::nullopt);
        const std::optional<korvane::TableEntry> old = table.get(keys[i]);
        if (!old || old->depth <= e.depth) table.insert(keys[i], e);
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// A fresh table of the engine's own size filled with `n` new positions, each
// store timed on its own: the worst single store is what a growth of the
// table costs the store that meets it (the figure to read; the total is the
// plain cost of filling).
void BM_TableGrowth(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::mt19937_64 rng(1);
    double worst_us = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            korvane::TranspositionTable table;
            state.ResumeTiming();
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t key = rng() | 1;
                const auto start = std::chrono::steady_clock::now();
                table.insert(key, entry_for(key, std::nullopt));
                const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
                worst_us = std::max(worst_us, took.count());
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["worst_store_us"] = worst_us;
    state.SetItemsProcessed(static_cast<std::int64_t>(n * state.iterations()));
}

// Interlocked pawns that can all take each other: a search whose time goes
// to the quiescence search (and to its readings of the stop flag).
constexpr std::string_view LATTICE = "rnbqkbnr/8/p1p1p1p1/1p1p1p1p/P1P1P1P1/1P1P1P1P/8/RNBQKBNR w KQkq - 0 9";

// A fixed-depth root search of one position on a fresh table per run; the
// rate is visited search nodes per second.
void BM_SearchFixedDepth(benchmark::State& state, std::string_view fen) {
    const Game game = game_of(fen);
    const auto depth = static_cast<std::uint8_t>(state.range(0));
    const std::atomic<bool> running{true};
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        korvane::TranspositionTable table(1 << 20);
        korvane::History history{};
        state.ResumeTiming();
        const korvane::RootSearch search = korvane::search_root(game, table, running, history, depth);
        benchmark::DoNotOptimize(search.result);
        nodes += search.nodes;
    }
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void register_position_benchmarks() {
    for (const PerftPosition& p : positions()) {
        const std::string_view fen = p.fen;
        benchmark::RegisterBenchmark(("LegalMoves/" + p.name).c_str(), BM_LegalMoves, fen);
        benchmark::RegisterBenchmark(("PseudoLegalMoves/" + p.name).c_str(), BM_PseudoLegalMoves, fen);
        benchmark::RegisterBenchmark(("MakeUnmake/" + p.name).c_str(), BM_MakeUnmake, fen);
        benchmark::RegisterBenchmark(("AttackTest/" + p.name).c_str(), BM_AttackTest, fen);
        benchmark::RegisterBenchmark(("InCheck/" + p.name).c_str(), BM_InCheck, fen);
    }
    // Perft from the start position at depths 4 to 6 (197,281, 4,865,609 and
    // 119,060,324 paths) and Kiwipete at depths 4 and 5 (4,085,603 and
    // 193,690,690 paths).
    benchmark::RegisterBenchmark("Perft/start", BM_Perft, positions()[0])
        ->DenseRange(4, 6)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Perft/kiwipete", BM_Perft, positions()[1])
        ->DenseRange(4, 5)
        ->Unit(benchmark::kMillisecond);
    for (const PerftPosition& p : positions())
        benchmark::RegisterBenchmark(("SearchFixedDepth/" + p.name).c_str(), BM_SearchFixedDepth,
                                     std::string_view(p.fen))
            ->Arg(5)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SearchFixedDepth/lattice", BM_SearchFixedDepth, LATTICE)
        ->Arg(3)
        ->Unit(benchmark::kMillisecond);
    // A small first range (cache-resident) and one of 10 million entries
    // (the keys spread over 200 MB, as in a well-filled table).
    for (const long reserve : {1L << 16, 10'000'000L}) {
        benchmark::RegisterBenchmark("TableStore", BM_TableStore)->Arg(reserve);
        benchmark::RegisterBenchmark("TableStoreFresh", BM_TableStoreFresh)->Arg(reserve);
        benchmark::RegisterBenchmark("TableProbeHit", BM_TableProbeHit)->Arg(reserve);
        benchmark::RegisterBenchmark("TableProbeMiss", BM_TableProbeMiss)->Arg(reserve);
        benchmark::RegisterBenchmark("TableNodeProbeWriter", BM_TableNodeProbeWriter)->Arg(reserve);
        benchmark::RegisterBenchmark("TableNodeGetGetInsert", BM_TableNodeGetGetInsert)->Arg(reserve);
    }
    // Filling to 1, 10 and 40 million entries (the largest table).
    benchmark::RegisterBenchmark("TableGrowth", BM_TableGrowth)
        ->Arg(1'000'000)
        ->Arg(10'000'000)
        ->Arg(40'000'000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    register_position_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
