#!/usr/bin/env python3
"""Long games and long analyses: how late "bestmove" comes, how many entries
the transposition table holds and how much memory the engine takes, over
sessions as long as a real game or analysis (python3 standard library only,
with scripts/uci_engine.py).

Two modes:

  games     Self-play over UCI as a chess front end drives it: one engine
            process plays both sides of a game; each move is one
            "position startpos moves ..." and one
            "go wtime W btime B winc I binc I", with no "ucinewgame" between
            moves (one at the start of the game). Each side's clock loses
            the real time from writing "go" to reading "bestmove" and gains
            the increment. Games start from varied short openings and are
            adjudicated (stopped) after --max-plies plies. For every move the
            script records the lateness: the time from "go" to "bestmove"
            less the thinking time the engine announced in its "info time"
            line; the table's entries (the last "info nodes"); and, per game,
            the process's peak resident memory (VmHWM).
  analysis  One "go infinite" session after another on one position for
            --minutes minutes, with no "ucinewgame": each is stopped after a
            random wait, or soon after the table's entries pass one of the
            sizes where the table grows (--growth-at), and the delay from
            writing "stop" to reading "bestmove" is recorded with the
            entries (a "go depth 1" after each stop reads them exactly); the
            entries and memory after 10 s, 1 min and 10 min of analysis are
            printed too (with --marks-only, one uninterrupted search up to
            each of those marks), and at the end how soon "readyok" follows
            "ucinewgame" and "isready" on the table as it is then.

With --cgroup-limit MIB the engine runs where its memory cgroup's limit
reads as MIB mebibytes (in a private mount namespace, through
scripts/ci/memory.sh under-cgroup-limit, as CI's memory check does; needs
root for unshare -m): the table takes half of that as its cap, and a peak
resident memory (VmHWM) beyond the limit counts as misbehaviour. The
machine's own cgroups are neither used nor changed, so the limit is not
enforced: the run shows whether the engine keeps within it.

It is a measurement, not a test: it prints figures and the moves or stops
over the target (--target, 25 ms) and exits 0 either way (1 only when the
engine misbehaves: no answer, an unknown line, loss on time, memory beyond
--cgroup-limit). --out writes one JSON object per move or stop.

  scripts/long_games.py games --control 60+0.6 --games 6 --parallel 6
  scripts/long_games.py games --control 40+0.4 --engine build/old/korvane
  scripts/long_games.py analysis --minutes 10 --position middlegame
  scripts/long_games.py analysis --minutes 10 --marks-only --cgroup-limit 256
"""

import argparse
import json
import os
import random
import re
import statistics
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_engine import EngineProcess  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ENGINE = os.path.join(HERE, "..", "build", "release", "korvane")

# Short openings (moves from the start position), so that games differ.
OPENINGS = [
    "e2e4 e7e5 g1f3 b8c6",
    "d2d4 d7d5 c2c4 e7e6",
    "e2e4 c7c5 g1f3 d7d6",
    "c2c4 e7e5 b1c3 g8f6",
    "d2d4 g8f6 c2c4 g7g6",
    "e2e4 e7e6 d2d4 d7d5",
    "g1f3 d7d5 g2g3 c7c5",
    "e2e4 c7c6 d2d4 d7d5",
    "d2d4 f7f5 g2g3 g8f6",
    "b2b3 e7e5 c1b2 b8c6",
    "e2e4 d7d5 e4d5 d8d5",
    "c2c4 c7c5 g1f3 g8f6",
]

POSITIONS = {
    "start": "startpos",
    "middlegame": "fen r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "kiwipete": "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
}

# The entries at which the engine's table grows (its default cap of 40
# million entries: 40 M / 2^k down to about 50,000; --growth-at gives other
# sizes, e.g. an older build's).
GROWTH_AT = [40_000_000 >> k for k in range(1, 10)]

INFO_TIME = re.compile(r"^info time (\d+)$")
INFO_NODES = re.compile(r"^info nodes (\d+)$")


