#include "search/table.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/memory.hpp"
#include "util/output.hpp"

namespace korvane {

namespace {

// Packed entry word: bit 63 marks a used slot; score in bits 0-15, the move
// in bits 16-42 (0 = no move), depth in bits 43-50, flag in bits 51-52.
constexpr std::uint64_t USED = 1ULL << 63;

std::uint64_t pack(const TableEntry& e) {
    const std::uint64_t move = e.pv ? e.pv->bits : 0;
    return USED | static_cast<std::uint16_t>(e.score) | move << 16 | static_cast<std::uint64_t>(e.depth) << 43 |
           static_cast<std::uint64_t>(e.flag) << 51;
}

TableEntry unpack(std::uint64_t w) {
    TableEntry e;
    e.score = static_cast<std::int16_t>(static_cast<std::uint16_t>(w));
    const auto move = static_cast<std::uint32_t>(w >> 16 & ((1ULL << 27) - 1));
    if (move) e.pv = Move{move};
    e.depth = static_cast<std::uint8_t>(w >> 43);
    e.flag = static_cast<NodeType>(w >> 51 & 3);
    return e;
}

// Slots for a number of entries at the load of 80% where a range grows.
constexpr std::size_t slots_for(std::size_t entries) { return entries + entries / 4; }
constexpr std::size_t load_limit(std::size_t slots) { return slots - slots / 5; }
// Slots above a range for the runs that pass its top.
constexpr std::size_t TAIL = 4096;
// Slots a new entry moves during a growth, at least: the move of a range of
// r slots ends within r / 16 new entries, long before the doubled range
// (0.8 r entries away) is full.
constexpr std::size_t MIGRATION_STEP = 16;
// Below this many touched bytes, emptying writes zeros instead of taking
// fresh pages.
constexpr std::size_t SMALL_CLEAR_BYTES = 1 << 20;
// The bottom of the block that may use large pages: the ranges of a table up
// to about 3 million entries, where most searches stay (see
// platform/memory.cpp for why not all of it).
constexpr std::size_t HUGE_PAGED_BYTES = std::size_t{64} << 20;
// The smallest probed range.
constexpr std::size_t MIN_RANGE = 8;
// What the program needs of its address space beside the table and the
// stacks of its threads: its code, the C library's heaps, the game records.
constexpr std::size_t PROGRAM_BYTES = std::size_t{64} << 20;
// Bytes of the block beside the entries' share: the slots above the largest
// range.
constexpr std::size_t TAIL_BYTES = TAIL * 16;

std::size_t saturating_multiply(std::size_t a, std::size_t b) { return a != 0 && b > SIZE_MAX / a ? SIZE_MAX : a * b; }

// Ends the program when not even the smallest table can have its memory:
// the search cannot run without one. A report, not an abort: a front end
// shows it, and the status is that of any failed run.
[[noreturn]] void out_of_memory(std::size_t bytes) {
    write_error_line("Error: Not enough memory for the transposition table (the system refused " +
                     std::to_string(bytes) + " bytes)");
    exit_after_output(1);
}

}  // namespace

std::size_t table_cap(std::size_t physical_bytes) {
    if (physical_bytes == 0) return TranspositionTable::MAX_ENTRIES;
    const std::size_t fits = physical_bytes / 2 / TranspositionTable::BYTES_PER_ENTRY;
    return std::clamp(fits, TranspositionTable::MIN_ENTRIES, TranspositionTable::MAX_ENTRIES);
}

std::size_t table_cap(const MemoryLimits& limits) {
    return std::min(table_memory_cap(limits), TranspositionTable::MAX_ENTRIES);
}

std::size_t table_memory_cap(const MemoryLimits& limits) {
    // Without the physical memory's figure the built-in largest size stands
    // in for it.
    std::size_t cap = limits.physical == 0 ? TranspositionTable::MAX_ENTRIES
                                           : limits.physical / 2 / TranspositionTable::BYTES_PER_ENTRY;
    if (limits.cgroup) cap = std::min(cap, *limits.cgroup / 2 / TranspositionTable::BYTES_PER_ENTRY);
    if (limits.address_space) {
        // The whole block counts against an address-space limit, reserved or
        // not; the table takes what is left once the program and a stack for
        // every thread it may start have theirs.
        const std::size_t stacks = saturating_multiply(limits.threads, limits.thread_stack);
        const std::size_t needs = PROGRAM_BYTES + TAIL_BYTES + std::min(stacks, SIZE_MAX - PROGRAM_BYTES - TAIL_BYTES);
        const std::size_t left = *limits.address_space > needs ? *limits.address_space - needs : 0;
        cap = std::min(cap, left / TranspositionTable::BYTES_PER_ENTRY);
    }
    // The browser's linear memory holds the whole block from the start.
    if (!RESERVED_ROOM_IS_CHEAP) cap = std::min(cap, TranspositionTable::MAX_ENTRIES);
    return std::max(cap, TranspositionTable::MIN_ENTRIES);
}

TranspositionTable::TranspositionTable(std::size_t first_entries, std::size_t max_entries) {
    if (max_entries == 0) max_entries = table_cap(process_memory_limits());
    plan(max_entries, std::max(slots_for(first_entries), MIN_RANGE));
    moving_.reserve(1024);
    map();
    reset_range();
}

void TranspositionTable::resize(std::size_t max_entries) {
    // The old block goes first, so that the two are never held at once.
    release();
    mapped_ = 0;
    usable_ = 0;
    size_ = 0;
    zero_key_data_ = 0;
    moving_.clear();
    ++epoch_;
    plan(max_entries, std::max(slots_for(FIRST_ENTRIES), MIN_RANGE));
    map();
    reset_range();
}

void TranspositionTable::plan(std::size_t max_entries, std::size_t first_slots) {
    max_range_ = std::max(slots_for(max_entries), MIN_RANGE);
    max_entries_ = load_limit(max_range_);
    mapped_ = max_range_ + TAIL;
    // Ranges halve down from the largest, so that every growth doubles one
    // (give or take a slot) up to exactly the largest.
    first_shift_ = 0;
    while ((max_range_ >> (first_shift_ + 1)) >= first_slots) ++first_shift_;
}

void TranspositionTable::reset_range() {
    shift_ = first_shift_;
    range_ = old_range_ = max_range_ >> shift_;
    boundary_ = 0;
    touched_ = 0;
    limit_ = load_limit(range_);
    if (!make_usable(range_ + TAIL)) out_of_memory((std::min(range_ + TAIL, mapped_) - usable_) * sizeof(Slot));
}

bool TranspositionTable::make_usable(std::size_t slots) {
    slots = std::min(slots, mapped_);
    if (slots <= usable_) return true;
    if (!commit_zeroed(slots_ + usable_, (slots - usable_) * sizeof(Slot))) return false;
    usable_ = slots;
    return true;
}

void TranspositionTable::release() {
    free_zeroed(slots_, mapped_ * sizeof(Slot));
    slots_ = nullptr;
}

TranspositionTable::~TranspositionTable() { release(); }

// A moved-into table starts empty (its members' initial values, no block)
// and takes over as an assignment would: the fields are handed over in one
// place.
TranspositionTable::TranspositionTable(TranspositionTable&& other) noexcept { *this = std::move(other); }

TranspositionTable& TranspositionTable::operator=(TranspositionTable&& other) noexcept {
    if (this != &other) {
        release();
        slots_ = std::exchange(other.slots_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
        usable_ = std::exchange(other.usable_, 0);
        max_range_ = std::exchange(other.max_range_, 0);
        first_shift_ = std::exchange(other.first_shift_, 0);
        shift_ = std::exchange(other.shift_, 0);
        range_ = std::exchange(other.range_, 0);
        old_range_ = std::exchange(other.old_range_, 0);
        boundary_ = std::exchange(other.boundary_, 0);
        touched_ = std::exchange(other.touched_, 0);
        limit_ = std::exchange(other.limit_, 0);
        max_entries_ = std::exchange(other.max_entries_, 0);
        size_ = std::exchange(other.size_, 0);
        zero_key_data_ = std::exchange(other.zero_key_data_, 0);
        // The epoch only grows, so a writer of this table's old slots never
        // takes the new ones for its own (a table just constructed has no
        // writers, and its epoch starts one past the source's).
        epoch_ = std::max(epoch_, other.epoch_) + 1;
        other.epoch_ = 0;
        moving_ = std::move(other.moving_);
    }
    return *this;
}

void TranspositionTable::map() {
    // Where the system cannot give a block this large (an address-space
    // limit, a full commit limit), a table of half as many entries is
    // planned, down to the smallest; its first range keeps its size.
    while (!(slots_ = static_cast<Slot*>(allocate_zeroed(mapped_ * sizeof(Slot), HUGE_PAGED_BYTES)))) {
        if (max_entries_ <= MIN_ENTRIES) out_of_memory(mapped_ * sizeof(Slot));
        plan(std::max(max_entries_ / 2, MIN_ENTRIES), max_range_ >> first_shift_);
    }
    usable_ = 0;
}

std::optional<TableEntry> TranspositionTable::get(std::uint64_t key) const {
    if (key == 0) {
        if (!zero_key_data_) return std::nullopt;
        return unpack(zero_key_data_);
    }
    const std::size_t i = find(key);
    if (i == NOWHERE || slots_[i].data == 0) return std::nullopt;
    return unpack(slots_[i].data);
}

TranspositionTable::Probe TranspositionTable::probe(std::uint64_t key) {
    if (key == 0) return Probe{get(0), Writer(*this, 0, 0)};
    const std::size_t i = find(key);
    const std::uint64_t data = i == NOWHERE ? 0 : slots_[i].data;
    return Probe{data ? std::optional<TableEntry>(unpack(data)) : std::nullopt, Writer(*this, key, i)};
}

void TranspositionTable::Writer::locate() {
    if (key_ == 0) return;
    if (epoch_ == table_->epoch_ && index_ != NOWHERE) {
        // Nothing moved: the remembered slot is still the key's if it holds
        // the key, and still its place of insertion if it is still free
        // (slots are only freed by a growth step, which changes the epoch).
        const Slot& s = table_->slots_[index_];
        if (s.key == key_ || s.data == 0) return;
    }
    index_ = table_->find(key_);
    epoch_ = table_->epoch_;
}

std::optional<TableEntry> TranspositionTable::Writer::current() {
    if (key_ == 0) return table_->get(0);
    locate();
    if (index_ == NOWHERE) return std::nullopt;
    const std::uint64_t data = table_->slots_[index_].data;
    if (data == 0) return std::nullopt;
    return unpack(data);
}

void TranspositionTable::Writer::write(const TableEntry& entry) {
    locate();
    table_->write_at(index_, key_, pack(entry));
}

void TranspositionTable::insert(std::uint64_t key, const TableEntry& entry) {
    write_at(key == 0 ? 0 : find(key), key, pack(entry));
}

void TranspositionTable::write_at(std::size_t index, std::uint64_t key, std::uint64_t data) {
    if (key == 0) {
        if (!zero_key_data_) ++size_;
        zero_key_data_ = data;
        return;
    }
    if (index != NOWHERE && slots_[index].key == key) {
        slots_[index].data = data;
        return;
    }
    if (size_ >= limit_ && shift_ == 0 && !growing()) {
        // Full at the largest range: the new position takes its home slot
        // from whatever entry held it. The slot stays used, so every other
        // key is still found along its run. A free home slot stays free (the
        // entry is not kept), so the load never passes its limit.
        Slot& home = slots_[multiply_high(key, range_)];
        if (home.data != 0) {
            home = Slot{key, data};
            ++epoch_;
        }
        return;
    }
    if (index == NOWHERE && growing() && start_of(key) < boundary_) {
        // The key's run in the old layout reaches the boundary: the cluster
        // under the boundary holds the key's home, and once it has moved the
        // key belongs to the new layout.
        const std::size_t home = start_of(key);
        while (growing() && boundary_ > home) migrate(1);
        index = find(key);
    }
    // A run that reaches the end of the block: the entry is not kept.
    if (index == NOWHERE) return;
    slots_[index] = Slot{key, data};
    touched_ = std::max(touched_, index + 1);
    ++size_;
    if (growing()) migrate(MIGRATION_STEP);
    else if (size_ >= limit_ && shift_ > 0) start_growth();
}

void TranspositionTable::start_growth() {
    const std::size_t larger = max_range_ >> (shift_ - 1);
    if (!make_usable(larger + TAIL)) {
        // The system refuses to commit the larger range (strict accounting
        // of committed memory, with the machine's commit limit reached): the
        // present range becomes the largest, so the table is full now and a
        // new position takes its home slot (see write_at). The ranges of a
        // fresh start stay as they were.
        max_range_ = range_;
        first_shift_ -= shift_;
        shift_ = 0;
        max_entries_ = limit_;
        return;
    }
    old_range_ = range_;
    --shift_;
    range_ = larger;
    limit_ = shift_ == 0 ? max_entries_ : load_limit(range_);
    // Nothing lies at or above the touched slots: the old layout is all
    // below them.
    boundary_ = touched_;
    ++epoch_;
    if (boundary_ == 0) old_range_ = range_;
}

void TranspositionTable::migrate(std::size_t budget) {
    ++epoch_;
    while (budget > 0 && boundary_ > 0) {
        if (slots_[boundary_ - 1].data == 0) {
            // A free slot just below the boundary belongs to both layouts.
            --boundary_;
            --budget;
            continue;
        }
        const std::size_t before = boundary_;
        migrate_cluster();
        budget -= std::min(budget, before - boundary_);
    }
    if (boundary_ == 0) old_range_ = range_;
}

void TranspositionTable::migrate_cluster() {
    const std::size_t end = boundary_;
    std::size_t begin = end;
    while (begin > 0 && slots_[begin - 1].data != 0) --begin;
    // Every entry of the cluster has its old home in it (a run has no free
    // slot), so its new home, never below the old one, is at or above
    // `begin`: the new boundary.
    moving_.assign(slots_ + begin, slots_ + end);
    std::memset(static_cast<void*>(slots_ + begin), 0, (end - begin) * sizeof(Slot));
    boundary_ = begin;
    for (const Slot& s : moving_) {
        auto i = static_cast<std::size_t>(multiply_high(s.key, range_));
        while (i < usable_ && slots_[i].data != 0) ++i;
        if (i == usable_) {
            --size_;  // past the end of the block: not kept
            continue;
        }
        slots_[i] = s;
        touched_ = std::max(touched_, i + 1);
    }
}

void TranspositionTable::clear() {
    if (size_ == 0) return;
    const std::size_t bytes = touched_ * sizeof(Slot);
    if (RESERVED_ROOM_IS_CHEAP && bytes > SMALL_CLEAR_BYTES) {
        // A fresh block of zero pages instead of writing zeros over the
        // touched range; the old block is given back in the background.
        // Where there is no room for both (an address-space limit), the
        // block held is emptied in place, at the cost of a pause as long as
        // an unmapping's. Giving it back first and mapping a fresh one could
        // fail (a mapping needs a large page more than the block, and the
        // stacks of ended threads may hold the room in between) and end the
        // program although it had a table.
        const std::size_t block_bytes = mapped_ * sizeof(Slot);
        if (auto* const fresh = static_cast<Slot*>(allocate_zeroed(block_bytes, HUGE_PAGED_BYTES))) {
            free_zeroed_soon(std::exchange(slots_, fresh), block_bytes);
            usable_ = 0;
        } else {
            clear_in_place(slots_, bytes);
        }
    } else {
        std::memset(static_cast<void*>(slots_), 0, bytes);
    }
    reset_range();
    size_ = 0;
    zero_key_data_ = 0;
    ++epoch_;
}

}  // namespace korvane
