// The transposition table as a map: lookups by the full 64-bit key, inserting
// and overwriting, counting, emptying and growing, and the exact round trip
// of every entry field through the packed slot.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "chess/game.hpp"
#include "search/table.hpp"
#include "support/chess_helpers.hpp"

using namespace korvane;
using korvane::testing::entry;
using korvane::testing::game_of;
using korvane::testing::legal_move;

TEST(TranspositionTable, StartsEmptyAndSmallUnderItsCap) {
    const TranspositionTable table;
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.max_entries(), table_cap(process_memory_limits()));
    EXPECT_LT(table.capacity(), table.max_entries());
    EXPECT_FALSE(table.growing());
    EXPECT_FALSE(table.get(0).has_value());
    EXPECT_FALSE(table.get(0x2E28131B5E1F487BULL).has_value());
}

TEST(TranspositionTable, InsertGetAndOverwriteByTheWholeKey) {
    TranspositionTable table(1000);
    // Keys that share their high bits land on the same home slot; keys near
    // the top wrap around the end of the slot array; 0 and the all-ones key
    // are ordinary keys too.
    const std::vector<std::uint64_t> keys = {0,
                                             1,
                                             2,
                                             3,
                                             0xFFFFFFFFFFFFFFFFULL,
                                             0xFFFFFFFFFFFFFFFEULL,
                                             0x8000000000000000ULL,
                                             0x8000000000000001ULL,
                                             0x2E28131B5E1F487BULL,
                                             0x2E28131B5E1F487AULL};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        table.insert(keys[i], entry(static_cast<std::int16_t>(i * 10), std::nullopt, static_cast<std::uint8_t>(i),
                                    NodeType::Exact));
        EXPECT_EQ(table.size(), i + 1);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::optional<TableEntry> e = table.get(keys[i]);
        ASSERT_TRUE(e.has_value()) << keys[i];
        EXPECT_EQ(e->score, static_cast<std::int16_t>(i * 10)) << keys[i];
        EXPECT_EQ(e->depth, i) << keys[i];
    }
    EXPECT_FALSE(table.get(4).has_value());
    EXPECT_FALSE(table.get(0x7FFFFFFFFFFFFFFFULL).has_value());

    // Overwriting keeps the count and replaces the whole entry.
    for (std::size_t i = 0; i < keys.size(); ++i)
        table.insert(keys[i], entry(-7, std::nullopt, 200, NodeType::UpperBound));
    EXPECT_EQ(table.size(), keys.size());
    for (const std::uint64_t key : keys)
        EXPECT_EQ(table.get(key), entry(-7, std::nullopt, 200, NodeType::UpperBound)) << key;
}

TEST(TranspositionTable, EveryFieldRoundTrips) {
    Game start;
    Game promo = game_of("r3k2r/1P6/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1");
    Game black_promo = game_of("r3k2r/8/8/8/8/8/6p1/R3K2R b KQkq - 0 1");
    const std::vector<std::optional<Move>> moves = {
        std::nullopt,
        legal_move(start, "g1f3"),
        legal_move(start, "e2e4"),
        legal_move(promo, "b7a8n"),  // capturing promotion
        legal_move(promo, "b7b8q"),
        legal_move(promo, "e5d6"),  // en passant
        legal_move(promo, "e1g1"),
        legal_move(promo, "e1c1"),
        legal_move(promo, "a1a8"),  // rook takes rook
        legal_move(black_promo, "g2h1r"),
        legal_move(black_promo, "e8c8"),
    };
    const std::vector<std::int16_t> scores = {0, 1, -1, 50, -32768, -32767, 32767, -32665, 31768, -29768};
    const std::vector<std::uint8_t> depths = {0, 1, 2, 33, 127, 128, 254, 255};
    const NodeType flags[] = {NodeType::Exact, NodeType::LowerBound, NodeType::UpperBound};

    TranspositionTable table(100);
    std::uint64_t key = 0x123456789ABCDEFULL;
    std::vector<std::pair<std::uint64_t, TableEntry>> stored;
    for (const auto& pv : moves)
        for (const std::int16_t score : scores)
            for (const std::uint8_t depth : depths)
                for (const NodeType flag : flags) {
                    key = key * 6364136223846793005ULL + 1442695040888963407ULL;
                    stored.emplace_back(key, entry(score, pv, depth, flag));
                    table.insert(key, stored.back().second);
                }
    EXPECT_EQ(table.size(), stored.size());
    for (const auto& [k, e] : stored) {
        const std::optional<TableEntry> got = table.get(k);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->score, e.score);
        EXPECT_EQ(got->pv, e.pv);
        EXPECT_EQ(got->depth, e.depth);
        EXPECT_EQ(got->flag, e.flag);
    }
    // Key 0 carries full entries too.
    table.insert(0, entry(-32768, legal_move(promo, "b7a8n"), 255, NodeType::UpperBound));
    EXPECT_EQ(table.get(0), entry(-32768, legal_move(promo, "b7a8n"), 255, NodeType::UpperBound));
}

