// The transposition table while its probed range grows step by step: it
// stays the same map as a std::unordered_map fed the same stores, with
// probes, writers and inserts in between the steps of a growth; and the cap
// of its size on a machine of a given memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "search/table.hpp"
#include "support/chess_helpers.hpp"

using namespace korvane;
using korvane::testing::entry;

namespace {

TableEntry entry_of(std::uint64_t key, std::uint64_t salt) {
    const std::uint64_t v = key ^ (salt * 0x9E3779B97F4A7C15ULL);
    return entry(static_cast<std::int16_t>(v & 0xFFFF), std::nullopt, static_cast<std::uint8_t>(v >> 56),
                 static_cast<NodeType>((v >> 20) % 3));
}

// Keys of the kinds that stress linear probing: random ones, ones that share
// their high bits (one home slot at every range, so long clusters form and
// runs reach the migration boundary), small ones (home slot 0), ones at the
// very top (past the range's end) and 0 itself.
std::uint64_t next_key(std::mt19937_64& rng, const std::vector<std::uint64_t>& known) {
    switch (rng() % 10) {
        case 0:
        case 1:
            if (!known.empty()) return known[rng() % known.size()];
            return rng();
        case 2: return (rng() % 32) << 59 | rng() % 256;
        case 3: return rng() % 256;
        case 4: return ~0ULL - rng() % 256;
        default: return rng();
    }
}

struct Differential {
    TranspositionTable table;
    std::unordered_map<std::uint64_t, TableEntry> map;
    std::vector<std::uint64_t> known;

    std::optional<TableEntry> expected(std::uint64_t key) const {
        const auto it = map.find(key);
        if (it == map.end()) return std::nullopt;
        return it->second;
    }
    void insert(std::uint64_t key, const TableEntry& e) {
        if (map.insert_or_assign(key, e).second) known.push_back(key);
        table.insert(key, e);
    }
};

}  // namespace

TEST(TableGrowth, StaysTheSameMapThroughManyGrowths) {
    // The table starts at a few dozen entries and doubles again and again;
    // every operation is checked against the plain map. Writers are held
    // across other stores the way nested search nodes hold them (a stack:
    // the innermost node stores first), so they live through growth steps.
    for (const std::uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        Differential d{TranspositionTable(40, 400'000), {}, {}};
        std::vector<std::pair<std::uint64_t, TranspositionTable::Writer>> open;
        std::size_t growths_seen = 0, stores_while_growing = 0;
        bool was_growing = false;
        for (std::uint64_t step = 0; d.map.size() < 300'000; ++step) {
            const std::uint64_t key = next_key(rng, d.known);
            switch (rng() % 4) {
                case 0: {  // a node is entered
                    TranspositionTable::Probe probe = d.table.probe(key);
                    ASSERT_EQ(probe.entry, d.expected(key)) << step;
                    if (open.size() < 12) open.emplace_back(key, probe.writer);
                    break;
                }
                case 1:
                    if (!open.empty()) {  // the innermost node stores
                        auto& [k, writer] = open.back();
                        ASSERT_EQ(writer.current(), d.expected(k)) << step;
                        const TableEntry e = entry_of(k, step);
                        if (d.map.insert_or_assign(k, e).second) d.known.push_back(k);
                        writer.write(e);
                        open.pop_back();
                        break;
                    }
                    [[fallthrough]];
                default: d.insert(key, entry_of(key, step)); break;
            }
            if (d.table.growing()) ++stores_while_growing;
            if (d.table.growing() && !was_growing) ++growths_seen;
            was_growing = d.table.growing();
            ASSERT_EQ(d.table.size(), d.map.size()) << step;
            ASSERT_EQ(d.table.get(key), d.expected(key)) << step;
        }
        // From 40 entries to 300,000: a dozen doublings, each one seen from
        // the inside.
        EXPECT_GE(growths_seen, 12u);
        EXPECT_GT(stores_while_growing, 1000u);
        for (const std::uint64_t k : d.known) ASSERT_EQ(d.table.get(k), d.expected(k)) << k;
    }
}

TEST(TableGrowth, ARunThatReachesTheMigrationBoundaryMovesItsCluster) {
    // Keys of four families, each sharing its high bits, have four home
    // slots: their clusters are long, and now and then a new key of a family
    // finds its run in the old layout ending at the migration boundary, so
    // that its cluster must move before the key can be stored. Small tables
    // grow often, so a hundred of them meet that case dozens of times.
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        Differential d{TranspositionTable(8, 4000), {}, {}};
        std::uint64_t next_in_family[4] = {};
        for (std::uint64_t step = 0; d.map.size() < 3000; ++step) {
            const std::uint64_t family = rng() % 4;
            const std::uint64_t key = rng() % 2 ? family << 62 | next_in_family[family]++ : rng();
            d.insert(key, entry_of(key, step));
            ASSERT_EQ(d.table.size(), d.map.size()) << step;
        }
        for (const std::uint64_t k : d.known) ASSERT_EQ(d.table.get(k), d.expected(k)) << k;
    }
}

TEST(TableCap, HalfOfPhysicalMemoryAtMostFortyMillionEntries) {
    constexpr std::size_t MiB = 1 << 20, GiB = std::size_t{1} << 30;
    struct Case {
        std::size_t physical;
        std::size_t entries;
    };
    // 20 bytes an entry: 1 GiB of memory gives 512 MiB of table.
    const Case cases[] = {
        {0, TranspositionTable::MAX_ENTRIES},        // unknown: the platform's own cap
        {1 * MiB, TranspositionTable::MIN_ENTRIES},  // never below the floor
        {512 * MiB, std::min<std::size_t>(13'421'772, TranspositionTable::MAX_ENTRIES)},
        {1 * GiB, std::min<std::size_t>(26'843'545, TranspositionTable::MAX_ENTRIES)},
        {1 * GiB + 40, std::min<std::size_t>(26'843'546, TranspositionTable::MAX_ENTRIES)},
        {2 * GiB, std::min<std::size_t>(53'687'091, TranspositionTable::MAX_ENTRIES)},
        {64 * GiB, TranspositionTable::MAX_ENTRIES},
    };
    for (const Case& c : cases) EXPECT_EQ(table_cap(c.physical), c.entries) << c.physical;
    EXPECT_EQ(TranspositionTable::MAX_ENTRIES, RESERVED_ROOM_IS_CHEAP ? 40'000'000u : 4'000'000u);
    // A table made for a cap holds exactly that many entries at most.
    EXPECT_EQ(TranspositionTable(1000, 123'456).max_entries(), 123'456u);
}
