// End-to-end tests of the UCI command loop without searches: the
// handshake, the command-word rules, "position", "show"/"d", "ucinewgame",
// every error text, and the read failure.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chess/game.hpp"
#include "support/process.hpp"

using korvane::Game;
using namespace korvane::testing;

namespace {

ProcessResult talk(const std::string& input) {
    ProcessResult r = run_process(engine_path(), {}, input);
    EXPECT_FALSE(r.timed_out);
    return r;
}

// Runs the input and expects a clean end with exactly `out` on stdout.
void expect_output(const std::string& input, const std::string& out) {
    const ProcessResult r = talk(input);
    EXPECT_EQ(r.out, out) << "input:\n" << input;
    EXPECT_EQ(r.err, "") << "input:\n" << input;
    EXPECT_EQ(r.exit_code, 0) << "input:\n" << input;
}

std::string display_of(const Game& game) { return game.display() + "\n"; }

std::string start_display() { return display_of(Game()); }

Game start_with(const std::vector<std::string>& moves) {
    Game game;
    for (const std::string& text : moves) {
        const std::optional<korvane::Move> m = korvane::Move::from_uci_notation(text, game);
        EXPECT_TRUE(m.has_value()) << text;
        if (m) game.push_history(*m);
    }
    return game;
}

}  // namespace

TEST(UciLoop, NothingIsPrintedUntilACommandArrives) { expect_output("", ""); }

TEST(UciLoop, Handshake) {
    expect_output("uci\nisready\n", "id name Korvane 0.1.0 AB\nid author Pelmorin\nuciok\nreadyok\n");
    // Without a final line end, with CR LF line ends.
    expect_output("uci\r\nisready", "id name Korvane 0.1.0 AB\nid author Pelmorin\nuciok\nreadyok\n");
}

TEST(UciLoop, CommandWordRules) {
    struct Case {
        const char* input;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"joho isready\n", "readyok\n"},
        {"isready uci\n", "readyok\n"},
        {"\n\n   \n\t\r\n", ""},
        {"setoption name Hash value 64\n", ""},
        {"debug on\nregister later\nponderhit\n", ""},
        {"UCI\nIsReady\nISREADY\n", ""},
        {"  \t isready  \n", "readyok\n"},
        {"\fisready\f\n", "readyok\n"},
        {"isready\visready\n", ""},  // a vertical tab is not a separator
        {"xisready isreadyx\n", ""},
        {"uciok readyok d8 isready\n", "readyok\n"},
        {"quit\nisready\n", ""},
        {"isready quit\nisready\n", "readyok\nreadyok\n"},
        {"stop\nwait\nisready\n", "readyok\n"},  // nothing to stop or wait for
        {"wait\nstop\nstop\nwait\n", ""},
    };
    for (const Case& c : cases) expect_output(c.input, c.out);
    // A NUL byte is valid UTF-8 and just part of a term.
    expect_output(std::string("\0 isready\nis\0ready\n", 20), "readyok\n");
}

TEST(UciLoop, OverlongLineIsDroppedWithAnError) {
    // Lines up to 8 MiB are read as usual; a longer one is read to its end
    // and dropped, so input without line ends cannot grow memory for ever.
    const std::string huge = "isready " + std::string(9 << 20, 'x');
    expect_output("uci\n" + huge + "\nisready\n",
                  "id name Korvane 0.1.0 AB\nid author Pelmorin\nuciok\nerror: line too long, ignored\nreadyok\n");
    expect_output(huge, "error: line too long, ignored\n");
}

TEST(UciLoop, ReadFailureOnInvalidUtf8) {
    const std::string report =
        "Error: Failed to read line from stdin\n\nCaused by:\n    stream did not contain valid UTF-8\n";
    for (const std::string bad : {"\xff", "isready \xc0\xaf", "go \xed\xa0\x80", "\xe2\x99"}) {
        const ProcessResult r = talk("isready\n" + bad + "\nisready\n");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "readyok\n");
        EXPECT_EQ(r.err, report);
    }
    // Well-formed multi-byte text is fine.
    expect_output("\xe2\x99\x9a isready \xc3\xa9\n", "readyok\n");
}

TEST(UciPositionCommand, StartposAndMoves) {
    expect_output("position startpos\nshow\n", start_display());
    expect_output("position startpos\nd\n", start_display());
    expect_output("position startpos moves\nd\n", start_display());
    // Without "moves" the rest is ignored.
    expect_output("position startpos e2e4\nshow\n", start_display());
    expect_output("position startpos e2e4 moves e2e4\nshow\n", start_display());

    const std::string three = display_of(start_with({"e2e4", "e7e5", "e1e2"}));
    expect_output("position startpos moves e2e4 e7e5 e1e2\nshow\n", three);
    EXPECT_NE(three.find("\nFen: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPPKPPP/RNBQ1BNR b kq - "), std::string::npos);
    EXPECT_NE(three.find("\nPGN: 1. ee4 ee5 2. Kee2 \n"), std::string::npos);
    // A later "position" replaces the game.
    expect_output("position startpos moves e2e4\nposition startpos moves d2d4\nd\n", display_of(start_with({"d2d4"})));
}

TEST(UciPositionCommand, ShowsTheStartPosition) {
    const ProcessResult r = talk("position startpos\nshow\n");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].substr(0, 6), "Hash: ");
    EXPECT_EQ(lines[2], "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(lines[3], "PGN: ");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "8 |♜|♞|♝|♛|♚|♝|♞|♜|");
    EXPECT_EQ(lines[6], "7 |♟|♟|♟|♟|♟|♟|♟|♟|");
    EXPECT_EQ(lines[7], "6 | | | | | | | | |");
    EXPECT_EQ(lines[11], "2 |♙|♙|♙|♙|♙|♙|♙|♙|");
    EXPECT_EQ(lines[12], "1 |♖|♘|♗|♕|♔|♗|♘|♖|");
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines[14], "   a b c d e f g h");
    EXPECT_EQ(lines[15], "");  // "show"'s own line break after the display
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
}

