#include "tools/perft.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/args.hpp"
#include "util/numbers.hpp"
#include "util/output.hpp"

namespace korvane {

std::uint64_t perft(Game& game, std::uint8_t depth) {
    if (depth == 0) return 1;
    MoveList moves;
    game.get_moves(moves, true);
    if (depth == 1) return moves.size();
    std::uint64_t sum = 0;
    for (const Move m : moves) {
        game.push(m);
        sum += perft(game, static_cast<std::uint8_t>(depth - 1));
        game.pop(m);
    }
    return sum;
}

void perft_split(const Game& game, std::span<const Move> first_moves, std::uint8_t depth, unsigned threads,
                 const std::function<void(std::size_t, std::uint64_t)>& report) {
    Game root = game.clone();
    if (depth <= 2) {
        for (std::size_t i = 0; i < first_moves.size(); ++i) {
            root.push(first_moves[i]);
            const std::uint64_t count = perft(root, static_cast<std::uint8_t>(depth - 1));
            root.pop(first_moves[i]);
            report(i, count);
        }
        return;
    }

    // The work items: every reply to every first move, in list order. The
    // items of first move i are [first_item[i], first_item[i + 1]).
    struct Item {
        std::uint32_t first;
        Move reply;
    };
    std::vector<Item> items;
    std::vector<std::size_t> first_item(first_moves.size() + 1);
    for (std::size_t i = 0; i < first_moves.size(); ++i) {
        first_item[i] = items.size();
        root.push(first_moves[i]);
        MoveList replies;
        root.get_moves(replies, true);
        for (const Move reply : replies) items.push_back({static_cast<std::uint32_t>(i), reply});
        root.pop(first_moves[i]);
    }
    first_item.back() = items.size();

    // Per item its count; per first move the number of its items not yet
    // counted. The thread that counts a first move's last item wakes the
    // reporting thread, which waits for the first moves in order.
    std::vector<std::uint64_t> counts(items.size());
    std::vector<std::atomic<std::size_t>> pending(first_moves.size());
    for (std::size_t i = 0; i < first_moves.size(); ++i) pending[i].store(first_item[i + 1] - first_item[i]);
    std::atomic<std::size_t> next_item{0};
    std::mutex finished_lock;
    std::condition_variable finished;
    const auto remaining_depth = static_cast<std::uint8_t>(depth - 2);

    auto count_items = [&](Game& own) {
        for (std::size_t i; (i = next_item.fetch_add(1, std::memory_order_relaxed)) < items.size();) {
            const Item item = items[i];
            const Move first = first_moves[item.first];
            own.push(first);
            own.push(item.reply);
            counts[i] = perft(own, remaining_depth);
            own.pop(item.reply);
            own.pop(first);
            if (pending[item.first].fetch_sub(1, std::memory_order_acq_rel) == 1) {
                const std::lock_guard<std::mutex> hold(finished_lock);
                finished.notify_all();
            }
        }
    };

    const std::size_t thread_count = std::min<std::size_t>(std::max(threads, 1u), items.size());
    std::vector<Game> games(thread_count, root);
    std::vector<std::thread> pool;
    pool.reserve(thread_count);
    // A thread that cannot be started (an address-space or process limit)
    // leaves its share to those that could: the items go to whoever takes
    // them, so the counts stay the same. Where none could (or there are no
    // items), this thread counts them all, on its own copy, before it
    // reports.
    for (Game& own : games) {
        try {
            pool.emplace_back(count_items, std::ref(own));
        } catch (const std::system_error&) {
            break;
        }
    }
    if (pool.empty()) count_items(root);

    for (std::size_t i = 0; i < first_moves.size(); ++i) {
        {
            std::unique_lock<std::mutex> hold(finished_lock);
            finished.wait(hold, [&] { return pending[i].load(std::memory_order_acquire) == 0; });
        }
        std::uint64_t sum = 0;
        for (std::size_t k = first_item[i]; k < first_item[i + 1]; ++k) sum += counts[k];
        report(i, sum);
    }
    for (std::thread& t : pool) t.join();
}

std::optional<unsigned> perft_thread_count(std::optional<std::string_view> setting, unsigned hardware) {
    if (!setting) return hardware == 0 ? 1u : hardware;
    const std::optional<std::uint64_t> n = parse_unsigned(*setting, MAX_PERFT_THREADS);
    if (!n || *n == 0) return std::nullopt;
    return static_cast<unsigned>(*n);
}

Status run_perft_mode(WordCursor& args) {
    // The thread count is checked before anything is printed.
    const char* setting = std::getenv("KORVANE_THREADS");
    const std::optional<unsigned> threads = perft_thread_count(
        setting ? std::optional<std::string_view>(setting) : std::nullopt, std::thread::hardware_concurrency());
    if (!threads) return Error("KORVANE_THREADS must be a whole number from 1 to 256");

    const std::uint8_t depth = get_parameter_u8(args, 7);
    const std::string_view fen = args.next().value_or("");
    Result<Game> read = Game::new_(fen);
    Game game = read ? std::move(read.value()) : Game();

    // The counts per first move are taken one level below the given depth,
    // so depth 0 has no meaning here and is refused.
    if (depth == 0) return Error("perft depth must be at least 1");

    // Moves given on the command line are checked against the legal move
    // list: playing an illegal one would count paths of a position that
    // cannot arise, or corrupt the board.
    while (const std::optional<std::string_view> text = args.next()) {
        const std::optional<Move> m = to_move(game, *text);
        if (!m) return Error("Invalid move: " + std::string(*text));
        // The game record must keep room for the counting below.
        if (game.free_states() <= static_cast<std::size_t>(depth) + 1) return Error("Too many moves");
        game.push(*m);
        write_line(game.display());
    }

    MoveList moves;
    game.get_moves(moves, true);
    std::vector<std::pair<std::string, Move>> sorted;
    sorted.reserve(moves.size());
    for (const Move m : moves) sorted.emplace_back(m.uci_notation(), m);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Move> first_moves;
    first_moves.reserve(sorted.size());
    for (const auto& entry : sorted) first_moves.push_back(entry.second);

    std::uint64_t sum = 0;
    perft_split(game, first_moves, depth, *threads, [&](std::size_t i, std::uint64_t count) {
        sum += count;
        write_line(sorted[i].first + ": " + std::to_string(count));
    });
    write_lines({"", std::to_string(sum)});
    return {};
}

}  // namespace korvane
