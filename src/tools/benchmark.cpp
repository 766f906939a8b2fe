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

constexpr std::string_view BENCHMARK_GAME =
    "g1f3 g8f6 c2c4 g7g6 b1c3 f8g7 d2d4 e8g8 c1f4 d7d5 d1b3 d5c4 "
    "b3c4 c7c6 e2e4 b8d7 a1d1 d7b6 c4c5 c8g4 f4g5 b6a4 c5a3 a4c3 "
    "b2c3 f6e4 g5e7 d8b6 f1c4 e4c3 e7c5 f8e8 e1f1 g4e6 c5b6 e6c4 "
    "f1g1 c3e2 g1f1 e2d4 f1g1 d4e2 g1f1 e2c3 f1g1 a7b6 a3b4 a8a4 "
    "b4b6 c3d1 h2h3 a4a2 g1h2 d1f2 h1e1 e8e1 b6d8 g7f8 f3e1 c4d5 "
    "e1f3 f2e4 d8b8 b7b5 h3h4 h7h5 f3e5 g8g7 h2g1 f8c5 g1f1 e4g3 "
    "f1e1 c5b4 e1d1 d5b3 d1c1 g3e2 c1b1 e2c3 b1c1 a2c2";

void run_benchmark(std::uint8_t depth, std::uint8_t steps, bool iterative) {
    Game game;
    std::vector<double> durations;
    const std::atomic<bool> is_running{true};
    TranspositionTable cache;
    History history{};
    const std::vector<std::string_view> words = split_words(BENCHMARK_GAME);
    WordCursor moves(words);

    while (true) {
        const auto start = std::chrono::steady_clock::now();
        history.fill(0);
        if (iterative) {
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
