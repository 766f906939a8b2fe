#!/usr/bin/env python3
"""UCI stress test: many sessions of random but well-formed command sequences
against the korvane binary.

Every session starts the engine, sends a random mix of "position" (start
position or a FEN, with random legal move lists and now and then a bad move),
"go" (small depth, movetime, clock, infinite), "stop", "wait", "isready",
"ucinewgame", "show"/"d", "uci" and garbage lines, and ends with "quit", the
end of its input (sometimes while a search runs) or a line that is not valid
UTF-8. Each command is followed by "isready", and the answer up to its
"readyok" is checked against what that command must print.

Checked:
  - every line has one of the engine's line shapes (so no two lines ran into
    each other and no line was cut);
  - every "isready" gets "readyok" within the time limit (no hang);
  - every accepted "go" gets exactly one "bestmove", which is legal in the
    searched position ("none" only when it has no legal move), and the
    progress lines of a search come in groups of depth, score, nodes, pv;
  - a "go infinite" prints its "bestmove" only after "stop" or "ucinewgame",
    even on a position where the deepening returns on its own; until then
    "position", "go" and "show" are refused and "wait" gets its error line;
  - "stop", "wait" and "ucinewgame" return only after the running search has
    printed its "bestmove";
  - refusals, error texts and "show" output match the state of the game;
  - the process exits with status 0 and nothing on standard error (status 1
    and the read-error report after a line that is not valid UTF-8).

Legal moves and FEN texts come from the engine's own perft mode
("korvane perft 1 FEN moves..."), run as a separate process.

Usage: uci_stress.py --engine build/release/korvane [--sessions N]
       [--seconds S] [--seed X] [--oracle OTHER_BINARY]
Stops after N sessions or S seconds, whichever comes first. Exit status 0
when every check held, 1 otherwise (the failing session's seed and command
log are printed).
"""

import argparse
import os
import random
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from uci_engine import EngineProcess  # noqa: E402  (found through the path above)

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"

# Positions to start from: the usual test positions, castling, en passant,
# promotions, checks, mates and stalemates.
FENS = [
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",
    "4k3/P7/8/8/8/8/7p/4K3 w - - 0 1",
    "1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1",
    "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1",  # checkmate
    "k7/8/1Q6/1K6/8/8/8/8 b - - 0 1",  # stalemate
    "k7/8/1K6/8/8/8/8/7Q w - - 0 1",  # mate in one
    "7k/8/8/8/8/8/8/R3K2R w KQ - 0 1",
    "4k3/8/8/8/8/8/8/4K2R b K - 0 1",
    "8/8/8/8/8/8/6k1/4K2R w K - 0 1",  # one legal move or few
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
]

COMMAND_WORDS = {"uci", "isready", "ucinewgame", "position", "go", "show", "d", "stop", "wait", "quit"}

REFUSAL = "error: search is still running, enter 'stop' to stop it"
NO_GAME_PLAY = "error: No game to play, please set a position first"
NO_GAME_SHOW = "error: No game to show, please set a position first"
WAIT_UNBOUNDED = "error: the search has no time or depth limit, enter 'stop' to stop it"

MOVE = r"[a-h][1-8][a-h][1-8][qrbn]?"
SEARCH_LINE = re.compile(r"^(info depth \d+|info score cp -?\d+|info nodes \d+|info pv (%s )*|bestmove (%s|none))$"
                         % (MOVE, MOVE))
INFO_TIME = re.compile(r"^info time (\d+)$")
BOARD_LINE = re.compile(r"^[1-8] (\|[ ♔♕♖♗♘♙♚♛♜♝♞♟])+\|$")
DISPLAY_LINE = re.compile(r"^(|Hash: [0-9A-F]+|Fen: \S+ [wb] \S+ \S+ \d+ \d+|PGN: .*|   a b c d e f g h)$")
PERFT_LINE = re.compile(r"^(%s): (\d+)$" % MOVE)

STEP_TIMEOUT = 60.0  # seconds for one command and its readyok


class Failure(Exception):
    pass