class Misbehaviour(Exception):
    pass


def engine_argv(args):
    """The command that starts the engine, under --cgroup-limit if given."""
    if args.cgroup_limit is None:
        return [args.engine]
    return ["bash", os.path.join(HERE, "ci", "memory.sh"), "under-cgroup-limit", str(args.cgroup_limit << 20),
            args.engine]


def check_limit(args, peak_kib):
    """Raises Misbehaviour when a peak resident memory passes --cgroup-limit."""
    if args.cgroup_limit is not None and peak_kib is not None and peak_kib > args.cgroup_limit * 1024:
        raise Misbehaviour("peak VmHWM %d KiB beyond the cgroup limit of %d MiB" % (peak_kib, args.cgroup_limit))


def start_engine(argv):
    engine = EngineProcess(argv)
    engine.send("uci")
    engine.wait_for("uciok", 10)
    return engine


def ready(engine):
    sent = engine.send("isready")
    _, t = engine.wait_for("readyok", 30)
    return (t - sent) * 1000


def search_lines(engine, timeout):
    """The lines of one search up to its "bestmove": (info time, last info
    nodes, bestmove word, time of the bestmove line)."""
    lines = engine.read_until("bestmove ", timeout)
    info_time = nodes = None
    for _, text in lines:
        m = INFO_TIME.match(text)
        if m and info_time is None:
            info_time = int(m.group(1))
        m = INFO_NODES.match(text)
        if m:
            nodes = int(m.group(1))
    t, last = lines[-1]
    return info_time, nodes, last.split()[1] if len(last.split()) > 1 else "none", t


def parse_control(text):
    base, _, inc = text.partition("+")
    return int(float(base) * 1000), int(float(inc or 0) * 1000)


def play_game(argv, control, opening, max_plies, growth_at, index, log):
    base_ms, inc_ms = parse_control(control)
    engine = start_engine(argv)
    moves = opening.split()
    clocks = [float(base_ms), float(base_ms)]
    records = []
    result = "adjudicated"
    try:
        engine.send("ucinewgame")
        ready(engine)
        while len(moves) < max_plies:
            side = len(moves) % 2
            engine.send("position startpos moves " + " ".join(moves))
            go = "go wtime %d btime %d winc %d binc %d" % (int(clocks[0]), int(clocks[1]), inc_ms, inc_ms)
            sent = engine.send(go)
            info_time, nodes, best, t = search_lines(engine, clocks[side] / 1000 + 30)
            elapsed = (t - sent) * 1000
            if info_time is None:
                raise Misbehaviour("game %d ply %d: no \"info time\" line" % (index, len(moves)))
            record = {
                "mode": "games",
                "control": control,
                "game": index,
                "ply": len(moves),
                "info_time": info_time,
                "elapsed_ms": round(elapsed, 2),
                "late_ms": round(elapsed - info_time, 2),
                "entries": nodes,
                "clock_ms": int(clocks[side]),
            }
            records.append(record)
            clocks[side] -= elapsed
            if clocks[side] < 0:
                result = "lost on time"
                break
            clocks[side] += inc_ms
            if best == "none":
                result = "ended (no legal move)"
                break
            moves.append(best)
        peak = engine.peak_rss_kib()
    finally:
        engine.close()
    # A move's last "info nodes" comes before the end of its search: a growth
    # size passed between two moves' figures fell in the first of them or in
    # the second.
    for m, record in enumerate(records):
        low = records[m - 1]["entries"] if m > 0 else 0
        high = records[m + 1]["entries"] if m + 1 < len(records) else record["entries"]
        record["grew"] = any((low or 0) < g <= (high or 0) for g in growth_at)
        log(record)
    return {"game": index, "control": control, "plies": len(moves), "result": result, "peak_kib": peak,
            "records": records}


