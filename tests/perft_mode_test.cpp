// The "perft" command-line mode, end to end: byte-exact output of the
// engine binary, its fall-backs and its refusals, and the same output for
// every thread count that KORVANE_THREADS asks for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "support/perft_positions.hpp"
#include "support/process.hpp"
#include "tools/perft.hpp"

using namespace korvane::testing;

namespace {

// Runs the engine binary as a child process and compares its output, error text and exit code with
// what the mode must print. The expected text comes from two sources: literals such as
// START_DEPTH_1 fix the format by hand, while expected_output rebuilds it from the chess library
// in the test process, one first move at a time. The thread count reaches the engine only through
// the environment, so ThreadSetting must change the variable before the process starts and restore
// it afterwards, or one case would leak into the next.
const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Sets KORVANE_THREADS (or leaves it unset) for the engine processes
// started while it lives, which inherit the environment; puts the previous
// value back at the end.
class ThreadSetting {
public:
    // An empty optional removes the variable, which is a different case from setting it to an
    // empty string: the first runs normally, the second is refused by the engine.
    explicit ThreadSetting(std::optional<std::string> value) {
        // The old value is copied into a string before set() runs, because setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(NAME)) previous_ = old;
        set(value);
    }
    // If the variable was not set before, previous_ is still empty and this unsets it again.
    ~ThreadSetting() { set(previous_); }
    // A copy would restore the environment a second time, possibly while another setting is still
    // meant to hold.
    ThreadSetting(const ThreadSetting&) = delete;
    ThreadSetting& operator=(const ThreadSetting&) = delete;

private:
    static constexpr const char* NAME = "KORVANE_THREADS";
    static void set(const std::optional<std::string>& value) {
        // The last argument 1 lets setenv replace a value that is already there; with 0 an
        // inherited setting would win over the one under test.
        if (value) setenv(NAME, value->c_str(), 1);
        else unsetenv(NAME);
    }
    // Empty means the variable did not exist when this object was built.
    std::optional<std::string> previous_;
};

// The mode name goes first and each argument stays its own element, so "" or " 3" is passed on
// with its spaces and emptiness intact. Standard input is empty, since the mode takes all it needs
// from the command line.
ProcessResult perft_mode(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"perft"};
    all.insert(all.end(), args.begin(), args.end());
    return run_process(engine_path(), all, "");
}

ProcessResult perft_mode_with_threads(std::optional<std::string> threads, const std::vector<std::string>& args) {
    // Must be a named object: a temporary would be destroyed at the end of this statement and the
    // engine would start with the old environment. As a local it is destroyed only after
    // perft_mode has produced its result.
    const ThreadSetting setting(std::move(threads));
    return perft_mode(args);
}

// The game after the given moves, and the displays the mode prints on the
// way.
korvane::Game play(const std::string& fen, const std::vector<std::string>& moves, std::ostream& out) {
    // A FEN that cannot be read gives the default game, matching the mode's own fall-back to the
    // start position.
    korvane::Result<korvane::Game> r = korvane::Game::new_(fen);
    korvane::Game g = r.ok() ? std::move(r.value()) : korvane::Game();
    for (const std::string& text : moves) {
        // The text is read against the current position, so each move has to be pushed before the
        // next one is parsed.
        const std::optional<korvane::Move> m = korvane::Move::from_uci_notation(text, g);
        // EXPECT is used because a fatal ASSERT can't be used in a function that returns a value;
        // the break below stops the replay instead.
        EXPECT_TRUE(m.has_value()) << text;
        if (!m) break;
        // push plays the move without recording it, which is why the printed FEN keeps move number
        // 1 and the PGN line stays empty.
        g.push(*m);
        out << g << '\n';
    }
    return g;
}