class Oracle:
    """Legal moves and FEN of a position, from the perft mode; cached."""

    def __init__(self, binary):
        self.binary = binary
        self.cache = {}
        self.walks = []  # (fen, moves) of the random games walked so far

    def query(self, fen, moves):
        key = (fen, tuple(moves))
        if key not in self.cache:
            out = subprocess.run([self.binary, "perft", "1", fen] + list(moves), capture_output=True,
                                 timeout=120).stdout.decode()
            legal = [m.group(1) for m in map(PERFT_LINE.match, out.splitlines()) if m]
            fens = [line[5:] for line in out.splitlines() if line.startswith("Fen: ")]
            self.cache[key] = (legal, fens[-1] if fens else fen)
        return self.cache[key]

    def legal(self, fen, moves):
        return self.query(fen, moves)[0]

    def fen(self, fen, moves):
        return self.query(fen, moves)[1]


def board_of(fen):
    """Square name -> piece letter for the FEN placement."""
    board = {}
    rows = fen.split()[0].split("/")
    for r, row in enumerate(rows):
        col = 0
        for ch in row:
            if ch.isdigit():
                col += int(ch)
            else:
                board["abcdefgh"[col] + str(8 - r)] = ch
                col += 1
    return board


class Session:
    def __init__(self, engine, oracle, rng, log):
        self.rng = rng
        self.oracle = oracle
        self.log = log
        self.engine = EngineProcess([engine])
        # Model of the engine's state.
        self.game = None  # (fen, moves) of the current game, or None
        self.pending = []  # searched positions whose bestmove is still due, oldest first
        self.search_lines = []  # progress lines of the oldest pending search
        self.bounded = True  # whether the newest pending search ends by itself
        self.held = False  # a "go infinite" is pending: no bestmove before "stop"
        self.gos = 0
        self.bestmoves = 0

    # ---- input and output -------------------------------------------------

    def send(self, text):
        self.log.append(">> " + text.decode("utf-8", "replace") if isinstance(text, bytes) else ">> " + text)
        self.engine.send(text)

    def next_line(self, deadline):
        try:
            raw, _ = self.engine.next_raw(max(0.0, deadline - time.monotonic()))
        except TimeoutError:
            raise Failure("no answer within %.0f s (hang)" % STEP_TIMEOUT)
        except EOFError:
            raise Failure("engine output ended unexpectedly (exit status %s)" % self.engine.poll())
        try:
            line = raw.decode("utf-8")
        except UnicodeDecodeError:
            raise Failure("output line is not valid UTF-8: %r" % raw)
        if not line.endswith("\n"):
            raise Failure("output line without line end: %r" % line)
        line = line[:-1]
        self.log.append("<< " + line)
        return line

    # ---- search lines -----------------------------------------------------

    def on_search_line(self, line):
        if not self.pending:
            raise Failure("search output with no search running: %r" % line)
        if line.startswith("bestmove "):
            (fen, moves), command = self.pending.pop(0)
            if "infinite" in command.split() and self.held:
                raise Failure("bestmove of %r before stop: %r" % (command, line))
            if len(self.search_lines) % 4:
                raise Failure("progress lines of a search not in groups of four before %r" % line)
            self.search_lines = []
            legal = self.oracle.legal(fen, moves)
            move = line[len("bestmove "):]
            if move == "none":
                if legal:
                    raise Failure("bestmove none with legal moves %s" % legal)
            elif move not in legal:
                raise Failure("bestmove %s is not legal in %s moves %s (legal: %s)" % (move, fen, moves, legal))
            self.bestmoves += 1
            return
        expected = ("info depth ", "info score cp ", "info nodes ", "info pv ")[len(self.search_lines) % 4]
        if not line.startswith(expected):
            raise Failure("progress line %r where %r was due" % (line, expected.strip()))
        self.search_lines.append(line)

    def step(self, command):
        """Sends one command and "isready"; returns the lines of the main
        loop up to "readyok". Search lines are checked on the way."""
        self.send(command)
        if command != "isready":
            self.send("isready")
        deadline = time.monotonic() + STEP_TIMEOUT
        answer = []
        display = 0  # lines left of a display block
        cause = False
        while True:
            line = self.next_line(deadline)
            if display:
                display -= 1
                ok = BOARD_LINE.match(line) if 3 <= display <= 10 else DISPLAY_LINE.match(line)
                if not ok:
                    raise Failure("malformed display line %r" % line)
                answer.append(line)
                continue
            if cause:
                # The causes of "Invalid FEN string": an empty line, "Caused
                # by:" and the indented reader message.
                if line in ("", "Caused by:") or line.startswith("    "):
                    answer.append(line)
                    cause = not line.startswith("    ")
                    continue
                raise Failure("malformed error report line %r" % line)
            if SEARCH_LINE.match(line):
                self.on_search_line(line)
                continue
            if line == "readyok":
                return answer
            if line == "":
                # The display block starts with an empty line; 15 lines follow
                # (the last one the empty line after the block).
                display = 15
                answer.append(line)
                continue
            if line == "error: Invalid FEN string":
                cause = True
                answer.append(line)
                continue
            if line.startswith("error: ") or INFO_TIME.match(line) or line in (
                    "id name Korvane 0.1.0 AB", "id author Pelmorin", "uciok"):
                answer.append(line)
                continue
            raise Failure("unknown line shape %r" % line)

    # ---- positions ----------------------------------------------------------

    def random_position(self):
        # Mostly a prefix of a game walked before: its legal lists are known
        # already, which spares perft runs (slow under the sanitizers).
        walks = self.oracle.walks
        if len(walks) >= 12 and self.rng.random() < 0.75:
            fen, moves = self.rng.choice(walks)
            return fen, moves[:self.rng.randint(0, len(moves))]
        fen = START_FEN if self.rng.random() < 0.4 else self.rng.choice(FENS)
        moves = []
        length = self.rng.choice([0, 1, 2, 4, 8, 16, 30, 60])
        for _ in range(length):
            legal = self.oracle.legal(fen, moves)
            if not legal:
                break
            moves.append(self.rng.choice(legal))
        walks.append((fen, list(moves)))
        return fen, moves

    def position_command(self):
        """A "position" command with what it must leave in the game and the
        error it must print (or None)."""
        fen, moves = self.random_position()
        text = ("position startpos" if fen == START_FEN and self.rng.random() < 0.7 else "position fen " + fen)
        if self.rng.random() < 0.15:
            # A bad move at the end: a text that reads (a piece on its start
            # square) but is not legal keeps the moves before it; one that
            # does not read empties the game.
            board = board_of(self.oracle.fen(fen, moves))
            legal = self.oracle.legal(fen, moves)
            while True:
                bad = "".join(self.rng.choice("abcdefgh") + self.rng.choice("12345678") for _ in range(2))
                if bad not in legal and bad[:2] != bad[2:]:
                    break
            result = (fen, moves) if bad[:2] in board else None
            return "%s moves %s" % (text, " ".join(moves + [bad])), result, "error: Invalid move: " + bad
        if moves or self.rng.random() < 0.5:
            text += " moves " + " ".join(moves)
        return text, (fen, moves), None

    # ---- commands -----------------------------------------------------------

    def searching(self):
        return bool(self.pending)

    def expect(self, answer, expected, command):
        if answer != expected:
            raise Failure("answer to %r was %r, expected %r" % (command, answer, expected))

    # Whether `answer` to `command` (a "position", "show"/"d" or "go",
    # named `what`) is the refusal, given whether a search was running and
    # whether a "go infinite" held it as the command was sent. A refusal is
    # due when a search was running, even if its bestmove arrives before the
    # refusal line; one is missing when a held search was running.
    def refused(self, what, command, answer, was_searching, was_held):
        if answer == [REFUSAL]:
            if not was_searching:
                raise Failure("%s refused with no search running" % what)
            return True
        if was_held:
            raise Failure("%r not refused during go infinite: %r" % (command, answer))
        return False

    # Sends a command that is refused during a search: its answer, or None
    # when it was (rightly) refused.
    def step_refusable(self, what, command):
        was_searching = self.searching()
        was_held = self.held
        answer = self.step(command)
        return None if self.refused(what, command, answer, was_searching, was_held) else answer

    def do_position(self):
        command, result, error = self.position_command()
        answer = self.step_refusable("position", command)
        if answer is None:
            return
        self.expect(answer, [error] if error else [], command)
        self.game = result

    def do_show(self):
        command = self.rng.choice(["show", "d"])
        answer = self.step_refusable("show", command)
        if answer is None:
            return
        if self.game is None:
            self.expect(answer, [NO_GAME_SHOW], command)
            return
        fen_lines = [line for line in answer if line.startswith("Fen: ")]
        if len(answer) != 16 or len(fen_lines) != 1:
            raise Failure("show printed %r" % answer)
        shown = fen_lines[0][5:].split()[:4]
        wanted = self.oracle.fen(*self.game).split()[:4]
        if shown != wanted:
            raise Failure("show gives FEN %s, expected %s" % (" ".join(shown), " ".join(wanted)))

    def go_command(self):
        kind = self.rng.choice(["depth", "depth", "movetime", "clock", "clock_noinc", "infinite", "mixed"])
        if kind == "depth":
            return "go depth %d" % self.rng.randint(1, 4), True, None
        if kind == "movetime":
            t = self.rng.choice([0, 1, 3, 10, 50, 150])
            return "go movetime %d" % t, True, max(t - 5, 0)
        if kind == "clock":
            w, b = self.rng.randint(0, 20000), self.rng.randint(0, 20000)
            wi, bi = self.rng.randint(0, 100), self.rng.randint(0, 100)
            return "go wtime %d btime %d winc %d binc %d" % (w, b, wi, bi), True, -1
        if kind == "clock_noinc":
            return "go wtime %d btime %d" % (self.rng.randint(0, 10000), self.rng.randint(0, 10000)), True, -1
        if kind == "infinite":
            return "go infinite", False, None
        return "go searchmoves e2e4 ponder depth %d movestogo 3 nodes 5" % self.rng.randint(1, 3), True, None

    def do_go(self):
        command, bounded, info_time = self.go_command()
        was_searching = self.searching()
        was_held = self.held
        game = self.game
        # Its lines may come before the readyok: count it as pending at once
        # and take it back if the go turns out refused.
        entry = (game, command)
        if game is not None:
            self.pending.append(entry)
        answer = self.step(command)
        if answer == [REFUSAL] or game is None:
            if game is not None:
                if entry not in self.pending:
                    raise Failure("bestmove for a go that was not accepted: %r" % command)
                self.pending.remove(entry)
            if self.refused("go", command, answer, was_searching, was_held):
                return
            self.expect(answer, [NO_GAME_PLAY], command)
            return
        if was_held:
            raise Failure("%r accepted during go infinite: %r" % (command, answer))
        # Accepted: the search consumes the game.
        times = [line for line in answer if INFO_TIME.match(line)]
        if answer != times or len(times) != (0 if info_time is None else 1):
            raise Failure("answer to %r was %r" % (command, answer))
        if info_time is not None and info_time >= 0 and times[0] != "info time %d" % info_time:
            raise Failure("%r printed %r" % (command, times[0]))
        self.bounded = bounded
        self.held = "infinite" in command.split()
        self.game = None
        self.gos += 1

    def do_stop(self, command="stop"):
        self.held = False  # "stop" and "ucinewgame" release a held search
        answer = self.step(command)
        self.expect(answer, [], command)
        if self.pending:
            raise Failure("%r returned before the search printed its bestmove" % command)

    def do_wait(self):
        if self.held:
            # A "go infinite" holds its result until "stop": "wait" always
            # refuses it.
            self.expect(self.step("wait"), [WAIT_UNBOUNDED], "wait")
            return
        if self.searching() and not self.bounded:
            answer = self.step("wait")
            # A search without any limit only ends through "stop".
            if answer not in ([], [WAIT_UNBOUNDED]):
                raise Failure("answer to wait on an unlimited search: %r" % answer)
            if answer == [WAIT_UNBOUNDED]:
                return
        else:
            answer = self.step("wait")
            self.expect(answer, [], "wait")
        if self.pending:
            raise Failure("wait returned before the search printed its bestmove")

    def do_ucinewgame(self):
        self.do_stop("ucinewgame")
        self.game = None

    def do_garbage(self):
        words = ["setoption", "name", "Hash", "value", "64", "debug", "on", "ponderhit", "register", "later",
                 "xyzzy", "GO", "Stop", "isReady", "positions", "e2e4", "-1", "999999999999999999999999", "\t",
                 "ëé", "♔", "moves", "startpos", "fen", "depth", "infinite"]
        line = " ".join(self.rng.choice(words) for _ in range(self.rng.randint(0, 8)))
        if self.rng.random() < 0.1:
            line = "x" * self.rng.randint(1000, 20000)
        assert not COMMAND_WORDS.intersection(line.split())
        self.expect(self.step(line), [], line)

    def do_uci(self):
        self.expect(self.step("uci"), ["id name Korvane 0.1.0 AB", "id author Pelmorin", "uciok"], "uci")

    def do_isready(self):
        self.expect(self.step("isready"), [], "isready")

    # ---- session ------------------------------------------------------------

    def run(self, steps):
        actions = [(self.do_position, 6), (self.do_go, 6), (self.do_stop, 2), (self.do_wait, 2),
                   (self.do_show, 2), (self.do_ucinewgame, 1), (self.do_garbage, 2), (self.do_uci, 1),
                   (self.do_isready, 1)]
        population = [a for a, w in actions for _ in range(w)]
        self.do_uci()
        for _ in range(steps):
            action = self.rng.choice(population)
            if action == self.do_go and not self.searching() and self.game is None and self.rng.random() < 0.8:
                self.do_position()  # mostly give "go" something to search
            action()
            if self.searching() and not self.bounded and self.rng.random() < 0.3:
                self.do_stop()
        self.finish()

    def finish(self):
        ending = self.rng.choice(["quit", "quit", "eof", "quit_searching", "eof_searching", "bad_utf8"])
        held_at_end = self.held
        if ending.endswith("_searching"):
            if self.game is None:
                self.do_position()
            if not self.searching():
                self.send("go infinite")
                held_at_end = True
        else:
            self.do_stop()
        expected_status = 0
        if ending.startswith("quit"):
            self.send("quit")
        elif ending == "bad_utf8":
            self.send(b"isready \xff\xfe")
            expected_status = 1
        self.engine.close_stdin()
        try:
            status = self.engine.wait(STEP_TIMEOUT)
        except TimeoutError:
            self.engine.kill()
            raise Failure("engine did not exit after %s" % ending)
        # What was printed after the last readyok; every line must still
        # have a known shape.
        while True:
            try:
                raw, _ = self.engine.next_raw(0.0)
            except (EOFError, TimeoutError):
                break
            line = raw.decode("utf-8", "strict").rstrip("\n")
            if not (SEARCH_LINE.match(line) or INFO_TIME.match(line) or line.startswith("error: ")):
                raise Failure("unknown line shape after %s: %r" % (ending, line))
            if held_at_end and ending.endswith("_searching") and line.startswith("bestmove"):
                raise Failure("bestmove of a go infinite after %s: %r" % (ending, line))
        if status != expected_status:
            raise Failure("exit status %s after %s (stderr %r)" % (status, ending, self.engine.stderr))
        if expected_status == 0 and self.engine.stderr:
            raise Failure("standard error not empty: %r" % self.engine.stderr)
        if expected_status == 1 and not self.engine.stderr.startswith(b"Error: Failed to read line from stdin\n"):
            raise Failure("read error report on standard error was %r" % self.engine.stderr)

    def close(self):
        if self.engine.poll() is None:
            self.engine.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--engine", required=True, help="the korvane binary under test")
    parser.add_argument("--oracle", help="binary for the perft look-ups (default: the engine)")
    parser.add_argument("--sessions", type=int, default=50)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--steps", type=int, default=40, help="commands per session")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()

    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    oracle = Oracle(args.oracle or args.engine)
    start = time.monotonic()
    sessions = gos = bestmoves = 0
    while sessions < args.sessions and time.monotonic() - start < args.seconds:
        session_seed = seed + sessions
        log = []
        session = Session(args.engine, oracle, random.Random(session_seed), log)
        try:
            session.run(args.steps)
        except Failure as failure:
            session.close()
            print("FAIL in session %d (seed %d): %s" % (sessions, session_seed, failure))
            print("last commands and lines:")
            for entry in log[-60:]:
                print("   ", entry)
            print("reproduce with: %s --engine %s --sessions 1 --seed %d" % (sys.argv[0], args.engine, session_seed))
            return 1
        finally:
            session.close()
        sessions += 1
        gos += session.gos
        bestmoves += session.bestmoves
    elapsed = time.monotonic() - start
    print("uci_stress: %d sessions, %d searches, %d bestmoves checked, %.1f s, seed %d: OK"
          % (sessions, gos, bestmoves, elapsed, seed))
    return 0 if sessions > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
