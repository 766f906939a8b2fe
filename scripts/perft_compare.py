#!/usr/bin/env python3
"""Cross-check korvane's move generation against an independent engine.

Runs `korvane perft D "FEN"` and Stockfish's `go perft D` on the same
positions and compares the per-move splits and the totals. A mismatch can be
drilled down move by move to the first position whose legal move lists
differ.

Stockfish is a development-time peer only (Debian: `apt-get install
stockfish`); nothing in the build or the test suite needs it.

Positions come from files in the format of tests/data/perft_positions.txt,
the project's one list of perft positions: one position a line as
"name ; FEN ; paths at depth 1, 2, 3, ... ; description", blank lines and
lines starting with '#' skipped (the counts may be left empty).

Usage (common options go before the mode):
  scripts/perft_compare.py [options] compare [--positions FILE] DEPTH
      Compare every position of the file (default: tests/data/perft_positions.txt).
      Where the file gives a count for DEPTH, korvane's total must equal it
      too.

  scripts/perft_compare.py [options] random [--count N] [--depth D] [--seed S]
      Make N positions by random playouts from the start position (or from
      the positions of --from FILE) and compare each at depth D. Moves are
      chosen from Stockfish's legal moves (--driver stockfish, the default)
      or from korvane's own perft 1 output (--driver korvane); either way
      korvane's FEN of the reached position is checked against Stockfish's
      too. --save FILE writes the positions in the same format.

Common options: --korvane PATH, --stockfish PATH, --jobs N, --drill,
--quiet. Exit status: 0 when everything agrees, 1 on any mismatch, 2 when a
tool could not be run.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import threading

from uci_engine import EngineProcess

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
SPLIT_LINE = re.compile(r"^([a-h][1-8][a-h][1-8][qrbn]?): (\d+)$")
REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
POSITIONS_FILE = os.path.join(REPO_ROOT, "tests", "data", "perft_positions.txt")


class ToolError(Exception):
    pass


# ---------------------------------------------------------------------------
# korvane


def korvane_perft(korvane, fen, depth, moves=(), timeout=600):
    """Returns (splits, total, last_fen) from `korvane perft`.

    last_fen is the FEN of the last display block (printed after each given
    move), or None when no move was given.
    """
    args = [korvane, "perft", str(depth), fen, *moves]
    try:
        proc = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        raise ToolError(f"korvane timed out: {fen} {' '.join(moves)}") from e
    if proc.returncode != 0:
        raise ToolError(
            f"korvane exited with {proc.returncode} for {fen!r} {' '.join(moves)}: {proc.stderr.strip()}"
        )
    splits = {}
    last_fen = None
    lines = proc.stdout.splitlines()
    for line in lines:
        m = SPLIT_LINE.match(line)
        if m:
            if m.group(1) in splits:
                raise ToolError(f"korvane printed {m.group(1)} twice for {fen!r}")
            splits[m.group(1)] = int(m.group(2))
        elif line.startswith("Fen: "):
            last_fen = line[5:]
    non_empty = [line for line in lines if line.strip()]
    if not non_empty or not non_empty[-1].isdigit():
        raise ToolError(f"korvane printed no total for {fen!r}")
    total = int(non_empty[-1])
    order = [line.split(":")[0] for line in lines if SPLIT_LINE.match(line)]
    if order != sorted(order):
        raise ToolError(f"korvane's split is not sorted by move text for {fen!r}")
    if sum(splits.values()) != total:
        raise ToolError(f"korvane's split does not add up to its total for {fen!r}")
    return splits, total, last_fen


# ---------------------------------------------------------------------------
# Stockfish over UCI


# Longest wait for one answer of Stockfish, in seconds (a deep perft split
# takes a while).
ANSWER_TIMEOUT = 600.0


class Stockfish:
    def __init__(self, path):
        try:
            self.engine = EngineProcess([path], capture_stderr=False, keep_read=False)
        except OSError as e:
            raise ToolError(f"cannot start stockfish ({path}): {e}") from e
        self.send("uci")
        self.read_until("uciok")

    def send(self, line):
        try:
            self.engine.send(line)
        except OSError as e:
            raise ToolError(f"stockfish took no input: {e}") from e

    def read_until(self, prefix):
        """The lines up to and including the first that starts with prefix."""
        try:
            return [line for _, line in self.engine.read_until(prefix, ANSWER_TIMEOUT)]
        except EOFError as e:
            raise ToolError(f"stockfish ended unexpectedly ({e})") from e
        except TimeoutError as e:
            raise ToolError(f"stockfish did not answer ({e})") from e

    @staticmethod
    def position_command(fen, moves):
        command = f"position fen {fen}"
        if moves:
            command += " moves " + " ".join(moves)
        return command

    def perft(self, fen, depth, moves=()):
        self.send(self.position_command(fen, moves))
        self.send(f"go perft {depth}")
        lines = self.read_until("Nodes searched:")
        splits = {}
        for line in lines:
            m = SPLIT_LINE.match(line)
            if m:
                splits[m.group(1)] = int(m.group(2))
        total = int(lines[-1].split(":")[1])
        return splits, total

    def fen(self, fen, moves=()):
        self.send(self.position_command(fen, moves))
        self.send("d")
        lines = self.read_until("Checkers:")
        for line in lines:
            if line.startswith("Fen: "):
                return line[5:].strip()
        raise ToolError("stockfish printed no FEN")

    def legal_moves(self, fen, moves=()):
        return sorted(self.perft(fen, 1, moves)[0])

    def close(self):
        self.engine.close(timeout=5.0)


class StockfishPool:
    """One Stockfish process per worker thread."""

    def __init__(self, path):
        self.path = path
        self.local = threading.local()
        self.all = []
        self.lock = threading.Lock()

    def get(self):
        sf = getattr(self.local, "sf", None)
        if sf is None:
            sf = Stockfish(self.path)
            self.local.sf = sf
            with self.lock:
                self.all.append(sf)
        return sf

    def close(self):
        for sf in self.all:
            sf.close()


# ---------------------------------------------------------------------------
# Comparison


def describe_split_difference(ours, theirs):
    out = []
    only_ours = sorted(set(ours) - set(theirs))
    only_theirs = sorted(set(theirs) - set(ours))
    if only_ours:
        out.append("  moves only korvane generates: " + " ".join(only_ours))
    if only_theirs:
        out.append("  moves only stockfish generates: " + " ".join(only_theirs))
    for move in sorted(set(ours) & set(theirs)):
        if ours[move] != theirs[move]:
            out.append(f"  {move}: korvane {ours[move]}, stockfish {theirs[move]}")
    return out


def drill(korvane, sf, fen, depth, moves):
    """Follows differing counts down to the first position whose move lists differ."""
    path = list(moves)
    while True:
        ours, _, _ = korvane_perft(korvane, fen, depth, path)
        theirs, _ = sf.perft(fen, depth, path)
        if set(ours) != set(theirs) or depth == 1:
            lines = [f"  first differing position: {sf.fen(fen, path)}"]
            if path:
                lines.append(f"  reached by: {' '.join(path)}")
            lines += describe_split_difference(ours, theirs)
            return lines
        differing = [m for m in sorted(ours) if ours[m] != theirs[m]]
        if not differing:
            return ["  (the difference disappeared while drilling down)"]
        path.append(differing[0])
        depth -= 1


def compare_one(korvane, pool, fen, depth, do_drill, moves=(), known=None):
    """Returns (ok, nodes, report_lines); `known` is the file's count at depth, if any."""
    sf = pool.get()
    ours, our_total, _ = korvane_perft(korvane, fen, depth, moves)
    theirs, their_total = sf.perft(fen, depth, moves)
    if ours == theirs and our_total == their_total and known in (None, our_total):
        return True, their_total, []
    report = [f"MISMATCH depth {depth}: {fen}" + (f" moves {' '.join(moves)}" if moves else "")]
    report.append(f"  totals: korvane {our_total}, stockfish {their_total}"
                  + (f", the positions file {known}" if known is not None else ""))
    report += describe_split_difference(ours, theirs)
    if do_drill:
        report += drill(korvane, sf, fen, depth, moves)
    return False, their_total, report