TEST(TranspositionTable, ClearEmptiesAndStartsSmallAgain) {
    // A table cleared while small (zeros written), one cleared with more than
    // a megabyte of touched slots (fresh pages), and one cleared halfway
    // through a growth.
    for (const std::size_t count : {500u, 200'000u, 3'000u}) {
        SCOPED_TRACE(count);
        TranspositionTable table(1000);
        const std::size_t first = table.capacity(), most = table.max_entries();
        auto key_of = [](std::uint64_t k) { return (k + 1) * 0x9E3779B97F4A7C15ULL; };
        std::uint64_t k = 0;
        for (; k < count || (count == 3'000u && !table.growing()); ++k)
            table.insert(key_of(k), entry(1, std::nullopt, 3, NodeType::Exact));
        EXPECT_EQ(table.size(), k);
        table.clear();
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(table.capacity(), first);
        EXPECT_EQ(table.max_entries(), most);
        EXPECT_FALSE(table.growing());
        for (std::uint64_t j = 0; j < k; ++j) ASSERT_FALSE(table.get(key_of(j)).has_value()) << j;
        // Usable again after emptying, and emptying an empty table is harmless.
        table.insert(42, entry(5, std::nullopt, 1, NodeType::LowerBound));
        EXPECT_EQ(table.size(), 1u);
        EXPECT_EQ(table.get(42), entry(5, std::nullopt, 1, NodeType::LowerBound));
        table.clear();
        table.clear();
        EXPECT_EQ(table.size(), 0u);
        EXPECT_FALSE(table.get(42).has_value());
    }
}

TEST(TranspositionTable, GrowsPastItsFirstRangeWithoutLosingEntries) {
    TranspositionTable table(1000);
    const std::size_t room = table.capacity();
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> keys;
    // Random keys, a run of small keys (all on the lowest home slot) and a
    // run of keys at the top of the range (past its end, into the slots
    // above).
    for (int i = 0; i < 20000; ++i) keys.push_back(rng());
    for (std::uint64_t i = 0; i < 3000; ++i) keys.push_back(i);
    for (std::uint64_t i = 0; i < 3000; ++i) keys.push_back(std::numeric_limits<std::uint64_t>::max() - i);
    for (std::size_t i = 0; i < keys.size(); ++i)
        table.insert(keys[i], entry(static_cast<std::int16_t>(i), std::nullopt, static_cast<std::uint8_t>(i),
                                    static_cast<NodeType>(i % 3)));
    EXPECT_GT(table.capacity(), room);
    EXPECT_EQ(table.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::optional<TableEntry> e = table.get(keys[i]);
        ASSERT_TRUE(e.has_value()) << i;
        EXPECT_EQ(*e, entry(static_cast<std::int16_t>(i), std::nullopt, static_cast<std::uint8_t>(i),
                            static_cast<NodeType>(i % 3)))
            << i;
    }
    EXPECT_FALSE(table.get(3000).has_value());
    EXPECT_FALSE(table.get(std::numeric_limits<std::uint64_t>::max() - 3000).has_value());
}

TEST(TranspositionTable, MovingHandsOverTheEntriesEvenHalfwayThroughAGrowth) {
    TranspositionTable a(100);
    a.insert(0, entry(1, std::nullopt, 1, NodeType::Exact));
    a.insert(99, entry(2, std::nullopt, 2, NodeType::LowerBound));
    TranspositionTable b(std::move(a));
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(b.get(0), entry(1, std::nullopt, 1, NodeType::Exact));
    EXPECT_EQ(b.get(99), entry(2, std::nullopt, 2, NodeType::LowerBound));
    TranspositionTable c(10);
    c.insert(99, entry(3, std::nullopt, 3, NodeType::Exact));
    c = std::move(b);
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(c.get(99), entry(2, std::nullopt, 2, NodeType::LowerBound));

    // Moved while a growth is under way, the table goes on with it.
    std::mt19937_64 rng(3);
    std::vector<std::uint64_t> keys;
    while (!c.growing()) {
        keys.push_back(rng() | 1);
        c.insert(keys.back(), entry(static_cast<std::int16_t>(keys.size()), std::nullopt, 1, NodeType::Exact));
    }
    TranspositionTable d(std::move(c));
    for (int i = 0; i < 5000; ++i) {
        keys.push_back(rng() | 1);
        d.insert(keys.back(), entry(static_cast<std::int16_t>(keys.size()), std::nullopt, 1, NodeType::Exact));
    }
    EXPECT_EQ(d.size(), keys.size() + 2);
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(d.get(keys[i]), entry(static_cast<std::int16_t>(i + 1), std::nullopt, 1, NodeType::Exact)) << i;
}

TEST(TranspositionTable, FullTableAtItsLimitReplacesHomeSlots) {
    // Grown to its largest range and full, the table keeps its size: a new
    // position takes its home slot from the entry there (or is not kept when
    // that slot is free). Every key is then either found with its own entry
    // or not found at all, and exactly as many keys are found as the table
    // holds.
    TranspositionTable table(1000, 4000);
    ASSERT_EQ(table.max_entries(), 4000u);
    std::mt19937_64 rng(99);
    std::vector<std::uint64_t> keys;
    auto entry_of = [](std::uint64_t key) {
        return entry(static_cast<std::int16_t>(key & 0x7FFF), std::nullopt, static_cast<std::uint8_t>(key >> 56),
                     NodeType::Exact);
    };
    auto found_keys = [&] {
        std::vector<std::uint64_t> found;
        for (const std::uint64_t key : keys) {
            const std::optional<TableEntry> e = table.get(key);
            if (!e) continue;
            EXPECT_EQ(*e, entry_of(key));
            found.push_back(key);
        }
        return found;
    };
    for (int i = 0; i < 30000; ++i) {
        keys.push_back(rng() | 1);
        table.insert(keys.back(), entry_of(keys.back()));
        if (i < 4000) {
            ASSERT_EQ(table.size(), keys.size());  // below the limit every key is kept
            ASSERT_EQ(table.get(keys.back()), entry_of(keys.back()));
        }
    }
    EXPECT_EQ(table.size(), 4000u);
    EXPECT_FALSE(table.growing());
    std::vector<std::uint64_t> before = found_keys();
    EXPECT_EQ(before.size(), table.size());
    // One new key at a time: it takes a slot from exactly one other key, or
    // is not kept and takes none.
    for (int i = 0; i < 40; ++i) {
        keys.push_back(rng() | 1);
        table.insert(keys.back(), entry_of(keys.back()));
        EXPECT_EQ(table.size(), 4000u);
        const std::vector<std::uint64_t> after = found_keys();
        ASSERT_EQ(after.size(), 4000u);
        const bool kept = table.get(keys.back()).has_value();
        std::size_t lost = 0;
        for (const std::uint64_t key : before)
            if (!table.get(key)) ++lost;
        EXPECT_EQ(lost, kept ? 1u : 0u);
        before = after;
    }
    // Known keys are overwritten in place as before.
    const std::uint64_t known = before.front();
    table.insert(known, entry(-5, std::nullopt, 9, NodeType::UpperBound));
    EXPECT_EQ(table.get(known), entry(-5, std::nullopt, 9, NodeType::UpperBound));
    EXPECT_EQ(table.size(), 4000u);
}

// ---------------------------------------------------------------------------
// probe() and its writer

TEST(TableProbe, FindsWhatGetFindsAndItsWriterStoresLikeInsert) {
    TranspositionTable table(1000);
    for (const std::uint64_t key : std::vector<std::uint64_t>{0, 42, 0x2E28131B5E1F487BULL}) {
        SCOPED_TRACE(key);
        TranspositionTable::Probe absent = table.probe(key);
        EXPECT_FALSE(absent.entry.has_value());
        EXPECT_FALSE(absent.writer.current().has_value());
        const std::size_t size = table.size();
        absent.writer.write(entry(7, std::nullopt, 3, NodeType::LowerBound));
        EXPECT_EQ(table.size(), size + 1);
        EXPECT_EQ(table.get(key), entry(7, std::nullopt, 3, NodeType::LowerBound));

        TranspositionTable::Probe present = table.probe(key);
        EXPECT_EQ(present.entry, entry(7, std::nullopt, 3, NodeType::LowerBound));
        EXPECT_EQ(present.writer.current(), present.entry);
        present.writer.write(entry(-9, std::nullopt, 5, NodeType::Exact));
        EXPECT_EQ(table.size(), size + 1);
        EXPECT_EQ(table.get(key), entry(-9, std::nullopt, 5, NodeType::Exact));
    }
}

TEST(TableProbe, TheWriterSeesWhatWasStoredForItsKeySinceTheProbe) {
    // A node's own subtree may store the same position between the node's
    // probe and its store.
    TranspositionTable table(1000);
    TranspositionTable::Probe probe = table.probe(1234);
    table.insert(1234, entry(1, std::nullopt, 4, NodeType::Exact));
    EXPECT_EQ(probe.writer.current(), entry(1, std::nullopt, 4, NodeType::Exact));
    probe.writer.write(entry(2, std::nullopt, 6, NodeType::UpperBound));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.get(1234), entry(2, std::nullopt, 6, NodeType::UpperBound));
}

TEST(TableProbe, AWriterOfATableMovedIntoLooksItsKeyUpAgain) {
    // Two keys with the same home slot. The writer's probe of `target`
    // remembered the free slot after `other_key`; once another table is moved
    // into `target`, that slot is free there too, but the key already stands
    // at its home. The move assignment gives `target` a new epoch, so the
    // writer looks the key up again instead of storing it a second time.
    const std::uint64_t key = 0x8000000000000000ULL, other_key = 0x8000000000000001ULL;
    TranspositionTable target(1000);
    target.insert(other_key, entry(1, std::nullopt, 1, NodeType::Exact));
    TranspositionTable::Probe probe = target.probe(key);
    ASSERT_FALSE(probe.entry.has_value());
    TranspositionTable source(1000);
    source.insert(key, entry(2, std::nullopt, 2, NodeType::Exact));
    target = std::move(source);
    EXPECT_EQ(probe.writer.current(), entry(2, std::nullopt, 2, NodeType::Exact));
    probe.writer.write(entry(3, std::nullopt, 3, NodeType::LowerBound));
    EXPECT_EQ(target.size(), 1u);
    EXPECT_EQ(target.get(key), entry(3, std::nullopt, 3, NodeType::LowerBound));
    EXPECT_FALSE(target.get(other_key).has_value());
}

TEST(TableProbe, AFreeSlotTakenByAnotherKeyIsLookedUpAgain) {
    // Both keys have the same home slot: the second takes the free slot the
    // first one's probe remembered.
    TranspositionTable table(1000);
    const std::uint64_t a = 0x8000000000000000ULL, b = 0x8000000000000001ULL;
    TranspositionTable::Probe probe = table.probe(a);
    table.insert(b, entry(2, std::nullopt, 2, NodeType::Exact));
    EXPECT_FALSE(probe.writer.current().has_value());
    probe.writer.write(entry(1, std::nullopt, 1, NodeType::Exact));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.get(a), entry(1, std::nullopt, 1, NodeType::Exact));
    EXPECT_EQ(table.get(b), entry(2, std::nullopt, 2, NodeType::Exact));
}

