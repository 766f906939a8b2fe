// Malformed input end to end: overlong lines, binary bytes, huge numbers,
// FENs the reader must refuse or must read without harm, games that grow too
// long, moves after a checkmate, a standard input that cannot be read or
// has nothing to read yet. Each case checks the engine's answer and
// then that it still works: "isready" is answered and a following search
// gives a legal move.
//
// Hostile surroundings end to end: a standard output that cannot be written
// (a full device, a pipe without a reader) and limits under which the
// system gives the engine no thread, in child processes of their own.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "chess/game.hpp"
#include "support/live_engine.hpp"
#include "support/move_texts.hpp"
#include "support/process.hpp"
#include "support/sanitized_build.hpp"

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

namespace {

// The exit status of a child whose limit the system does not apply (root is
// not bound by a process limit; a user-mode emulator such as qemu-user takes
// an address-space limit without applying it), and of one that could not
// run the engine at all.
constexpr int LIMIT_NOT_ENFORCED = 91;
constexpr int NOT_RUN = NOT_STARTED;

// Runs the engine with `args` on `input` in a child process whose standard
// output and standard error are pipes to the test. `prepare` runs in the
// child just before the engine starts: it may connect standard output
// elsewhere or set limits, and end the child with LIMIT_NOT_ENFORCED. The
// child starts with the default action for SIGPIPE (the test runner ignores
// it, and an ignored signal would stay ignored in the engine), and a hanging
// engine is killed after two minutes.
ProcessResult run_engine_child(const std::vector<std::string>& args, const std::string& input,
                               const ChildHook& prepare) {
    return run_process(engine_path(), args, input, std::chrono::minutes(2), true, [&prepare] {
        signal(SIGPIPE, SIG_DFL);
        prepare();
    });
}

std::string write_failure(const std::string& cause) {
    return "Error: Failed to write to stdout\n\nCaused by:\n    " + cause + "\n";
}

}  // namespace

TEST(Hardening, OutputThatCannotBeWrittenEndsTheRunWithStatusOne) {
    // Standard output on a full device (every write fails with ENOSPC) or on
    // a pipe whose reader has gone before the engine starts (EPIPE: the
    // engine ignores SIGPIPE). The first line written fails, whichever
    // thread writes it, and the run ends with the report and status 1.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
    };
    const Case cases[] = {
        {"perft", {"perft", "3"}, ""},
        {"perft after its moves", {"perft", "2", "", "e2e4"}, ""},
        {"bench", {"bench", "1", "1"}, ""},
        {"self-play", {"auto", "10"}, ""},
        {"the loop's answer", {}, "uci\nisready\n"},
        {"the loop's error line", {}, "go\nisready\n"},
        {"a search's progress line", {}, "position startpos\ngo depth 3\nwait\nisready\n"},
        {"the front-end mode's answer", {"gui"}, "uci\nisready\n"},
        {"the front-end mode's search", {"gui"}, "position startpos\ngo depth 3\nwait\nisready\n"},
    };
    struct Sink {
        const char* name;
        void (*connect)();
        const char* cause;
    };
    const Sink sinks[] = {
        {"/dev/full",
         [] {
             const int full = open("/dev/full", O_WRONLY);
             dup2(full, 1);
             close(full);
         },
         "No space left on device"},
        {"a pipe without a reader",
         [] {
             int p[2];
             if (pipe(p) != 0) _exit(NOT_RUN);
             dup2(p[1], 1);
             close(p[0]);
             close(p[1]);
         },
         "Broken pipe"},
    };
    for (const Sink& sink : sinks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sink.name) + ": " + c.name);
            const ProcessResult r = run_engine_child(c.args, c.input, sink.connect);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, write_failure(sink.cause));
        }
    }
}

