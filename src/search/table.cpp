#include "search/table.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "util/zeroed_memory.hpp"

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

// Slots per reserved entry: 10 million entries fit in 12.5 million 16-byte
// slots (20 bytes an entry) at the load of 80% where the table grows.
constexpr std::size_t slots_for(std::size_t entries) { return entries + entries / 4 + 16; }
constexpr std::size_t load_limit(std::size_t slots) { return slots - slots / 5; }
// The probed range a fresh table starts with: 1 MB of slots.
constexpr std::size_t FIRST_RANGE = 1 << 16;

}  // namespace

TranspositionTable::TranspositionTable(std::size_t reserve, std::size_t max_entries) {
    map(slots_for(reserve), false);
    max_slots_ = std::max(mapped_, slots_for(max_entries));
    capacity_ = std::min(mapped_, FIRST_RANGE);
    limit_ = load_limit(capacity_);
}

void TranspositionTable::release() {
    free_zeroed(slots_, mapped_ * sizeof(Slot));
    slots_ = nullptr;
}

TranspositionTable::~TranspositionTable() { release(); }

TranspositionTable::TranspositionTable(TranspositionTable&& other) noexcept
    : slots_(std::exchange(other.slots_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      limit_(std::exchange(other.limit_, 0)),
      max_slots_(std::exchange(other.max_slots_, 0)),
      size_(std::exchange(other.size_, 0)),
      zero_key_data_(std::exchange(other.zero_key_data_, 0)),
      epoch_(std::exchange(other.epoch_, 0)) {}

TranspositionTable& TranspositionTable::operator=(TranspositionTable&& other) noexcept {
    if (this != &other) {
        release();
        slots_ = std::exchange(other.slots_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        limit_ = std::exchange(other.limit_, 0);
        max_slots_ = std::exchange(other.max_slots_, 0);
        size_ = std::exchange(other.size_, 0);
        zero_key_data_ = std::exchange(other.zero_key_data_, 0);
        epoch_ = std::exchange(other.epoch_, 0);
    }
    return *this;
}

void TranspositionTable::map(std::size_t slots, bool populate) {
    slots_ = static_cast<Slot*>(allocate_zeroed(slots * sizeof(Slot), populate));
    if (!slots_) {
        std::fprintf(stderr, "memory allocation of %zu bytes failed\n", slots * sizeof(Slot));
        std::abort();
    }
    mapped_ = slots;
}

std::optional<TableEntry> TranspositionTable::get(std::uint64_t key) const {
    if (key == 0) {
        if (!zero_key_data_) return std::nullopt;
        return unpack(zero_key_data_);
    }
    const Slot& s = slots_[find(key)];
    if (s.data == 0) return std::nullopt;
    return unpack(s.data);
}

TranspositionTable::Probe TranspositionTable::probe(std::uint64_t key) {
    if (key == 0) return Probe{get(0), Writer(*this, 0, 0)};
    const std::size_t i = find(key);
    const std::uint64_t data = slots_[i].data;
    return Probe{data ? std::optional<TableEntry>(unpack(data)) : std::nullopt, Writer(*this, key, i)};
}

void TranspositionTable::Writer::locate() {
    if (key_ == 0) return;
    if (epoch_ == table_->epoch_) {
        // Nothing moved: the remembered slot is still the key's if it holds
        // the key, and still its place of insertion if it is still free
        // (slots are never freed, so the run before it is unchanged).
        const Slot& s = table_->slots_[index_];
        if (s.key == key_ || s.data == 0) return;
    }
    index_ = table_->find(key_);
    epoch_ = table_->epoch_;
}

std::optional<TableEntry> TranspositionTable::Writer::current() {
    if (key_ == 0) return table_->get(0);
    locate();
    const std::uint64_t data = table_->slots_[index_].data;
    if (data == 0) return std::nullopt;
    return unpack(data);
}

void TranspositionTable::Writer::write(const TableEntry& entry) {
    locate();
    table_->write_at(index_, key_, pack(entry));
}

void TranspositionTable::place(const Slot& slot) {
    std::size_t i = index_of(slot.key);
    while (slots_[i].data != 0)
        if (++i == capacity_) i = 0;
    slots_[i] = slot;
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
    Slot& s = slots_[index];
    if (s.key == key) {
        s.data = data;
        return;
    }
    if (size_ >= limit_) {
        // Full and grown as far as allowed: the new position takes its home
        // slot from whatever entry held it. The slot stays occupied, so
        // every other key is still found along its run. A free home slot
        // stays free (the entry is not kept), so the load never passes its
        // limit.
        Slot& home = slots_[index_of(key)];
        if (home.data != 0) {
            home = Slot{key, data};
            ++epoch_;
        }
        return;
    }
    s.key = key;
    s.data = data;
    if (++size_ >= limit_ && capacity_ < max_slots_) grow();
}

void TranspositionTable::grow() {
    ++epoch_;
    const std::size_t old_capacity = capacity_;
    if (old_capacity < mapped_) {
        // Double the probed range inside the mapping: set the used slots
        // aside, clear the range and place them anew.
        std::vector<Slot> used;
        used.reserve(size_);
        for (std::size_t j = 0; j < old_capacity; ++j)
            if (slots_[j].data != 0) used.push_back(slots_[j]);
        std::memset(slots_, 0, old_capacity * sizeof(Slot));
        capacity_ = std::min(mapped_, old_capacity * 2);
        limit_ = load_limit(capacity_);
        for (const Slot& s : used) place(s);
        return;
    }
    // The reservation is full: move to a mapping twice as large.
    Slot* old = slots_;
    const std::size_t old_mapped = mapped_;
    // The new mapping is filled at once: faulting its pages in one by one
    // would take most of the move.
    map(std::min(old_mapped * 2, max_slots_), true);
    capacity_ = mapped_;
    limit_ = load_limit(capacity_);
    for (std::size_t j = 0; j < old_capacity; ++j)
        if (old[j].data != 0) place(old[j]);
    free_zeroed(old, old_mapped * sizeof(Slot));
}

void TranspositionTable::clear() {
    if (size_ == 0) return;
    // Fresh zero pages instead of writing zeros over the used range: the
    // room stays reserved and untouched.
    const std::size_t slots = mapped_;
    release();
    map(slots, false);
    capacity_ = std::min(mapped_, FIRST_RANGE);
    limit_ = load_limit(capacity_);
    size_ = 0;
    zero_key_data_ = 0;
    ++epoch_;
}

}  // namespace korvane