// What the mode prints, worked out here one first move after the other:
// the display after each given move, then the counts of the sorted first
// moves, an empty line and the total.
std::string expected_output(const std::string& fen, const std::vector<std::string>& moves, std::uint8_t depth) {
    std::ostringstream out;
    korvane::Game g = play(fen, moves, out);
    korvane::MoveList legal;
    g.get_moves(legal, true);
    std::vector<std::pair<std::string, korvane::Move>> sorted;
    for (const korvane::Move m : legal) sorted.emplace_back(m.uci_notation(), m);
    // Sorting is by the move text, not by generator order: "a2a4" comes before "b1a3", and
    // promotions of one pawn order by their last letter, b, n, q, r.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint64_t sum = 0;
    for (const auto& [text, m] : sorted) {
        g.push(m);
        // The first move uses up one ply, so depth 3 asks for the paths of length 2 below it. The
        // depth must be at least 1: for 0 the subtraction gives -1, which the cast turns into 255.
        const std::uint64_t count = korvane::perft(g, static_cast<std::uint8_t>(depth - 1));
        g.pop(m);
        sum += count;
        out << text << ": " << count << '\n';
    }
    // With no legal move the loop adds nothing and the result is just "\n0\n", as for checkmate
    // and stalemate.
    out << '\n' << sum << '\n';
    return out.str();
}

// Compared with the whole error output, so the wording and the single line end are part of the
// check.
const char* const THREAD_ERROR = "Error: KORVANE_THREADS must be a whole number from 1 to 256\n";

// The display block the mode prints after playing moves from a FEN.
std::string display_after(const std::string& fen, const std::vector<std::string>& moves) {
    // Covers only the top of the display, from the hash to the PGN line; the board drawing that
    // follows has to be added by the caller or left out of the search.
    korvane::Result<korvane::Game> r = korvane::Game::new_(fen);
    EXPECT_TRUE(r.ok());
    korvane::Game g = r.ok() ? std::move(r.value()) : korvane::Game();
    for (const std::string& text : moves) {
        const std::optional<korvane::Move> m = korvane::Move::from_uci_notation(text, g);
        EXPECT_TRUE(m.has_value()) << text;
        if (m) g.push(*m);
    }
    std::ostringstream hex;
    // The hash is printed in upper case without a prefix or leading zeros. Its own stream keeps
    // the hexadecimal flag away from other numbers.
    hex << std::uppercase << std::hex << g.get_hash();
    return "\nHash: " + hex.str() + "\nFen: " + g.fen() + "\nPGN: \n";
}

// Sixteen pawn moves and four knight moves in text order, each counting 1 at depth 1, then the
// empty line and their total of 20.
const char* const START_DEPTH_1 =
    "a2a3: 1\n"
    "a2a4: 1\n"
    "b1a3: 1\n"
    "b1c3: 1\n"
    "b2b3: 1\n"
    "b2b4: 1\n"
    "c2c3: 1\n"
    "c2c4: 1\n"
    "d2d3: 1\n"
    "d2d4: 1\n"
    "e2e3: 1\n"
    "e2e4: 1\n"
    "f2f3: 1\n"
    "f2f4: 1\n"
    "g1f3: 1\n"
    "g1h3: 1\n"
    "g2g3: 1\n"
    "g2g4: 1\n"
    "h2h3: 1\n"
    "h2h4: 1\n"
    "\n"
    "20\n";

// Error output must be empty too, so a warning printed beside a correct count also fails.
void expect_success(const ProcessResult& r, const std::string& out) {
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, out);
}

void expect_refusal(const ProcessResult& r) {
    EXPECT_EQ(r.exit_code, 1);
    // rfind with position 0 can match only at the start of the string, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    // back() on an empty string is undefined, so this must stop the function first. It leaves only
    // this helper; the calling test goes on.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');
    // No count line and no total.
    for (const std::string& line : lines_of(r.out)) {
        // Displays of earlier moves are allowed in the output, so each line is tested on its own.
        // regex_match needs the whole line to fit: "e2e4: 20" is caught, a board row or a FEN line
        // is not.
        EXPECT_FALSE(std::regex_match(line, std::regex("[a-h][1-8][a-h][1-8][qrbn]?: [0-9]+"))) << line;
        EXPECT_FALSE(std::regex_match(line, std::regex("[0-9]+"))) << line;
    }
}

}  // namespace