def percentile(values, q):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def run_games(args, log):
    argv = engine_argv(args)
    jobs = []
    for control in args.control:
        for g in range(args.games):
            opening = OPENINGS[(args.first_opening + g) % len(OPENINGS)]
            jobs.append((control, opening, len(jobs)))
    with ThreadPoolExecutor(max_workers=args.parallel) as pool:
        futures = [pool.submit(play_game, argv, c, o, args.max_plies, args.growth_at, i, log) for c, o, i in jobs]
        games = [f.result() for f in futures]
    status = 0
    print("engine: %s%s" % (args.engine, limit_note(args)))
    for control in args.control:
        mine = [g for g in games if g["control"] == control]
        moves = [r for g in mine for r in g["records"]]
        late = [r["late_ms"] for r in moves]
        print("\n%s: %d games, %d moves, plies %s" % (control, len(mine), len(moves),
                                                      ", ".join(str(g["plies"]) for g in mine)))
        print("  lateness ms: median %.2f, p99 %.2f, max %.2f; moves over %g ms: %d" %
              (statistics.median(late), percentile(late, 0.99), max(late), args.target,
               sum(1 for x in late if x > args.target)))
        grown = [r for r in moves if r["grew"]]
        if grown:
            print("  moves during which the table passed a growth size: %d, lateness median %.2f, max %.2f ms" %
                  (len(grown), statistics.median(r["late_ms"] for r in grown), max(r["late_ms"] for r in grown)))
        print("  entries at the end: %s" % ", ".join("{:,}".format(g["records"][-1]["entries"] or 0) for g in mine))
        print("  peak VmHWM KiB: %s (largest %s)" % (", ".join(str(g["peak_kib"]) for g in mine),
                                                     max(g["peak_kib"] or 0 for g in mine)))
        for g in mine:
            check_limit(args, g["peak_kib"])
        for g in mine:
            if g["result"] == "lost on time":
                print("  game %d lost on time at ply %d" % (g["game"], g["plies"]))
                status = 1
        worst = sorted(moves, key=lambda r: -r["late_ms"])[: args.worst]
        print("  latest moves: | game | ply | info time | late ms | entries |")
        for r in worst:
            print("    | %d | %d | %d | %.2f | %s |" % (r["game"], r["ply"], r["info_time"], r["late_ms"],
                                                      "{:,}".format(r["entries"] or 0)))
    return status