class Position:
    def __init__(self, name, fen, counts, description):
        self.name, self.fen, self.counts, self.description = name, fen, counts, description

    def count_at(self, depth):
        return self.counts[depth - 1] if depth <= len(self.counts) else None

    def line(self):
        return f"{self.name} ; {self.fen} ; {' '.join(map(str, self.counts))} ; {self.description}"


def read_positions(path):
    """Reads a file in the format of tests/data/perft_positions.txt."""
    positions = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            fields = [field.strip() for field in line.split(";")]
            if len(fields) != 4 or not fields[0] or not fields[1] or not all(c.isdigit() for c in fields[2].split()):
                raise ToolError(f"{path}:{number}: expected 'name ; FEN ; counts ; description'")
            positions.append(Position(fields[0], fields[1], [int(c) for c in fields[2].split()], fields[3]))
    return positions


# ---------------------------------------------------------------------------
# Random playouts


def korvane_legal_moves(korvane, fen, moves):
    splits, _, last_fen = korvane_perft(korvane, fen, 1, moves)
    return sorted(splits), last_fen


def playout(args, pool, index, seeds):
    """Plays random legal moves; returns (start_fen, moves, stockfish_fen, note)."""
    rng = random.Random(args.seed * 1_000_003 + index)
    start = rng.choice(seeds)
    sf = pool.get()
    target = rng.randint(args.min_plies, args.max_plies)
    moves = []
    for _ in range(target):
        if args.driver == "korvane":
            legal, _ = korvane_legal_moves(args.korvane, start, moves)
        else:
            legal = sf.legal_moves(start, moves)
        if not legal:
            break
        moves.append(rng.choice(legal))
    # Prefer a position that still has moves to count.
    while moves and not sf.legal_moves(start, moves):
        moves.pop()
    sf_fen = sf.fen(start, moves)
    note = None
    if moves:
        try:
            _, korvane_fen = korvane_legal_moves(args.korvane, start, moves)
        except ToolError as e:
            return start, moves, sf_fen, ("failure", f"KORVANE REFUSED the line {' '.join(moves)} from {start}: {e}")
        ours, theirs = korvane_fen.split(), sf_fen.split()
        if ours[:3] != theirs[:3]:
            note = ("failure", f"FEN MISMATCH after {' '.join(moves)} from {start}: korvane {korvane_fen}, "
                    f"stockfish {sf_fen}")
        elif ours[3] != theirs[3]:
            # Both are valid: korvane names the file whenever an enemy pawn
            # stands beside the pawn that advanced two squares, Stockfish may
            # name it only when the capture is also legal.
            note = ("note", f"en-passant field differs (korvane {ours[3]}, stockfish {theirs[3]}): {sf_fen}")
    return start, moves, sf_fen, note


