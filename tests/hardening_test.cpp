// Malformed input end to end: overlong lines, binary bytes, huge numbers,
// FENs the reader must refuse or must read without harm, games that grow too
// long, moves after a checkmate, a standard input that cannot be read or
// has nothing to read yet. Each case checks the engine's answer and
// then that it still works: "isready" is answered and a following search
// gives a legal move.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "chess/game.hpp"
#include "support/live_engine.hpp"
#include "support/move_texts.hpp"
#include "support/process.hpp"

using namespace korvane;
using namespace korvane::testing;
using namespace std::string_literals;

namespace {

// Appended to every case: the engine must still answer and search.
const std::string STILL_WORKS = "isready\nposition startpos moves e2e4\ngo depth 2\nwait\nisready\n";

std::vector<std::string> legal_after_e2e4() {
    Game game;
    const std::optional<Move> e2e4 = Move::from_uci_notation("e2e4", game);
    game.push_history(*e2e4);
    return korvane::testing::move_texts(game);
}

struct Case {
    std::string name;
    std::string input;
    // Lines that must appear in the output, in this order (others may lie
    // between them).
    std::vector<std::string> expected;
};

// Runs the case and checks a clean end, the expected lines in order, and
// that the output ends with a legal reply to e2e4 and "readyok".
void run_case(const Case& c) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = run_process(engine_path(), {}, c.input + STILL_WORKS);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    auto at = lines.begin();
    for (const std::string& want : c.expected) {
        at = std::find(at, lines.end(), want);
        ASSERT_NE(at, lines.end()) << "missing line: " << want << "\noutput:\n" << r.out.substr(0, 4000);
        ++at;
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "readyok");
    const std::string& best = lines[lines.size() - 2];
    ASSERT_EQ(best.rfind("bestmove ", 0), 0u) << r.out.substr(0, 4000);
    const std::vector<std::string> legal = legal_after_e2e4();
    EXPECT_NE(std::find(legal.begin(), legal.end(), best.substr(9)), legal.end()) << best;
}

std::string fen_error(const std::string& cause) { return "error: Invalid FEN string\n\nCaused by:\n    " + cause; }

std::vector<std::string> split(const std::string& text) { return lines_of(text + "\n"); }

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(Hardening, OverlongLines) {
    const std::string mb(1 << 20, 'x');
    std::string moves;
    while (moves.size() < (1u << 20)) moves += " e2e4";
    std::string rows;
    while (rows.size() < (1u << 20)) rows += "8/";
    std::string digits(1 << 20, '9');
    const std::vector<Case> cases = {
        {"a 1 MB word", mb + "\n", {}},
        {"a 1 MB line of words", std::string(1 << 19, ' ') + "hello " + mb.substr(0, 1 << 19) + "\n", {}},
        {"a 1 MB command line after isready", "isready " + mb + "\n", {"readyok"}},
        // The second e2e4 finds no piece on e2: it does not read, the game is emptied.
        {"a 1 MB move list",
         "position startpos moves" + moves + "\nshow\n",
         {"error: Invalid move: e2e4", "error: No game to show, please set a position first"}},
        {"a 1 MB FEN", "position fen " + rows + "\n", split(fen_error("Too many rows"))},
        {"a 1 MB number in go", "position startpos\ngo depth 1 movetime " + digits + "\nwait\n", {}},
        {"a 1 MB FEN word", "position fen " + mb + " w - - 0 1\n", split(fen_error("Invalid piece"))},
    };
    for (const Case& c : cases) run_case(c);
}

TEST(Hardening, BinaryBytesThatAreValidUtf8AreIgnored) {
    std::string controls;
    for (int c = 1; c < 32; ++c)
        if (c != '\n') controls += static_cast<char>(c);
    controls += '\x7f';
    const std::vector<Case> cases = {
        {"control characters", controls + "\n" + controls + " " + controls + "\n", {}},
        {"NUL bytes", "\0\0\0\n\0 \0isready\0\n"s, {}},
        // A NUL is not white space: "\0isready" is no command word, the
        // following "isready" is.
        {"NUL before a command word", "\0 isready\n"s, {"readyok"}},
        {"carriage returns", "isready\r\nposition startpos\r\nshow\r\n", {"readyok", "Fen: " + std::string(START_FEN)}},
        {"vertical tab is not white space", "\visready\n", {}},
        {"multi-byte text",
         "h\xc3\xa9llo \xe2\x99\x94 \xf0\x9f\x98\x80\nposition startpos moves \xe2\x99\x94\n",
         {"error: Invalid move: \xe2\x99\x94"}},
    };
    for (const Case& c : cases) run_case(c);
}