def run_analysis(args, log):
    rng = random.Random(args.seed)
    engine = start_engine(engine_argv(args))
    position = POSITIONS.get(args.position, args.position)
    stops = []
    marks = {10: None, 60: None, 600: None}
    status = 0
    try:
        engine.send("ucinewgame")
        ready(engine)
        start = time.monotonic()
        entries = 0
        short = False
        while time.monotonic() - start < args.minutes * 60:
            # A search uses up its position: each "go" follows a "position".
            engine.send("position " + position)
            engine.send("go infinite")
            since = time.monotonic() - start
            if args.marks_only:
                # One uninterrupted search up to the next mark.
                wait = min([m - since for m in marks if m > since] or [args.minutes * 60 - since]) + 0.01
            elif not short and any(entries < g <= entries * 1.25 for g in args.growth_at):
                # Close to a size where the table grows: stop soon after it
                # (every other search at most, so that short searches, which
                # store little, cannot keep the table below that size).
                wait = rng.uniform(0.02, 0.3)
                short = True
            else:
                wait = rng.uniform(0.05, args.longest_wait)
                short = False
            time.sleep(max(wait, 0))
            sent = engine.send("stop")
            _, _, best, t = search_lines(engine, 30)
            if best == "none":
                raise Misbehaviour("analysis answered bestmove none")
            ready_ms = ready(engine)
            # A depth-1 search prints the table's entries as they are now
            # (plus the few it adds itself).
            engine.send("position " + position)
            engine.send("go depth 1")
            _, nodes, _, _ = search_lines(engine, 30)
            before, entries = entries, nodes
            since = time.monotonic() - start
            record = {
                "mode": "analysis",
                "position": args.position,
                "seconds": round(since, 2),
                "stop_ms": round((t - sent) * 1000, 2),
                "isready_ms": round(ready_ms, 2),
                "entries": entries,
                "after_growth": any(before < g <= entries for g in args.growth_at),
                "peak_kib": engine.peak_rss_kib(),
            }
            stops.append(record)
            log(record)
            for mark in marks:
                if marks[mark] is None and since >= mark:
                    marks[mark] = (entries, engine.peak_rss_kib())
        peak = engine.peak_rss_kib()
        # Emptying the table as it is now, the way a new game does.
        engine.send("ucinewgame")
        newgame_ms = ready(engine)
    finally:
        engine.close()
    delays = [s["stop_ms"] for s in stops]
    grown = [s for s in stops if s["after_growth"]]
    print("engine: %s%s, position %s, %d stops in %g minutes" % (args.engine, limit_note(args), args.position,
                                                                 len(stops), args.minutes))
    print("  stop -> bestmove ms: median %.2f, p99 %.2f, max %.2f; over %g ms: %d" %
          (statistics.median(delays), percentile(delays, 0.99), max(delays), args.target,
           sum(1 for x in delays if x > args.target)))
    if grown:
        print("  stops right after a growth: %d, largest delay %.2f ms" % (len(grown), max(s["stop_ms"] for s in grown)))
    print("  isready after stop, largest: %.2f ms" % max(s["isready_ms"] for s in stops))
    for mark, value in marks.items():
        if value:
            print("  after %d s: %s entries, VmHWM %d KiB (%.0f MiB)" % (mark, "{:,}".format(value[0]), value[1],
                                                                        value[1] / 1024))
    print("  peak VmHWM: %d KiB (%.0f MiB), %s entries at the end" % (peak, peak / 1024, "{:,}".format(entries)))
    print("  ucinewgame then isready at the end: readyok after %.2f ms" % newgame_ms)
    check_limit(args, peak)
    return status


def limit_note(args):
    return "" if args.cgroup_limit is None else " (memory cgroup limit %d MiB)" % args.cgroup_limit


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("mode", choices=["games", "analysis"])
    parser.add_argument("--engine", default=DEFAULT_ENGINE)
    parser.add_argument("--control", action="append", help="base+increment in seconds (repeatable; "
                        "default 60+0.6 and 40+0.4)")
    parser.add_argument("--games", type=int, default=6, help="games per control")
    parser.add_argument("--parallel", type=int, default=6)
    parser.add_argument("--max-plies", type=int, default=200)
    parser.add_argument("--first-opening", type=int, default=0)
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--position", default="middlegame", help="a name (%s) or a position command's text" %
                        ", ".join(POSITIONS))
    parser.add_argument("--longest-wait", type=float, default=3.0, help="seconds, the longest random search")
    parser.add_argument("--growth-at", type=lambda s: [int(x) for x in s.split(",")], default=GROWTH_AT)
    parser.add_argument("--marks-only", action="store_true", help="no random stops: one search up to each of "
                        "the marks (10 s, 1 min, 10 min)")
    parser.add_argument("--cgroup-limit", type=int, metavar="MIB", help="run the engine where its memory cgroup "
                        "limit reads as MIB mebibytes (needs root; see above)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--target", type=float, default=25.0)
    parser.add_argument("--worst", type=int, default=8)
    parser.add_argument("--out")
    args = parser.parse_args()
    args.control = args.control or ["60+0.6", "40+0.4"]
    out = open(args.out, "w", encoding="utf-8") if args.out else None
    lock = threading.Lock()

    def log(record):
        if out:
            with lock:
                out.write(json.dumps(record) + "\n")
                out.flush()

    try:
        status = run_games(args, log) if args.mode == "games" else run_analysis(args, log)
    except (Misbehaviour, TimeoutError, EOFError) as error:
        print("long_games.py: %s" % error, file=sys.stderr)
        status = 1
    finally:
        if out:
            out.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