# ---------------------------------------------------------------------------


def find_stockfish(given):
    if given:
        return given
    for candidate in (shutil.which("stockfish"), "/usr/games/stockfish"):
        if candidate and os.path.exists(candidate):
            return candidate
    raise ToolError("stockfish not found; install it (apt-get install stockfish) or pass --stockfish")


def find_korvane(given):
    path = given or os.environ.get("KORVANE") or os.path.join(REPO_ROOT, "build", "release", "korvane")
    if not os.path.exists(path):
        raise ToolError(f"korvane binary not found at {path}; build it or pass --korvane")
    return path


def run_comparisons(args, pool, tasks):
    """tasks: list of (fen, moves, known count or None). Returns (passed, failed, nodes)."""
    passed = failed = nodes = 0

    def work(task):
        fen, moves, known = task
        return task, compare_one(args.korvane, pool, fen, args.depth, args.drill, moves, known)

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as ex:
        for (fen, moves, _), (ok, count, report) in ex.map(work, tasks):
            nodes += count
            if ok:
                passed += 1
                if not args.quiet:
                    print(f"ok   {count:>12}  {fen}", flush=True)
            else:
                failed += 1
                print("\n".join(report), flush=True)
    return passed, failed, nodes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--korvane", help="engine binary (default: build/release/korvane, or $KORVANE)")
    parser.add_argument("--stockfish", help="stockfish binary (default: found on PATH)")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--drill", action="store_true", help="follow a mismatch down to its first position")
    parser.add_argument("--quiet", action="store_true", help="print mismatches and the summary only")
    sub = parser.add_subparsers(dest="mode", required=True)

    c = sub.add_parser("compare", help="compare the positions of a file")
    c.add_argument("--positions", default=POSITIONS_FILE, help="positions file (default: %(default)s)")
    c.add_argument("depth", type=int)

    r = sub.add_parser("random", help="compare positions made by random playouts")
    r.add_argument("--count", type=int, default=300)
    r.add_argument("--depth", type=int, default=3)
    r.add_argument("--seed", type=int, default=1)
    r.add_argument("--min-plies", type=int, default=4)
    r.add_argument("--max-plies", type=int, default=160)
    r.add_argument("--driver", choices=("stockfish", "korvane"), default="stockfish")
    r.add_argument("--from", dest="from_file", help="start playouts from the positions of this file")
    r.add_argument("--save", help="write the generated positions to this file")

    args = parser.parse_args()
    if args.depth < 1:
        parser.error("depth must be at least 1")
    pool = None
    try:
        args.korvane = find_korvane(args.korvane)
        pool = StockfishPool(find_stockfish(args.stockfish))
        fen_notes = []
        if args.mode == "compare":
            tasks = [(p.fen, (), p.count_at(args.depth)) for p in read_positions(args.positions)]
        else:
            if args.min_plies < 0 or args.max_plies < args.min_plies:
                parser.error("need 0 <= --min-plies <= --max-plies")
            if args.max_plies > 400:
                parser.error("--max-plies above 400 exceeds what korvane's perft mode accepts")
            seeds = [p.fen for p in read_positions(args.from_file)] if args.from_file else [START_FEN]
            with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as ex:
                games = list(ex.map(lambda i: playout(args, pool, i, seeds), range(args.count)))
            tasks = [(sf_fen, (), None) for _, _, sf_fen, _ in games]
            fen_notes = [note for _, _, _, note in games if note]
            for _, text in fen_notes:
                print(text, flush=True)
            if args.save:
                with open(args.save, "w", encoding="utf-8") as f:
                    for i, (start, moves, sf_fen, _) in enumerate(games):
                        description = f"from {start} moves {' '.join(moves)}"
                        f.write(Position(f"random-{i + 1}", sf_fen, [], description).line() + "\n")
        passed, failed, nodes = run_comparisons(args, pool, tasks)
    except ToolError as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    finally:
        if pool:
            pool.close()
    fen_failures = sum(1 for kind, _ in fen_notes if kind == "failure")
    print(
        f"summary: {passed + failed} positions at depth {args.depth}, {nodes} paths in all; "
        f"{passed} agree, {failed} differ"
        + (f"; {fen_failures} playout lines where korvane's position differs" if fen_failures else "")
        + (f"; {len(fen_notes) - fen_failures} en-passant field notes" if len(fen_notes) > fen_failures else "")
    )
    return 0 if failed == 0 and fen_failures == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        # The reader went away (for example a pager or head); stop quietly.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(1)
