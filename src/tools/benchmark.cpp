/*
 * Times searches at positions along the built-in game and prints the geometric mean of the
 * samples. Both entry points share one loop, which searches a clone of the current position,
 * records the elapsed time, then plays `steps` moves on the game itself. One transposition table
 * is passed to all the searches of a run, so the samples are not independent.
 */
#include "tools/benchmark.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "search/search.hpp"
#include "util/fatal.hpp"
#include "util/output.hpp"
#include "util/words.hpp"

namespace korvane {

namespace {

void run_benchmark(std::uint8_t depth, std::uint8_t steps, bool iterative) {
    Game game;
    std::vector<double> durations;
    const std::atomic<bool> is_running{true};
    TranspositionTable cache;
    History history{};
    const std::vector<std::string_view> words = split_words(BENCHMARK_GAME_MOVES);
    WordCursor moves(words);

    while (true) {
        const auto start = std::chrono::steady_clock::now();
        // Zeroed once per sample, inside the timed span; the iterative depths share one history,
        // but nothing carries over to the next position.
        history.fill(0);
        if (iterative) {
            // The counter is an int because an 8-bit one could never exceed a `depth` of 255, and
            // the loop would not end.
            for (int d = 1; d <= depth; ++d)
                (void)get_best_move_entry(game.clone(), is_running, static_cast<std::uint8_t>(d), cache, history);
        } else if (depth > 0) {
            // A root search needs a depth of at least 1; depth 0 times only
            // the set-up of each sample.
            (void)get_best_move_entry(game.clone(), is_running, depth, cache, history);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        durations.push_back(std::chrono::duration<double>(elapsed).count());

        // A step of 0 would search the same position forever: it samples the
        // start position only.
        if (steps == 0) break;
        bool exhausted = false;
        // With 5 steps the samples fall after 0, 5, ... 80 moves, 17 in all; the last two moves
        // are played but not timed.
        for (int k = 0; k < steps; ++k) {
            const std::optional<std::string_view> text = moves.next();
            if (!text) {
                exhausted = true;
                break;
            }
            const std::optional<Move> m = to_move(game, *text);
            if (!m) fatal("internal error: the benchmark game holds an illegal move " + std::string(*text));
            game.push(*m);
        }
        if (exhausted) break;
    }

    double product = 1.0;
    for (const double d : durations) product *= d;
    // Each pass stores its duration before it can break, so the count is at least 1 here.
    const double geo_mean = std::pow(product, 1.0 / static_cast<double>(durations.size()));
    write_line("Depth: " + std::to_string(depth) + ", Steps: " + std::to_string(steps));
    char mean[64];
    std::snprintf(mean, sizeof mean, "Geometric Mean: %.2f ms", geo_mean * 1000.0);
    write_line(mean);
}

}  // namespace

void run_simple_benchmark(std::uint8_t depth, std::uint8_t steps) { run_benchmark(depth, steps, false); }
void run_iterative_benchmark(std::uint8_t depth, std::uint8_t steps) { run_benchmark(depth, steps, true); }

}  // namespace korvane