TEST(Hardening, BytesThatAreNotUtf8EndTheLoop) {
    for (const std::string bad : {"\xff", "isready \xc0\xaf", "\xed\xa0\x80", "position startpos moves e2e4\xfe"}) {
        const ProcessResult r = run_process(engine_path(), {}, "isready\n" + bad + "\nisready\n");
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "readyok\n");
        EXPECT_EQ(r.err.rfind("Error: Failed to read line from stdin\n\nCaused by:\n    ", 0), 0u) << r.err;
    }
}

TEST(Hardening, AStandardInputThatCannotBeReadEndsTheLoopWithTheSystemsError) {
    // A directory (the read fails with EISDIR) and a closed standard input
    // (EBADF): the error report with the system's text and status 1.
    struct Case {
        std::string redirect;
        std::string cause;
    };
    const Case cases[] = {{"< /", "Is a directory"}, {"<&-", "Bad file descriptor"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        const ProcessResult r = run_process("/bin/sh", {"-c", "exec \"$0\" " + c.redirect, engine_path()}, "");
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: Failed to read line from stdin\n\nCaused by:\n    " + c.cause + "\n");
    }
}

TEST(Hardening, ANonBlockingStandardInputIsWaitedFor) {
    // The engine's standard input is an empty pipe opened non-blocking, so
    // its reads find no byte (EAGAIN) until the test writes. The pauses only
    // give the engine time to meet the empty pipe; nothing here depends on
    // how long anything takes.
    LiveEngine engine(LiveEngine::Input::NonBlocking);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    engine.send("isready");
    EXPECT_EQ(engine.read_line(std::chrono::seconds(60)), "readyok");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine.send("uci");
    engine.send("quit");
    EXPECT_EQ(engine.read_until("uciok"),
              (std::vector<std::string>{"id name Korvane 0.1.0 AB", "id author Pelmorin", "uciok"}));
    // The engine has quit or is quitting; one still running after a minute
    // hangs and is killed.
    EXPECT_EQ(engine.finish(), 0);
    EXPECT_EQ(engine.read_line(std::chrono::seconds(5)), std::nullopt);  // nothing after uciok
}

TEST(Hardening, HugeNumbersInGo) {
    const std::string max = "18446744073709551615";   // 2^64 - 1
    const std::string over = "18446744073709551616";  // 2^64
    const std::string far = "99999999999999999999999999999999999999";
    const std::vector<Case> cases = {
        {"depth beyond 8 bits has no limit", "position startpos\ngo depth 256\nisready\nstop\n", {"readyok"}},
        {"depth 2^64", "position startpos\ngo depth " + over + "\nstop\n", {}},
        {"negative clocks and move times have run out",
         "position startpos\ngo depth 1 movetime -5 wtime -1 btime -1\nwait\n",
         {"info time 0"}},
        {"a negative depth or increment is no number",
         "position startpos\ngo depth -1 winc -5 binc -5 movetime 100\nwait\n",
         {"info time 95"}},
        {"movetime beyond 64 bits is absent", "position startpos\ngo depth 1 movetime " + over + "\nwait\n", {}},
        {"largest movetime", "position startpos\ngo movetime " + max + "\nstop\n", {}},
        {"largest clocks and increments",
         "position startpos\ngo wtime " + max + " btime " + max + " winc " + max + " binc " + max + "\nstop\n",
         {}},
        {"clocks beyond 64 bits are absent",
         "position startpos\ngo depth 1 wtime " + far + " btime " + far + " winc 0 binc 0\nwait\n",
         {}},
        {"zero clocks", "position startpos\ngo wtime 0 btime 0 winc 0 binc 0\nwait\n", {"info time 0"}},
    };
    for (const Case& c : cases) run_case(c);
}

TEST(Hardening, FensThatMustBeRefused) {
    const std::string no_show = "error: No game to show, please set a position first";
    const std::vector<Case> cases = {
        {"a board full of queens", "position fen QQQQKQQQ/QQQQQQQQ/8/8/8/8/qqqqqqqq/qqqqkqqq w - - 0 1\nshow\n",
         concat(split(fen_error("Too many White pieces")), {no_show})},
        {"nine pawns", "position fen 4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1\nshow\n",
         concat(split(fen_error("Too many White pieces")), {no_show})},
        {"no kings", "position fen 8/8/8/8/8/8/8/8 w - - 0 1\n", split(fen_error("White king not found"))},
        {"no black king", "position fen 8/8/8/8/8/8/8/4K3 w - - 0 1\n", split(fen_error("Black king not found"))},
        {"castling letters", "position fen 4k3/8/8/8/8/8/8/4K3 w KQkx - 0 1\n",
         split(fen_error("Invalid castling right"))},
        {"en-passant file", "position fen 4k3/8/8/8/8/8/8/4K3 w - i3 0 1\n",
         split(fen_error("Invalid en passant square"))},
        {"a refused FEN empties the game", "position startpos\nposition fen 8/8/8/8/8/8/8/8 w - - 0 1\ngo depth 1\n",
         concat(split(fen_error("White king not found")), {"error: No game to play, please set a position first"})},
    };
    for (const Case& c : cases) run_case(c);
}

TEST(Hardening, BogusCastlingAndEnPassantAreHarmless) {
    const std::vector<Case> cases = {
        // Rights without rooks, or with the king away from home: no castling
        // move exists, and searching the position stays sound.
        {"rights without rooks",
         "position fen 4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1 moves e1g1\nshow\ngo depth 3\nwait\n",
         {"error: Invalid move: e1g1", "Fen: 4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1"}},
        {"rights with the king away",
         "position fen 4k3/8/8/8/8/8/8/R5KR w KQ - 0 1 moves e1g1\nshow\n",
         {"error: Invalid move: e1g1", "error: No game to show, please set a position first"}},
        {"rights with the rook away",
         "position fen r3k3/8/8/8/8/8/8/4K1R1 w KQkq - 0 1 moves e1g1\ngo depth 3\nwait\n",
         {"error: Invalid move: e1g1"}},
        // The column is kept as written; no capture exists without the pawn
        // that could just have advanced.
        {"en-passant column without a pawn",
         "position fen 4k3/8/8/8/8/8/8/4K3 w - e3 0 1\nshow\n",
         {"Fen: 4k3/8/8/8/8/8/8/4K3 w - e6 0 1"}},
        {"en-passant column beside no pawn",
         "position fen 4k3/8/8/2p1P3/8/8/8/4K3 w - d6 0 1 moves e5d6\nshow\n",
         {"error: Invalid move: e5d6", "Fen: 4k3/8/8/2p1P3/8/8/8/4K3 w - d6 0 1"}},
        {"en-passant column with an occupied target",
         "position fen 4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1 moves e5d6\ngo depth 3\nwait\n",
         {}},
    };
    for (const Case& c : cases) run_case(c);
}

TEST(Hardening, GamesThatGrowTooLong) {
    if (korvane::MAX_STATES != 512)
        GTEST_SKIP() << "a build with a larger record (KORVANE_MAX_STATES) allows more moves";
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::string moves;
    for (int i = 0; i < 400; ++i) moves += std::string(" ") + cycle[i % 4];
    const std::vector<Case> cases = {
        {"400 moves",
         "position startpos moves" + moves + "\nshow\ngo depth 1\n",
         {"error: Game became too long, please try again", "error: No game to show, please set a position first",
          "error: No game to play, please set a position first"}},
        {"400 moves twice",
         "position startpos moves" + moves + "\nposition startpos moves" + moves + "\n",
         {"error: Game became too long, please try again", "error: Game became too long, please try again"}},
    };
    for (const Case& c : cases) run_case(c);
}

TEST(Hardening, MovesAfterCheckmate) {
    const std::string mate = "position startpos moves f2f3 e7e5 g2g4 d8h4";
    const std::vector<Case> cases = {
        {"a move after the mate",
         mate + " a2a3\nshow\n",
         {"error: Invalid move: a2a3", "Fen: rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 0 3"}},
        {"capturing the mating queen", mate + " g1h3 h4e1\n", {"error: Invalid move: g1h3"}},
        {"searching the mated side", mate + "\ngo depth 3\nwait\n", {"bestmove none"}},
        // "go infinite" holds its "bestmove none" until "stop"; "wait"
        // refuses it as a search without limits.
        {"searching the mated side without limits",
         mate + "\ngo infinite\nwait\nstop\n",
         {"error: the search has no time or depth limit, enter 'stop' to stop it", "bestmove none"}},
        {"a king capture text after the mate", mate + " h4e1\nshow\n", {"error: Invalid move: h4e1"}},
    };
    for (const Case& c : cases) run_case(c);
}
