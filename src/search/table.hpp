#pragma once

// The transposition table: a map from the full 64-bit position hash to one
// entry, keyed by the hash itself (no rehashing).
//
// Layout: open addressing with linear probing over 16-byte slots (the key and
// one packed word). The slot index is taken from the key's own high bits
// (multiply-shift onto the capacity), so the key is used directly as its hash
// value. The table reserves room for 10,000,000 entries at creation: one
// anonymous mapping of 12.5 million slots, whose pages cost nothing until
// they are written. Within that room the probed range starts small and
// doubles as the table fills, so a search touches memory in proportion to
// what it stores (and finds it in cache more often) instead of scattering a
// few entries over the whole reservation. Past the reservation the table
// moves to a mapping twice as large, up to room for MAX_ENTRIES (40
// million entries, 800 MB): an analysis left running for hours would
// otherwise take all the machine's memory. Until then an entry is only ever
// replaced by a newer one for the same key, under the store rules of the
// search; once the table is that full, a new position takes its home slot
// from the entry that held it (or is not kept when that slot is free). Key 0 is kept in a slot of its own, because an
// all-zero slot marks "empty".
//
// probe() is the search's lookup: it returns the found entry and a writer
// for the key's slot, so that one lookup serves both the read on entering a
// node and the store after its moves (Stockfish's TTWriter). The writer
// remembers where the key lives, or the free slot where it would go, and
// checks on use that this is still so: the table has not moved its slots
// since (growing, emptying, or a home slot taken once full) and the slot
// holds the key or is still free. Only then does it skip the lookup; else it
// looks the key up again, so a store through a writer always acts on the
// table as it is at the store, like get() followed by insert().

#include <cstddef>
#include <cstdint>
#include <optional>

#include "chess/move.hpp"
#include "util/zeroed_memory.hpp"

namespace korvane {

enum class NodeType : std::uint8_t { Exact = 0, LowerBound = 1, UpperBound = 2 };

struct TableEntry {
    std::int16_t score = 0;
    std::optional<Move> pv;
    std::uint8_t depth = 0;
    NodeType flag = NodeType::Exact;

    friend bool operator==(const TableEntry&, const TableEntry&) = default;
};

class TranspositionTable {
public:
    // 10 and 40 million entries, less where reserved room is real memory
    // (see util/zeroed_memory.hpp).
    static constexpr std::size_t RESERVED_ENTRIES = TABLE_RESERVED_ENTRIES;
    static constexpr std::size_t MAX_ENTRIES = TABLE_MAX_ENTRIES;

    // Writes one key's entry where a probe found its slot. Valid as long as
    // its table lives and is not moved; any other change to the table in
    // between is allowed (see above).
    class Writer {
    public:
        // The entry the table holds for the key now: the node's own subtree
        // may have stored the same position since the probe.
        [[nodiscard]] std::optional<TableEntry> current();
        // Inserts or overwrites the key's entry unconditionally, like insert().
        void write(const TableEntry& entry);

    private:
        friend class TranspositionTable;
        Writer(TranspositionTable& table, std::uint64_t key, std::size_t index)
            : table_(&table), key_(key), index_(index), epoch_(table.epoch_) {}
        void locate();

        TranspositionTable* table_;
        std::uint64_t key_;
        std::size_t index_;  // the key's slot or the free slot it would take; unused for key 0
        std::uint64_t epoch_;
    };

    struct Probe {
        std::optional<TableEntry> entry;  // found when set
        Writer writer;
    };

    explicit TranspositionTable(std::size_t reserve = RESERVED_ENTRIES, std::size_t max_entries = MAX_ENTRIES);
    ~TranspositionTable();
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;
    TranspositionTable(TranspositionTable&& other) noexcept;
    TranspositionTable& operator=(TranspositionTable&& other) noexcept;

    [[nodiscard]] std::optional<TableEntry> get(std::uint64_t key) const;
    // The entry for the key, if any, and a writer for the key's slot.
    [[nodiscard]] Probe probe(std::uint64_t key);
    // Inserts or overwrites unconditionally; the replacement rules are the
    // callers' (see store_inner / store_root in the search).
    void insert(std::uint64_t key, const TableEntry& entry);
    // Asks the processor to fetch the key's home slot into its cache ahead
    // of a probe: a hint only, which changes nothing the table holds.
    void prefetch(std::uint64_t key) const { __builtin_prefetch(&slots_[index_of(key)]); }
    // Removes every entry, keeping the reserved room.
    void clear();
    [[nodiscard]] std::size_t size() const { return size_; }
    // Entries the table holds before it must move to a larger mapping.
    [[nodiscard]] std::size_t capacity() const { return mapped_ - mapped_ / 5; }

private:
    struct Slot {
        std::uint64_t key;
        std::uint64_t data;  // 0 = empty slot (the packed word always has bit 63 set)
    };
    static_assert(sizeof(Slot) == 16);

    [[nodiscard]] std::size_t index_of(std::uint64_t key) const {
        __extension__ using Wide = unsigned __int128;
        return static_cast<std::size_t>((static_cast<Wide>(key) * capacity_) >> 64);
    }
    // The slot holding the key, or the free slot ending its run (key != 0).
    [[nodiscard]] std::size_t find(std::uint64_t key) const {
        std::size_t i = index_of(key);
        while (slots_[i].key != key && slots_[i].data != 0)
            if (++i == capacity_) i = 0;
        return i;
    }
    // Stores `data` for `key` at `index`, a result of find() for the table
    // as it is now.
    void write_at(std::size_t index, std::uint64_t key, std::uint64_t data);
    void map(std::size_t slots, bool populate);
    void release();
    void grow();
    void place(const Slot& slot);

    Slot* slots_ = nullptr;
    std::size_t mapped_ = 0;     // slots in the mapping
    std::size_t capacity_ = 0;   // slots in use for probing (at most mapped_)
    std::size_t limit_ = 0;      // size at which the table grows
    std::size_t max_slots_ = 0;  // largest mapping the table grows to
    std::size_t size_ = 0;       // entries stored, the zero key included
    std::uint64_t zero_key_data_ = 0;
    // Changes whenever a slot index found earlier may no longer be the
    // key's: growing, emptying, a home slot taken by another key.
    std::uint64_t epoch_ = 0;
};

}  // namespace korvane
