#include "tools/perft.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <vector>

#include "chess/fast_perft.hpp"
#include "tools/args.hpp"

namespace korvane {

std::uint64_t perft(Game& game, std::uint8_t depth) {
    // The bitboard counter gives the same counts as the legal move lists,
    // many times faster; positions it declines (a side without exactly one
    // king on its recorded square) are counted with the lists.
    if (const std::optional<std::uint64_t> n = fast_perft(game, depth)) return *n;
    return perft_reference(game, depth);
}

std::uint64_t perft_reference(Game& game, std::uint8_t depth) {
    MoveList moves;
    game.get_moves(moves, true);
    if (depth == 1) return moves.size();
    if (depth == 0) return 1;
    std::uint64_t sum = 0;
    for (const Move m : moves) {
        game.push(m);
        sum += perft_reference(game, static_cast<std::uint8_t>(depth - 1));
        game.pop(m);
    }
    return sum;
}

namespace {

int fail(const Error& e) {
    std::cout.flush();
    std::cerr << "Error: " << e.full_report() << std::endl;
    return 1;
}

}  // namespace

int run_perft_mode(std::span<const std::string> args) {
    ArgCursor cursor(args);
    const std::uint8_t depth = get_parameter_u8(cursor, 7);
    const std::string_view fen = cursor.next().value_or("");
    Result<Game> read = Game::new_(fen);
    Game game = read ? std::move(read.value()) : Game();

    // The counts per first move are taken one level below the given depth,
    // so depth 0 has no meaning here and is refused.
    if (depth == 0) return fail(Error("perft depth must be at least 1"));

    // Moves given on the command line are checked against the legal move
    // list: playing an illegal one would count paths of a position that
    // cannot arise, or corrupt the board.
    for (const std::string& text : cursor.rest()) {
        const std::optional<Move> m = Move::from_uci_notation(text, game);
        MoveList legal;
        game.get_moves(legal, true);
        if (!m || std::find(legal.begin(), legal.end(), *m) == legal.end()) return fail(Error("Invalid move: " + text));
        // The game record must keep room for the counting below.
        if (game.free_states() <= static_cast<std::size_t>(depth) + 1) return fail(Error("Too many moves"));
        game.push(*m);
        std::cout << game << '\n';
    }
    std::cout.flush();

    MoveList moves;
    game.get_moves(moves, true);
    std::vector<std::pair<std::string, Move>> sorted;
    sorted.reserve(moves.size());
    for (const Move m : moves) sorted.emplace_back(m.uci_notation(), m);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::uint64_t sum = 0;
    for (const auto& [text, m] : sorted) {
        game.push(m);
        const std::uint64_t count = perft(game, static_cast<std::uint8_t>(depth - 1));
        game.pop(m);
        sum += count;
        std::cout << text << ": " << count << std::endl;
    }
    std::cout << '\n' << sum << std::endl;
    return 0;
}

}  // namespace korvane
