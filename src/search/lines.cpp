// The deepening with several lines, chosen root moves, a node limit or a
// mate search (lines.hpp).

#include "search/lines.hpp"

#include <algorithm>
#include <limits>

namespace korvane {

namespace {

// The frontier readings of the stop flag that leave about `nodes_left`
// nodes to a search (SearchContext): one reading every POLL_INTERVAL
// frontier nodes, the first at once.
std::uint64_t polls_for(std::uint64_t nodes_left) {
    return std::max<std::uint64_t>(1, (nodes_left + POLL_INTERVAL - 1) / POLL_INTERVAL);
}

// A line that is not the best of all moves: its move, then the table's
// principal variation after it.
void read_line(const Game& game, const TranspositionTable& table, Move first, std::uint8_t depth, MoveList& pv) {
    pv.push_back(first);
    if (depth <= 1 || game.free_states() < 2) return;
    Game after = game.clone();
    after.push(first);
    read_principal_variation(after, table, static_cast<std::uint8_t>(depth - 1), pv);
}

}  // namespace

std::uint8_t mate_search_depth(std::uint64_t moves) {
    return static_cast<std::uint8_t>(std::clamp<std::uint64_t>(2 * std::min<std::uint64_t>(moves, 200) + 1, 1, 255));
}

std::optional<Move> get_best_lines_until_stop(const Game& game, TranspositionTable& table,
                                              const std::atomic<bool>& continue_running, const DeepeningPlan& plan,
                                              const IterationSink& report) {
    History history{};
    const bool all_moves = plan.root_moves.empty();
    std::vector<Move> candidates = plan.root_moves;
    if (all_moves) {
        Game root = game.clone();
        MoveList legal;
        root.get_moves(legal, true);
        candidates.assign(legal.begin(), legal.end());
    }
    const std::size_t lines = std::clamp<std::size_t>(
        plan.lines, 1, std::max<std::size_t>(1, std::min<std::size_t>(MAX_LINES, candidates.size())));
    std::optional<std::uint8_t> max_depth = plan.max_depth;
    if (plan.mate_moves) max_depth = std::min(max_depth.value_or(255), mate_search_depth(*plan.mate_moves));

    // One line of every move resumes at a stored depth, as the plain
    // deepening does; the other searches need every depth from 1 up for
    // their lines and their order.
    std::uint8_t depth = lines == 1 && all_moves ? resume_depth(game, table) : 1;

    const int edge = report ? material_edge(game) : 0;
    std::optional<Move> found_move;
    std::uint64_t nodes = 0;
    auto polls = [&] {
        if (!plan.node_limit) return UNLIMITED_POLLS;
        return polls_for(*plan.node_limit > nodes ? *plan.node_limit - nodes : 0);
    };
    std::vector<Move> left;
    // One iteration's lines as they complete, reported together once the
    // iteration ends (completed or cut short): see report_lines.
    struct DoneLine {
        IterationReport report;
        std::optional<Move> move;
    };
    std::vector<DoneLine> done;
    auto report_lines = [&] {
        if (done.empty()) return;
        // Each line's score leans on what the table holds for the positions
        // below it, and an earlier, deeper search of the same position (a
        // front end that goes back to it) leaves deeper scores for some
        // moves than for others: the first line, the best of all moves, can
        // then score below a later one at a shallow depth. The lines are
        // shown best first all the same, as front ends expect: sorted by
        // score (ties keep the search's order), numbered in that order, the
        // iteration's move the first of them, every line with the nodes
        // counted so far.
        std::stable_sort(done.begin(), done.end(),
                         [](const DoneLine& a, const DoneLine& b) { return a.report.score > b.report.score; });
        found_move = done.front().move;
        for (std::size_t k = 0; k < done.size(); ++k) {
            if (lines > 1) done[k].report.multipv = static_cast<std::uint8_t>(k + 1);
            done[k].report.nodes = nodes;
            if (report) report(done[k].report);
        }
        done.clear();
    };
    while (true) {
        std::vector<Move> taken;
        RootResult first;
        std::int16_t top_score = std::numeric_limits<std::int16_t>::min();
        for (std::size_t k = 0; k < lines; ++k) {
            RootSearch search;
            std::optional<LivePulse> live;
            if (plan.pulse) live.emplace(LivePulse{plan.pulse, {}, nodes});
            LivePulse* const pulse = live ? &*live : nullptr;
            if (k == 0 && all_moves) {
                search = search_root_front_end(game.clone(), table, continue_running, history, depth, pulse, polls());
            } else {
                left.clear();
                for (const Move m : candidates)
                    if (std::find(taken.begin(), taken.end(), m) == taken.end()) left.push_back(m);
                search = search_root_among(game.clone(), table, continue_running, history, depth, left, polls(), pulse);
            }
            nodes += search.nodes;
            if (!search.result) {
                if (k == 0) return found_move ? found_move : search.answer();
                report_lines();
                return found_move;
            }
            const RootResult& result = *search.result;
            if (k == 0) {
                found_move = result.best_move;
                first = result;
            }
            top_score = std::max(top_score, result.score);
            IterationReport iteration = iteration_report(game, table, depth, search, nodes, edge);
            if (k == 0 && all_moves) read_principal_variation(game, table, depth, iteration.pv);
            else if (result.best_move) read_line(game, table, *result.best_move, depth, iteration.pv);
            done.push_back({std::move(iteration), result.best_move});
            if (plan.node_limit && nodes >= *plan.node_limit) {
                report_lines();
                return found_move;
            }
            if (!result.best_move) break;
            taken.push_back(*result.best_move);
        }
        report_lines();
        if (first.is_only_move) return found_move;
        if (max_depth && depth >= *max_depth) return found_move;
        // A mate ends the run as in the front-end mode's plain deepening
        // (FrontEndSearch): once proven shortest, never under "go
        // infinite"; a mate search ends on the first proven mate.
        if (is_proven_mate(top_score) && !plan.infinite && (plan.mate_moves || mate_plies(top_score) + 2 <= depth))
            return found_move;
        if (!first.best_move) return found_move;
        if (depth >= MAX_SEARCH_DEPTH) return found_move;
        ++depth;
    }
}

}  // namespace korvane