TEST(PerftMode, DepthOneWithoutFen) { expect_success(perft_mode({"1"}), START_DEPTH_1); }

TEST(PerftMode, EmptyOrUnreadableFenMeansTheStartPosition) {
    expect_success(perft_mode({"1", ""}), START_DEPTH_1);
    expect_success(perft_mode({"1", START}), START_DEPTH_1);
    expect_success(perft_mode({"1", "not a fen"}), START_DEPTH_1);
    // A board without kings counts as unreadable as well, and the fall-back is silent: exit code 0
    // and no error text.
    expect_success(perft_mode({"1", "8/8/8/8/8/8/8/8 w - - 0 1"}), START_DEPTH_1);
}

TEST(PerftMode, DepthTwo) {
    std::string expected;
    for (const char* move : {"a2a3", "a2a4", "b1a3", "b1c3", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4",
                             "e2e3", "e2e4", "f2f3", "f2f4", "g1f3", "g1h3", "g2g3", "g2g4", "h2h3", "h2h4"})
        expected += std::string(move) + ": 20\n";
    // Each of the 20 first moves has 20 replies, and 20 times 20 is 400.
    expected += "\n400\n";
    expect_success(perft_mode({"2"}), expected);
}

TEST(PerftMode, DepthReadingRules) {
    // "+2" and "002" read as 2.
    const std::string two = perft_mode({"2"}).out;
    EXPECT_EQ(perft_mode({"+2"}).out, two);
    EXPECT_EQ(perft_mode({"002"}).out, two);
    // Unreadable or too large for 8 bits: the default depth 7, here on a
    // small position.
    const std::string fen = "K1k5/8/P7/8/8/8/8/8 w - - 0 1";
    // An explicit depth of 7 gives the reference output for the fall-backs below; few pieces keep
    // a search that deep short.
    const ProcessResult seven = perft_mode({"7", fen});
    ASSERT_EQ(seven.exit_code, 0);
    // Starting at size - 2 skips the final line end, so the search finds the one just before the
    // total and the substring is "\n15453\n".
    EXPECT_EQ(seven.out.substr(seven.out.rfind('\n', seven.out.size() - 2)), "\n15453\n");
    // 256 is one past the largest 8-bit value. Spaces are not trimmed: " 3" and "3 " give the
    // output of depth 7, not of depth 3.
    for (const char* depth : {"256", "x", "-1", "", " 3", "3 "}) {
        const ProcessResult r = perft_mode({depth, fen});
        EXPECT_EQ(r.exit_code, 0) << '"' << depth << '"';
        EXPECT_EQ(r.out, seven.out) << '"' << depth << '"';
    }
}

TEST(PerftMode, MovesPrintTheDisplayThenCountTheReplies) {
    const ProcessResult r = perft_mode({"2", START, "e2e4"});
    std::string expected = display_after(START, {"e2e4"});
    expected +=
        "\n"
        "8 |♜|♞|♝|♛|♚|♝|♞|♜|\n"
        "7 |♟|♟|♟|♟|♟|♟|♟|♟|\n"
        "6 | | | | | | | | |\n"
        "5 | | | | | | | | |\n"
        "4 | | | | |♙| | | |\n"
        "3 | | | | | | | | |\n"
        "2 |♙|♙|♙|♙| |♙|♙|♙|\n"
        "1 |♖|♘|♗|♕|♔|♗|♘|♖|\n"
        "\n"
        "   a b c d e f g h\n"
        "\n";
    // Checks the expected text itself: display_after gets its FEN from the same library as the
    // engine, so this literal fixes it independently. No en passant square is shown after the
    // double step.
    EXPECT_NE(expected.find("\nFen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\n"), std::string::npos);
    expected +=
        "a7a5: 30\n"
        "a7a6: 30\n"
        "b7b5: 29\n"
        "b7b6: 30\n"
        "b8a6: 30\n"
        "b8c6: 30\n"
        "c7c5: 30\n"
        "c7c6: 30\n"
        "d7d5: 31\n"
        "d7d6: 30\n"
        "e7e5: 29\n"
        "e7e6: 30\n"
        "f7f5: 31\n"
        "f7f6: 30\n"
        "g7g5: 30\n"
        "g7g6: 30\n"
        "g8f6: 30\n"
        "g8h6: 30\n"
        "h7h5: 30\n"
        "h7h6: 30\n"
        "\n"
        "600\n";
    // The counts below are for Black's replies, as the depth starts after the given move. Two 29s
    // and two 31s balance around 30, so 20 lines add up to 600.
    expect_success(r, expected);
}

