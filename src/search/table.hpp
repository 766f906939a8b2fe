#pragma once

// The transposition table: a map from the full 64-bit position hash to one
// entry, keyed by the hash itself (no rehashing).
//
// Layout: open addressing with linear probing over 16-byte slots (the key and
// one packed word), without wrapping around: a run that passes the top of the
// probed range goes on into the slots above it. The slot index is taken from
// the key's own high bits (multiply-shift onto the range), so the key is used
// directly as its hash value, and a key's home slot never moves down when the
// range grows.
//
// Room and growth. The table takes its whole room once, at creation: one
// block of slots for its largest size. Where reserved room is cheap (virtual
// memory) its pages cost nothing until written, so the table stays small
// while it holds little: only the probed range at the bottom of the block is
// touched, and that range starts at about 1.5 MB and doubles as the table
// fills (at a load of 80%). A doubling is carried out a little at a time,
// never as a pause: each new entry moves the next few slots, from the top of
// the old range down, into the larger range, in whole clusters (a run of used
// slots between two free ones), through a buffer the size of one cluster.
// While it goes on, a key lives in exactly one of the two layouts: in the old
// one if its old home lies below the migration boundary, else in the new one
// (every entry at or above the boundary belongs to the new layout, and a new
// home is never below the old one). A lookup therefore still reads one run.
// Each new entry moves at least 16 slots, so the move is over after a
// sixteenth of the old range's slots in new entries, long before the larger
// range fills; the memory never holds two copies of the slots, and no store,
// probe or "isready" waits on more than one cluster.
// This was chosen over moving to a larger block (a pause and two blocks at
// once) and over buckets split one at a time (which would need overflow
// chains): the probe stays one run of a flat array.
//
// Size. The table holds at most max_entries() entries: 40 million (800 MB of
// slots), or less where the process may use less memory: half of the
// machine's physical memory, half of the limit of its memory cgroup (a
// container, a service), or what an address-space limit leaves, at 20 bytes
// an entry (table_cap); in WebAssembly, where the block is real memory from
// the start, 4 million (80 MB). Until it is that full, an entry is only ever
// replaced by a newer one for the same key, under the store rules of the
// search, so the table behaves as a map with no size limit. Once it is full,
// a new position takes its home slot from the entry that held it (or is not
// kept when that slot is free); the slot stays used, so every other key is
// still found along its run. Key 0 is kept in a slot of its own, because an
// all-zero slot marks "empty". A run that would pass the end of the block
// (4096 slots above the range, never seen in practice) is not extended: that
// one entry is not kept.
//
// Memory refused. The block is reserved, not committed: the system counts
// against its commit limit only the probed range, committed as the table
// grows (about 2 MB at first). Where the block cannot be reserved, the table
// plans for half as many entries and tries again, down to MIN_ENTRIES; only
// then does the program end, with an "Error: " report and status 1. Where a
// growth cannot be committed, the table stays at the range it has, now its
// largest, and is full. Neither ever happens within the cap as table_cap
// reads it, short of a machine out of memory.
//
// Emptying takes a fresh block of zero pages and gives the old one back in
// the background, so it is quick however full the table was; a touched
// megabyte or less, and the WebAssembly block, are zeroed in place instead.
// Where there is no room for a second block (an address-space limit), the
// block held is emptied in place instead (clear_in_place): emptying needs no
// new memory, so it cannot fail, and the table keeps its size.
//
// probe() is the search's lookup: it returns the found entry and a writer for
// the key's slot, so that one lookup serves both the read on entering a node
// and the store after its moves. The writer remembers where the key lives, or
// the free slot where it would go, and checks on use that this is still so:
// the table has not moved any slot since (a growth step, emptying, a home
// slot taken once full) and the slot holds the key or is still free. Only
// then does it skip the lookup; else it looks the key up again, so a store
// through a writer always acts on the table as it is at the store, like get()
// followed by insert().

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "chess/move.hpp"
#include "platform/memory.hpp"
#include "platform/memory_limits.hpp"
#include "platform/multiply.hpp"

namespace korvane {

enum class NodeType : std::uint8_t { Exact = 0, LowerBound = 1, UpperBound = 2 };

struct TableEntry {
    std::int16_t score = 0;
    std::optional<Move> pv;
    std::uint8_t depth = 0;
    NodeType flag = NodeType::Exact;

    friend bool operator==(const TableEntry&, const TableEntry&) = default;
};

// The most entries a table holds on a machine with `physical_bytes` of
// memory (0: unknown): TranspositionTable::MAX_ENTRIES, or what fits in half
// of the memory at TranspositionTable::BYTES_PER_ENTRY, but never below
// TranspositionTable::MIN_ENTRIES.
[[nodiscard]] std::size_t table_cap(std::size_t physical_bytes);
// The most entries a table holds within `limits`: the least of the cap for
// their physical memory (above), what fits in half of the cgroup's limit, and
// what fits in the address space once the program has its own 64 MiB and a
// stack for each thread it may start; never below MIN_ENTRIES. A pure
// function of `limits`: the default table reads them from the system
// (process_memory_limits) when it is created.
[[nodiscard]] std::size_t table_cap(const MemoryLimits& limits);
// The same without the table's largest size where reserved room is cheap:
// what the memory rule alone allows (the front-end mode's largest Hash).
// table_cap(limits) is min(table_memory_cap(limits), MAX_ENTRIES).
[[nodiscard]] std::size_t table_memory_cap(const MemoryLimits& limits);

class TranspositionTable {
public:
    // The largest table: 40 million entries where reserved room is cheap, 4
    // million in the browser's linear memory.
    static constexpr std::size_t MAX_ENTRIES = RESERVED_ROOM_IS_CHEAP ? 40'000'000 : 4'000'000;
    // The smallest cap, however little memory the machine reports.
    static constexpr std::size_t MIN_ENTRIES = 1 << 16;
    // Entries a fresh table holds before its first growth (about 1.5 MB of
    // slots at the largest size).
    static constexpr std::size_t FIRST_ENTRIES = 50'000;
    // Bytes of room per entry at the full table's load (16-byte slots, 80%).
    static constexpr std::size_t BYTES_PER_ENTRY = 20;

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

