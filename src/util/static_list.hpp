#pragma once

// A list of at most N elements stored inline, for the hot paths that must
// never allocate (move lists, the game's state stack). The storage is left
// uninitialised: a move list is made at every search node and only the
// elements below size() are ever read. Meant for trivially copyable T.

#include <cassert>
#include <cstddef>
#include <type_traits>

namespace korvane {

template <typename T, std::size_t N>
class StaticList {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    StaticList() {}
    StaticList(const StaticList& other) : size_(other.size_) {
        for (std::size_t i = 0; i < size_; ++i) items_[i] = other.items_[i];
    }
    StaticList& operator=(const StaticList& other) {
        size_ = other.size_;
        for (std::size_t i = 0; i < size_; ++i) items_[i] = other.items_[i];
        return *this;
    }

    static constexpr std::size_t capacity = N;

    constexpr void clear() { size_ = 0; }
    [[nodiscard]] constexpr std::size_t size() const { return size_; }
    [[nodiscard]] constexpr bool empty() const { return size_ == 0; }
    [[nodiscard]] constexpr bool full() const { return size_ == N; }

    constexpr void push_back(const T& v) {
        assert(size_ < N);
        items_[size_++] = v;
    }
    constexpr void pop_back() {
        assert(size_ > 0);
        --size_;
    }
    constexpr void resize(std::size_t n) {
        assert(n <= N);
        size_ = n;
    }

    [[nodiscard]] constexpr T& operator[](std::size_t i) { return items_[i]; }
    [[nodiscard]] constexpr const T& operator[](std::size_t i) const { return items_[i]; }
    [[nodiscard]] constexpr T& back() { return items_[size_ - 1]; }
    [[nodiscard]] constexpr const T& back() const { return items_[size_ - 1]; }

    [[nodiscard]] constexpr T* begin() { return items_; }
    [[nodiscard]] constexpr T* end() { return items_ + size_; }
    [[nodiscard]] constexpr const T* begin() const { return items_; }
    [[nodiscard]] constexpr const T* end() const { return items_ + size_; }
    [[nodiscard]] constexpr T* data() { return items_; }

private:
    union {
        T items_[N];
    };
    std::size_t size_ = 0;
};

}  // namespace korvane