TEST(PerftMode, EveryMovePrintsItsOwnDisplay) {
    const ProcessResult r = perft_mode({"1", START, "e2e4", "e7e5", "g1f3"});
    ASSERT_EQ(r.exit_code, 0);
    const std::vector<std::string> lines = lines_of(r.out);
    std::vector<std::string> fens;
    for (const std::string& line : lines)
        if (line.rfind("Fen: ", 0) == 0) fens.push_back(line.substr(5));
    // The moves are played but not recorded: the move number stays 1 and
    // the move record stays empty.
    EXPECT_EQ(fens, (std::vector<std::string>{"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
                                              "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1",
                                              "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 0 1"}));
    int pgn_lines = 0;
    for (const std::string& line : lines)
        if (line.rfind("PGN:", 0) == 0) {
            ++pgn_lines;
            EXPECT_EQ(line, "PGN: ");
        }
    EXPECT_EQ(pgn_lines, 3);
    EXPECT_NE(r.out.find(display_after(START, {"e2e4", "e7e5", "g1f3"})), std::string::npos);
    // The total is the last line; at depth 1 it is the number of Black's legal replies to the
    // third move.
    EXPECT_EQ(lines.back(), "29");
}

TEST(PerftMode, SpecialMovesOnTheCommandLine) {
    const std::string castle = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    // Castling is written as the king's two-square step. The second move is read in the position
    // after the first, and the rook must have moved along in both FENs.
    ProcessResult r = perft_mode({"1", castle, "e1g1", "e8c8"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\nFen: r3k2r/8/8/8/8/8/8/R4RK1 b kq - 0 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nFen: 2kr3r/8/8/8/8/8/8/R4RK1 w - - 0 1\n"), std::string::npos);
    // The en passant square f6 makes the capture legal, and the pawn on f5 must vanish from the
    // result. The printed move number is 1 although this FEN says 3.
    const std::string ep = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3";
    r = perft_mode({"1", ep, "e5f6"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\nFen: rnbqkbnr/ppp1p1pp/5P2/3p4/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\n"), std::string::npos);
    // The fifth letter chooses the piece; a knight shows that it is not simply taken as a queen.
    r = perft_mode({"1", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\nFen: 1N2k3/8/8/8/8/8/8/4K3 b - - 0 1\n"), std::string::npos);
}

TEST(PerftMode, CheckmateAndStalemateCountNothing) {
    expect_success(perft_mode({"1", "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"}), "\n0\n");
    expect_success(perft_mode({"3", "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"}), "\n0\n");
    expect_success(perft_mode({"2", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}), "\n0\n");
    // Mate reached by a move given on the command line.
    const ProcessResult r = perft_mode({"1", START, "f2f3", "e7e5", "g2g4", "d8h4"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The display ends with an empty line and the count part starts with one, so only the zero
    // total may follow.
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "\n\n0\n");
}

TEST(PerftMode, DepthZeroIsRefused) {
    // Zero is a readable depth, so it is refused rather than replaced by the default of 7.
    expect_refusal(perft_mode({"0"}));
    expect_refusal(perft_mode({"0", START}));
    expect_refusal(perft_mode({"+0", START, "e2e4"}));
}

TEST(PerftMode, IllegalOrUnreadableMovesAreRefused) {
    // Covers a pawn going too far, moves of the other side, blocked castling and a blocked rook,
    // an empty origin square, text that is no move, and a promotion letter where nothing promotes.
    for (const char* move : {"e2e5", "e7e5", "e1g1", "a1a8", "e2", "zz99", "e4e5", "e2e4q", "e7e8"}) {
        SCOPED_TRACE(move);
        expect_refusal(perft_mode({"1", START, move}));
    }
    // A later bad move after good ones: the earlier displays may be printed,
    // but no counts.
    const ProcessResult r = perft_mode({"2", START, "e2e4", "e7e5", "e4e5"});
    expect_refusal(r);
    // Castling through check and en passant without a double step.
    expect_refusal(perft_mode({"1", "4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1", "e1g1"}));
    // The pawns stand side by side, but the FEN names no en passant square, so the capture is not
    // available.
    expect_refusal(perft_mode({"1", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", "e5d6"}));
}

TEST(PerftMode, ManyMovesNeverOverflowTheGame) {
    // Knights shuffling back and forth for far more plies than the game's
    // state stack holds: a clear refusal or a count, never a crash.
    std::vector<std::string> args = {"1", START};
    const char* cycle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    // Four moves bring all knights home, so 600 moves make 150 full rounds and end in the start
    // position.
    for (int i = 0; i < 600; ++i) args.push_back(cycle[i % 4]);
    const ProcessResult r = perft_mode(args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.timed_out);
    // Either result is accepted; the branches below check that a refusal has its error text and
    // that a count is right.
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code;
    if (r.exit_code == 1) {
        EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    }
    if (r.exit_code == 0) {
        // Back in the start position, depth 1 has to total 20.
        EXPECT_EQ(r.out.substr(r.out.size() - 4), "\n20\n");
    }
}

// ---------------------------------------------------------------------------
// Threads

TEST(PerftModeThreads, PublishedPositionsGiveTheSameOutputForEveryThreadCount) {
    for (const korvane::testing::PerftPosition& p : korvane::testing::read_perft_positions()) {
        SCOPED_TRACE(p.name + ": " + p.fen);
        // The deepest depth of at most 200,000 paths, at least 3 (where the
        // work is split over the threads) when the counts go that far.
        std::uint8_t depth = 1;
        while (depth < p.counts.size() && (depth < 3 || p.counts[depth] <= 200'000)) ++depth;
        // The loop above looks one depth ahead, since counts[depth - 1] belongs to depth: with
        // counts 20, 400, 8902, 197281, 4865609 it stops at 4. to_string promotes the 8-bit value
        // to int, so the argument is digits and not a character.
        const std::string depth_text = std::to_string(depth);
        const std::string expected = expected_output(p.fen, {}, depth);
        // Ties the rebuilt output to the listed count before it is used as the reference;
        // otherwise an error in the library could appear on both sides and go unnoticed.
        ASSERT_NE(expected.find("\n\n" + std::to_string(p.counts[depth - 1]) + "\n"), std::string::npos);
        // The empty optional at the end runs the engine with the variable unset.
        for (const std::optional<std::string>& threads :
             {std::optional<std::string>("1"), std::optional<std::string>("3"), std::optional<std::string>()}) {
            SCOPED_TRACE(threads.value_or("unset"));
            expect_success(perft_mode_with_threads(threads, {depth_text, p.fen}), expected);
        }
    }
}

TEST(PerftModeThreads, PositionsFromRandomPlayGiveTheSameOutputForEveryThreadCount) {
    // Lines of seeded random play are given to the mode as moves, so the
    // displays come first; the counts at depth 3 or 4 are split over the
    // threads.
    std::mt19937 rng(987654321);
    const std::string kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    int lines = 0;
    for (const std::string& fen : {START, kiwipete}) {
        for (int game = 0; game < 6; ++game) {
            korvane::Game g = korvane::Game::new_(fen).value();
            std::vector<std::string> moves;
            // Gives 4 to 43 plies. Taking the remainder of the generator's output keeps the lines
            // the same on every platform, which the standard distributions don't promise.
            const int plies = 4 + static_cast<int>(rng() % 40);
            for (int ply = 0; ply < plies; ++ply) {
                korvane::MoveList legal;
                g.get_moves(legal, true);
                // The line may end early in mate or stalemate; the test still uses it and then
                // expects a total of 0.
                if (legal.empty()) break;
                const korvane::Move m = legal[rng() % legal.size()];
                moves.push_back(m.uci_notation());
                g.push(m);
            }
            korvane::MoveList legal;
            g.get_moves(legal, true);
            // Limits the work: positions with more than 25 first moves are counted one ply less
            // deep.
            const std::uint8_t depth = legal.size() > 25 ? 3 : 4;
            SCOPED_TRACE(g.fen());
            std::vector<std::string> args = {std::to_string(depth), fen};
            args.insert(args.end(), moves.begin(), moves.end());
            const std::string expected = expected_output(fen, moves, depth);
            for (const char* threads : {"1", "2", "7"}) {
                SCOPED_TRACE(threads);
                expect_success(perft_mode_with_threads(threads, args), expected);
            }
            ++lines;
        }
    }
    // Two starts with six games each; shows that no line was skipped.
    EXPECT_EQ(lines, 12);
}

TEST(PerftModeThreads, MovesPrintTheDisplayWithAnyThreadCount) {
    const std::string expected = perft_mode_with_threads("1", {"3", START, "e2e4", "c7c5"}).out;
    // The one-thread output is checked against the rebuilt text first, so the comparisons below
    // cannot agree on a shared mistake.
    EXPECT_EQ(expected, expected_output(START, {"e2e4", "c7c5"}, 3));
    for (const char* threads : {"2", "16", "256"}) {
        SCOPED_TRACE(threads);
        expect_success(perft_mode_with_threads(threads, {"3", START, "e2e4", "c7c5"}), expected);
    }
}

TEST(PerftModeThreads, ReadableSettings) {
    const std::string expected = expected_output(START, {}, 3);
    // A plus sign and leading zeros are read as they are for the depth, and both ends of the
    // range, 1 and 256, are accepted.
    for (const char* threads : {"1", "+4", "004", "256"}) {
        SCOPED_TRACE(threads);
        expect_success(perft_mode_with_threads(threads, {"3"}), expected);
    }
}

TEST(PerftModeThreads, UnreadableSettingsAreRefusedBeforeAnyOutput) {
    // 0 and 257 lie just outside the range, and the empty string counts as a bad setting, unlike
    // an unset variable.
    for (const char* threads : {"", "0", "+0", "257", "1000", "-1", "-", "+", "x", "4x", " 4", "4 ", "two"}) {
        SCOPED_TRACE(std::string("\"") + threads + "\"");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"2"}, std::vector<std::string>{"1", START, "e2e4"},
              // Also before the refusal of a depth of 0 or of an illegal move.
              std::vector<std::string>{"0"}, std::vector<std::string>{"2", START, "e2e5"}}) {
            const ProcessResult r = perft_mode_with_threads(threads, args);
            EXPECT_EQ(r.exit_code, 1);
            // In the case with e2e4 this shows that the setting is read before the first display
            // is printed.
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, THREAD_ERROR);
        }
    }
}

TEST(PerftModeThreads, RefusalsAreTheSameWithThreads) {
    for (const char* threads : {"1", "5"}) {
        SCOPED_TRACE(threads);
        ProcessResult r = perft_mode_with_threads(threads, {"0", START});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: perft depth must be at least 1\n");
        // The second e2e4 is invalid because it is Black's turn and e2 is already empty.
        r = perft_mode_with_threads(threads, {"3", START, "e2e4", "e2e4"});
        EXPECT_EQ(r.exit_code, 1);
        // The display after the first e2e4, then nothing.
        std::ostringstream display;
        (void)play(START, {"e2e4"}, display);
        // The whole output is compared, so a count printed by a thread before the refusal would
        // fail here.
        EXPECT_EQ(r.out, display.str());
        EXPECT_EQ(r.err, "Error: Invalid move: e2e4\n");
    }
}