    // A table whose probed range first holds about `first_entries` and which
    // grows up to `max_entries` (the machine's cap by default).
    explicit TranspositionTable(std::size_t first_entries = FIRST_ENTRIES, std::size_t max_entries = 0);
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
    // Removes every entry, keeping the room; the probed range starts small
    // again.
    void clear();
    // Empties the table and makes its largest size `max_entries`, with a new
    // block (the old one is given back first); the probed range starts small
    // again.
    void resize(std::size_t max_entries);
    // Asks for the cache line of the key's slot, ahead of a probe (a hint
    // only: nothing in the table changes).
    void prefetch(std::uint64_t key) const {
#if defined(__GNUC__)
        __builtin_prefetch(&slots_[start_of(key)]);
#else
        static_cast<void>(key);
#endif
    }

    [[nodiscard]] std::size_t size() const { return size_; }
    // Entries the table holds before its probed range grows (or, at the
    // largest range, before it is full).
    [[nodiscard]] std::size_t capacity() const { return limit_; }
    // The most entries the table holds: past this, new positions take home
    // slots.
    [[nodiscard]] std::size_t max_entries() const { return max_entries_; }
    // Whether a growth of the probed range is under way.
    [[nodiscard]] bool growing() const { return boundary_ != 0; }

private:
    struct Slot {
        std::uint64_t key;
        std::uint64_t data;  // 0 = empty slot (the packed word always has bit 63 set)
    };
    static_assert(sizeof(Slot) == 16);
    static constexpr std::size_t NOWHERE = static_cast<std::size_t>(-1);

    // Where the key's run starts, and where it must end: in the old layout
    // below the boundary while a growth is under way, else in the current
    // range and the slots above it.
    [[nodiscard]] std::size_t start_of(std::uint64_t key) const {
        if (boundary_ != 0) {
            const auto old_home = static_cast<std::size_t>(multiply_high(key, old_range_));
            if (old_home < boundary_) return old_home;
        }
        return static_cast<std::size_t>(multiply_high(key, range_));
    }
    [[nodiscard]] std::size_t end_of(std::size_t start) const {
        return boundary_ != 0 && start < boundary_ ? boundary_ : usable_;
    }
    // The slot holding the key, or the free slot ending its run, or NOWHERE
    // when the run reaches its end (key != 0).
    [[nodiscard]] std::size_t find(std::uint64_t key) const {
        std::size_t i = start_of(key);
        const std::size_t end = end_of(i);
        for (; i < end; ++i)
            if (slots_[i].key == key || slots_[i].data == 0) return i;
        return NOWHERE;
    }
    // Stores `data` for `key` at `index`, a result of find() for the table
    // as it is now.
    void write_at(std::size_t index, std::uint64_t key, std::uint64_t data);
    // Sets the sizes of a table of at most `max_entries` entries whose
    // first range is the smallest halving of the largest with at least
    // `first_slots` slots.
    void plan(std::size_t max_entries, std::size_t first_slots);
    // Maps a fresh block of the planned size, or of a smaller plan where
    // the system cannot give it; ends the program when not even the
    // smallest table can be had.
    void map();
    // Makes the first `slots` slots (at most the block) ready to be
    // written; false when the system refuses.
    [[nodiscard]] bool make_usable(std::size_t slots);
    void release();
    void reset_range();
    void start_growth();
    // Moves slots from below the boundary into the new layout: at least
    // `budget` slots, in whole clusters.
    void migrate(std::size_t budget);
    // Moves the cluster of used slots ending at the boundary.
    void migrate_cluster();

    Slot* slots_ = nullptr;
    std::size_t mapped_ = 0;       // slots in the block
    std::size_t usable_ = 0;       // slots ready to be written: the range and the tail above it, at least
    std::size_t max_range_ = 0;    // the largest probed range
    std::size_t first_shift_ = 0;  // a fresh range is max_range_ >> first_shift_
    std::size_t shift_ = 0;        // the range is max_range_ >> shift_
    std::size_t range_ = 0;        // slots of home indices (the new layout's during a growth)
    std::size_t old_range_ = 0;    // the old layout's during a growth, else range_
    std::size_t boundary_ = 0;     // during a growth: slots below are the old layout's; 0 when none
    std::size_t touched_ = 0;      // every slot from here up is zero
    std::size_t limit_ = 0;        // size at which the table grows or is full
    std::size_t max_entries_ = 0;
    std::size_t size_ = 0;  // entries stored, the zero key included
    std::uint64_t zero_key_data_ = 0;
    // Changes whenever a slot index found earlier may no longer be the
    // key's: a growth step, emptying, a home slot taken by another key.
    std::uint64_t epoch_ = 0;
    std::vector<Slot> moving_;  // the cluster being moved
};

}  // namespace korvane
