#include "search/table.hpp"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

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

// Slots per reserved entry and the load at which the table doubles: 10
// million entries fit in 12.5 million 16-byte slots (20 bytes an entry).
constexpr std::size_t slots_for(std::size_t entries) { return entries + entries / 4 + 16; }

}  // namespace

TranspositionTable::TranspositionTable(std::size_t reserve) { allocate(slots_for(reserve)); }

namespace {

// The slots live in an anonymous mapping: its pages are zero and cost
// nothing until written, so reserving room is cheap and the engine starts at
// once. Large tables ask for transparent huge pages, which spares the random
// probes most of their address-translation misses.
void* map_zeroed(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (bytes >= (32u << 20)) madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

}  // namespace

void TranspositionTable::release() {
    if (slots_) munmap(slots_, capacity_ * sizeof(Slot));
    slots_ = nullptr;
}

TranspositionTable::~TranspositionTable() { release(); }

TranspositionTable::TranspositionTable(TranspositionTable&& other) noexcept
    : slots_(std::exchange(other.slots_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      limit_(std::exchange(other.limit_, 0)),
      size_(std::exchange(other.size_, 0)),
      zero_key_data_(std::exchange(other.zero_key_data_, 0)) {}

TranspositionTable& TranspositionTable::operator=(TranspositionTable&& other) noexcept {
    if (this != &other) {
        release();
        slots_ = std::exchange(other.slots_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        limit_ = std::exchange(other.limit_, 0);
        size_ = std::exchange(other.size_, 0);
        zero_key_data_ = std::exchange(other.zero_key_data_, 0);
    }
    return *this;
}

void TranspositionTable::allocate(std::size_t slots) {
    slots_ = static_cast<Slot*>(map_zeroed(slots * sizeof(Slot)));
    if (!slots_) {
        std::fprintf(stderr, "memory allocation of %zu bytes failed\n", slots * sizeof(Slot));
        std::abort();
    }
    capacity_ = slots;
    limit_ = slots - slots / 5;
}

std::optional<TableEntry> TranspositionTable::get(std::uint64_t key) const {
    if (key == 0) {
        if (!zero_key_data_) return std::nullopt;
        return unpack(zero_key_data_);
    }
    std::size_t i = index_of(key);
    while (true) {
        const Slot& s = slots_[i];
        if (s.key == key) return unpack(s.data);
        if (s.data == 0) return std::nullopt;
        if (++i == capacity_) i = 0;
    }
}

void TranspositionTable::insert(std::uint64_t key, const TableEntry& entry) {
    const std::uint64_t data = pack(entry);
    if (key == 0) {
        if (!zero_key_data_) ++size_;
        zero_key_data_ = data;
        return;
    }
    std::size_t i = index_of(key);
    while (true) {
        Slot& s = slots_[i];
        if (s.key == key) {
            s.data = data;
            return;
        }
        if (s.data == 0) {
            s.key = key;
            s.data = data;
            if (++size_ >= limit_) grow();
            return;
        }
        if (++i == capacity_) i = 0;
    }
}

void TranspositionTable::grow() {
    Slot* old = slots_;
    const std::size_t old_capacity = capacity_;
    slots_ = nullptr;
    allocate(old_capacity * 2);
    for (std::size_t j = 0; j < old_capacity; ++j) {
        if (old[j].data == 0) continue;
        std::size_t i = index_of(old[j].key);
        while (slots_[i].data != 0)
            if (++i == capacity_) i = 0;
        slots_[i] = old[j];
    }
    munmap(old, old_capacity * sizeof(Slot));
}

void TranspositionTable::clear() {
    if (size_ == 0) return;
    // Fresh zero pages instead of writing zeros over the whole block: the
    // room stays reserved and untouched.
    const std::size_t slots = capacity_;
    release();
    allocate(slots);
    size_ = 0;
    zero_key_data_ = 0;
}

}  // namespace korvane