TEST(TableProbe, WritersOutliveGrowthAndAFullTable) {
    // Each step probes a key, stores a few other keys (some of them the same
    // key again), then stores through the writer; a second table does the
    // same with get() and insert() at the time of the store. Both must end
    // up equal, while the first grows through its reservation and then
    // fills to its limit, where new keys take home slots.
    TranspositionTable probed(1000, 8000);
    TranspositionTable plain(1000, 8000);
    std::mt19937_64 rng(5);
    std::vector<std::uint64_t> keys;
    for (int i = 0; i < 400; ++i) keys.push_back(rng() >> (i % 7 == 0 ? 60 : 0));  // some small keys, 0 too
    auto entry_of = [](std::uint64_t k, int salt) {
        return entry(static_cast<std::int16_t>((k + static_cast<std::uint64_t>(salt)) & 0x7FFF), std::nullopt,
                     static_cast<std::uint8_t>(salt), NodeType::Exact);
    };
    for (int step = 0; step < 30000; ++step) {
        const std::uint64_t key = step % 5 == 0 ? keys[rng() % keys.size()] : rng();
        TranspositionTable::Probe probe = probed.probe(key);
        ASSERT_EQ(probe.entry, plain.get(key));
        const int between = static_cast<int>(rng() % 4);
        for (int j = 0; j < between; ++j) {
            const std::uint64_t other = rng() % 3 == 0 ? key : (j % 2 ? keys[rng() % keys.size()] : rng());
            probed.insert(other, entry_of(other, step));
            plain.insert(other, entry_of(other, step));
        }
        ASSERT_EQ(probe.writer.current(), plain.get(key));
        if (rng() % 2) {
            probe.writer.write(entry_of(key, step + 1));
            plain.insert(key, entry_of(key, step + 1));
        }
        ASSERT_EQ(probed.size(), plain.size());
    }
    EXPECT_GT(probed.capacity(), 1000u);
    for (const std::uint64_t k : keys) EXPECT_EQ(probed.get(k), plain.get(k)) << k;
}
