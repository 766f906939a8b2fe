#!/usr/bin/env python3
"""How late "bestmove" comes after a search's deadline or after "stop".

Drives the engine binary over pipes (scripts/uci_engine.py, python3 standard
library only) and, for each position and each kind of "go", measures how
long after the moment the search should have ended its "bestmove" line
arrives:

  - "go movetime T" and clock "go"s: the delay is the time from writing "go"
    to reading "bestmove", less the thinking time that the engine itself
    announced in its "info time" line (its timer fires then). The delay past
    what the front end allowed (T, or the clock) is this plus the 5 ms margin
    the engine keeps.
  - "go infinite", then "stop" after a wait: the delay is the time from
    writing "stop" to reading "bestmove".

Every run starts from an empty table ("ucinewgame"), after "isready" has
been answered. The figures are wall-clock times on whatever machine runs the
script: on a busy machine they are noisy, so the script repeats each case and
prints the median and the largest delay. It is a measurement, not a test: it
prints figures and a count of cases over the target, and exits 0 either way
(1 only when the engine misbehaves, e.g. answers "bestmove none" or dies).

  scripts/latency_bench.py [--engine build/release/korvane] [--runs 5]
                           [--target 25] [--positions lattice,start]
"""

import argparse
import os
import statistics
import sys
import time

from uci_engine import EngineProcess

# name -> "position" command text (without the word "position").
POSITIONS = {
    # Interlocked pawns that can all take each other: the quiescence search
    # of a depth-1 iteration explodes here.
    "lattice": "startpos moves a2a4 a7a6 c2c4 c7c6 e2e4 e7e6 g2g4 g7g6 b2b3 b7b5 d2d3 d7d5 "
    "f2f3 f7f5 h2h3 h7h5",
    "start": "startpos",
    "kiwipete": "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "middlegame": "fen r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "promotions": "fen r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "endgame": "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
}

# (label, "go" parameters or None for the stop case, wait before "stop" in ms)
CASES = [
    ("movetime 100", "movetime 100", None),
    ("movetime 30", "movetime 30", None),
    ("movetime 3", "movetime 3", None),
    ("clock 200+1000", "wtime 200 btime 200 winc 1000 binc 1000", None),
    ("clock 10000+0", "wtime 10000 btime 10000 winc 0 binc 0", None),
    ("clock 2000+0", "wtime 2000 btime 2000 winc 0 binc 0", None),
    ("stop after 50", None, 50),
    ("stop after 300", None, 300),
]


# Longest wait for one answer of the engine, in seconds.
ANSWER_TIMEOUT = 60.0


def sync(engine):
    engine.send("isready")
    engine.wait_for("readyok", ANSWER_TIMEOUT)


def one_run(engine, position, go, stop_after_ms):
    """Delay in ms of one search's bestmove past its deadline, and the move."""
    engine.send("ucinewgame")
    engine.send("position " + position)
    sync(engine)
    if go is None:
        engine.send("go infinite")
        time.sleep(stop_after_ms / 1000.0)
        start = engine.send("stop")
        lines = engine.read_until("bestmove ", ANSWER_TIMEOUT)
        return (lines[-1][0] - start) * 1000.0, lines[-1][1]
    start = engine.send("go " + go)
    lines = engine.read_until("bestmove ", ANSWER_TIMEOUT)
    announced = None
    for _, line in lines:
        if line.startswith("info time "):
            announced = int(line.split()[2])
    if announced is None:
        raise RuntimeError("no 'info time' line for go " + go)
    return (lines[-1][0] - start) * 1000.0 - announced, lines[-1][1]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", default=os.path.join(here, "..", "build", "release", "korvane"))
    parser.add_argument("--runs", type=int, default=5, help="runs of each case (default 5)")
    parser.add_argument("--target", type=float, default=25.0, help="delay target in ms (default 25)")
    parser.add_argument("--positions", default=",".join(POSITIONS), help="comma-separated names")
    parser.add_argument("--cases", default="", help="comma-separated case labels (default all)")
    args = parser.parse_args()

    names = [n for n in args.positions.split(",") if n]
    for n in names:
        if n not in POSITIONS:
            parser.error("unknown position %r (known: %s)" % (n, ", ".join(POSITIONS)))
    cases = CASES
    if args.cases:
        wanted = set(args.cases.split(","))
        cases = [c for c in CASES if c[0] in wanted]

    print("engine: %s, %d runs a case, target %.0f ms" % (args.engine, args.runs, args.target))
    print("delay of bestmove past the announced time (go) or after 'stop', in ms")
    print("%-11s %-16s %8s %8s %8s" % ("position", "case", "median", "max", "min"))
    over = 0
    failed = False
    worst = 0.0
    for name in names:
        engine = EngineProcess([args.engine], capture_stderr=False)
        try:
            engine.send("uci")
            engine.wait_for("uciok", ANSWER_TIMEOUT)
            for label, go, stop_after in cases:
                delays = []
                for _ in range(args.runs):
                    delay, line = one_run(engine, POSITIONS[name], go, stop_after)
                    if line.strip() == "bestmove none":
                        print("  %s %s: %s" % (name, label, line))
                        failed = True
                    delays.append(delay)
                worst = max(worst, max(delays))
                if max(delays) > args.target:
                    over += 1
                print(
                    "%-11s %-16s %8.1f %8.1f %8.1f%s"
                    % (
                        name,
                        label,
                        statistics.median(delays),
                        max(delays),
                        min(delays),
                        "  over target" if max(delays) > args.target else "",
                    )
                )
                sys.stdout.flush()
        except (RuntimeError, TimeoutError, EOFError) as error:
            print("  %s: %s" % (name, error))
            failed = True
        finally:
            engine.close(timeout=10.0)
    print("largest delay %.1f ms; %d case(s) with a run over %.0f ms" % (worst, over, args.target))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