TEST(Hardening, AFrontEndThatClosesItsEndOfThePipeEndsTheEngine) {
    // The reader takes the first answer, then closes its end and sends one
    // more command: its answer is the first line that fails.
    const ChildProcess child = start_process(engine_path(), {}, [] {
        signal(SIGPIPE, SIG_DFL);
        alarm(120);
    });
    ASSERT_GT(child.pid, 0);
    const auto send = [&](const std::string& text) {
        ASSERT_EQ(write(child.in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    send("isready\n");
    std::string first;
    for (char c = 0; first.size() < 8 && read(child.out, &c, 1) == 1;) first += c;
    EXPECT_EQ(first, "readyok\n");
    close(child.out);
    send("isready\n");
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = read(child.err, buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
    close(child.err);
    close(child.in);
    int status = 0;
    waitpid(child.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, write_failure("Broken pipe"));
}

namespace {

// Limits under which the engine runs but the system gives it no thread.
enum class NoThreads {
    // An address space of 64 MiB with a stack limit of 256 MiB, which the C
    // library takes as every new thread's stack size: the engine and its
    // smallest table fit, no thread's stack does.
    AddressSpace,
    // A limit of one process for its user (set as the unprivileged user
    // nobody where the test runs as root, which the limit does not bind).
    Processes,
};

void limit_threads(NoThreads kind) {
    if (kind == NoThreads::AddressSpace) {
        const rlimit stack{256 << 20, 256 << 20};
        const rlimit space{64 << 20, 64 << 20};
        if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(NOT_RUN);
        // A mapping beyond the limit must now be refused.
        void* const beyond = mmap(nullptr, 128 << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (beyond != MAP_FAILED) _exit(LIMIT_NOT_ENFORCED);
        return;
    }
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(LIMIT_NOT_ENFORCED);
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(NOT_RUN);
    // A new process must now be refused.
    const pid_t other = fork();
    if (other == 0) _exit(0);
    if (other > 0) {
        waitpid(other, nullptr, 0);
        _exit(LIMIT_NOT_ENFORCED);
    }
}

}  // namespace

TEST(Hardening, AThreadTheSystemRefusesIsReported) {
    if (SANITIZED_BUILD) GTEST_SKIP() << "the sanitizers' own reservations need the address space";
    const std::string refused = "Resource temporarily unavailable";
    const std::string no_search = "could not start the search thread: " + refused;
    const std::string no_timer = "could not start the timer thread: " + refused;
    // The default mode answers a "go" it cannot start with its error line
    // only and keeps the game; the front-end mode reports it as an info
    // string and answers "bestmove" at once, and the game is consumed.
    const std::string default_input =
        "position startpos\ngo depth 2\ngo movetime 100\nshow\ngo infinite\nstop\nisready\n";
    const std::vector<std::string> default_out = {"error: " + no_search, "info time 95",
                                                  "error: " + no_timer,  "Fen: " + std::string(START_FEN),
                                                  "error: " + no_search, "readyok"};
    const std::string gui_input =
        "position startpos\ngo depth 2\nposition startpos\ngo movetime 100\nposition startpos\ngo infinite\n"
        "isready\nstop\nshow\nisready\n";
    Game start;
    const std::vector<std::string> start_moves = move_texts(start);
    // An address-space limit that is not applied means a user-mode emulator
    // (qemu-user), which itself needs threads of its own to run the engine:
    // the process limit is not tried there either.
    bool emulated = false;
    for (const NoThreads kind : {NoThreads::AddressSpace, NoThreads::Processes}) {
        SCOPED_TRACE(kind == NoThreads::AddressSpace ? "address space" : "processes");
        if (emulated) continue;
        const ProcessResult plain = run_engine_child({}, default_input, [kind] { limit_threads(kind); });
        if (plain.exit_code == LIMIT_NOT_ENFORCED) {
            std::printf("(skipped: the limit is not applied here)\n");
            emulated = kind == NoThreads::AddressSpace;
            continue;
        }
        if (plain.exit_code == NOT_RUN) {
            std::printf("(skipped: the engine cannot be run under the limit here)\n");
            continue;
        }
        EXPECT_EQ(plain.exit_code, 0) << plain.err;
        EXPECT_EQ(plain.err, "");
        std::vector<std::string> lines;
        for (const std::string& line : lines_of(plain.out))
            if (line.rfind("error: ", 0) == 0 || line.rfind("info ", 0) == 0 || line.rfind("Fen: ", 0) == 0 ||
                line.rfind("bestmove", 0) == 0 || line == "readyok")
                lines.push_back(line);
        EXPECT_EQ(lines, default_out) << plain.out;

        const ProcessResult gui = run_engine_child({"gui"}, gui_input, [kind] { limit_threads(kind); });
        EXPECT_EQ(gui.exit_code, 0) << gui.err;
        EXPECT_EQ(gui.err, "");
        const std::vector<std::string> gui_lines = lines_of(gui.out);
        ASSERT_EQ(gui_lines.size(), 9u) << gui.out;
        const std::string errors[] = {no_search, no_timer, no_search};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(gui_lines[2 * i], "info string error: " + errors[i]);
            ASSERT_EQ(gui_lines[2 * i + 1].rfind("bestmove ", 0), 0u) << gui_lines[2 * i + 1];
            const std::string move = gui_lines[2 * i + 1].substr(9);
            EXPECT_NE(std::find(start_moves.begin(), start_moves.end(), move), start_moves.end()) << move;
        }
        EXPECT_EQ(gui_lines[6], "readyok");
        EXPECT_EQ(gui_lines[7], "info string error: No game to show, please set a position first");
        EXPECT_EQ(gui_lines[8], "readyok");

        // Self-play searches no move without its time limit: the start
        // position is printed, then the run ends with the report.
        const ProcessResult selfplay = run_engine_child({"auto", "10"}, "", [kind] { limit_threads(kind); });
        EXPECT_EQ(selfplay.exit_code, 1);
        EXPECT_EQ(selfplay.err, "Error: " + no_timer + "\n");
        EXPECT_EQ(selfplay.out.rfind(Game().get_pgn() + "\n" + Game().display() + "\n", 0), 0u) << selfplay.out;
    }
}
