#include "util/timer.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "util/thread.hpp"

namespace korvane {

namespace {

void run_timer(std::uint64_t millis, SearchFlag flag) {
    using Clock = std::chrono::steady_clock;
    constexpr std::uint64_t NEVER_MS = 1'000'000'000'000;
    constexpr auto SLICE = std::chrono::milliseconds(50);
    if (millis >= NEVER_MS) {
        while (flag->load(FLAG_LOAD)) std::this_thread::sleep_for(SLICE);
        return;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(millis);
    while (true) {
        if (!flag->load(FLAG_LOAD)) return;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        std::this_thread::sleep_until(std::min(deadline, now + SLICE));
    }
    flag->store(false, FLAG_STORE);
}

}  // namespace

Status start_timer(std::uint64_t millis, SearchFlag flag) {
    Result<std::thread> timer = start_thread("timer", run_timer, millis, std::move(flag));
    if (!timer) return timer.error();
    timer.value().detach();
    return {};
}

}  // namespace korvane