TEST(UciPositionCommand, Fen) {
    const std::string fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    const Game game = Game::new_(fen).value();
    expect_output("position fen " + fen + "\nshow\n", display_of(game));
    // Terms are joined by single spaces, whatever separated them.
    expect_output("position fen r3k2r/8/8/8/8/8/8/R3K2R \t w   KQkq - 0 1\nshow\n", display_of(game));
    // Moves after the FEN.
    Game moved = game;
    moved.push_history(korvane::Move::from_uci_notation("e1g1", moved).value());
    expect_output("position fen " + fen + " moves e1g1\nd\n", display_of(moved));
    EXPECT_NE(display_of(moved).find("\nFen: r3k2r/8/8/8/8/8/8/R4RK1 b kq - "), std::string::npos);
    // The FEN reader accepts four fields.
    expect_output("position fen 7k/8/8/8/8/8/8/K7 b - -\nd\n",
                  display_of(Game::new_("7k/8/8/8/8/8/8/K7 b - -").value()));
}

TEST(UciPositionCommand, Errors) {
    const std::string no_game = "error: No game to show, please set a position first\n";
    const std::string invalid = "error: Invalid position command\n";
    struct Case {
        std::string input;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"show\n", no_game},
        {"d\n", no_game},
        {"position\n", invalid},
        {"position\nshow\n", invalid + no_game},
        {"position startposition\n", invalid},
        {"position FEN 7k/8/8/8/8/8/8/K7 w - -\n", invalid},
        {"position moves e2e4\n", invalid},
        // A game set earlier stays after an invalid command.
        {"position startpos\nposition\nposition bogus\nshow\n", invalid + invalid + start_display()},
        // Converts but is not legal: the moves before it are kept.
        {"position startpos moves e2e5\nshow\n", "error: Invalid move: e2e5\n" + start_display()},
        {"position startpos moves e2e4 e7e5 e1e3 g1f3\nshow\n",
         "error: Invalid move: e1e3\n" + display_of(start_with({"e2e4", "e7e5"}))},
        // Does not convert: the game is emptied.
        {"position startpos moves e3e4\nshow\n", "error: Invalid move: e3e4\n" + no_game},
        {"position startpos moves e2e4 zz\nd\n", "error: Invalid move: zz\n" + no_game},
        // Unreadable FEN texts: the reader's message as the cause; the game is emptied.
        {"position startpos\nposition fen\nshow\n",
         "error: Invalid FEN string\n\nCaused by:\n    Missing board\n" + no_game},
        {"position fen moves e2e4\n", "error: Invalid FEN string\n\nCaused by:\n    Missing board\n"},
        {"position fen 8/8/8 w - - 0 1\n", "error: Invalid FEN string\n\nCaused by:\n    Invalid board size\n"},
        {"position fen rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n",
         "error: Invalid FEN string\n\nCaused by:\n    Too many columns\n"},
        {"position fen 7k/8/8/8/8/8/8/K7 x - -\n", "error: Invalid FEN string\n\nCaused by:\n    Invalid player\n"},
        {"position fen 7k/8/8/8/8/8/8/K7 w KQkx -\n",
         "error: Invalid FEN string\n\nCaused by:\n    Invalid castling right\n"},
        {"position fen 7k/8/8/8/8/8/8/K7 w -\n", "error: Invalid FEN string\n\nCaused by:\n    Missing en passant\n"},
        {"position fen 8/8/8/8/8/8/8/K7 w - -\n",
         "error: Invalid FEN string\n\nCaused by:\n    Black king not found\n"},
    };
    for (const Case& c : cases) expect_output(c.input, c.out);
}

TEST(UciPositionCommand, AtMost398Moves) {
    if (korvane::MAX_STATES != 512)
        GTEST_SKIP() << "a build with a larger record (KORVANE_MAX_STATES) allows more moves";
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::vector<std::string> moves;
    std::string text;
    for (int i = 0; i < 398; ++i) {
        moves.emplace_back(cycle[i % 4]);
        text += std::string(" ") + cycle[i % 4];
    }
    expect_output("position startpos moves" + text + "\nshow\n", display_of(start_with(moves)));
    expect_output("position startpos moves" + text + " " + cycle[398 % 4] + "\nshow\n",
                  "error: Game became too long, please try again\n"
                  "error: No game to show, please set a position first\n");
}

TEST(UciNewGame, EmptiesTheGame) {
    expect_output("position startpos\nucinewgame\nshow\n", "error: No game to show, please set a position first\n");
    expect_output("ucinewgame\nucinewgame\nposition startpos\nd\n", start_display());
    expect_output("position startpos\nucinewgame\ngo depth 1\n",
                  "error: No game to play, please set a position first\n");
}

TEST(UciGoCommand, NeedsAGame) {
    expect_output("go\ngo depth 1\ngo infinite\nisready\n",
                  "error: No game to play, please set a position first\n"
                  "error: No game to play, please set a position first\n"
                  "error: No game to play, please set a position first\n"
                  "readyok\n");
    // A failed "position" leaves no game to play either.
    expect_output("position fen\ngo\n",
                  "error: Invalid FEN string\n\nCaused by:\n    Missing board\n"
                  "error: No game to play, please set a position first\n");
}
