#!/usr/bin/env python3
"""Two engine binaries on a set of positions, searched to a fixed depth.

For every position of the set (one FEN a line, text after ';' and '#' lines
ignored) both binaries search "go depth D" from an empty table:

  - in the default mode, one session per binary over all positions
    ("ucinewgame", "position fen", "go depth D", "wait" each): the two
    sessions' outputs must be identical byte for byte;
  - in the front-end mode ("korvane gui"), one session per binary and run,
    from which the last progress line of each search gives the visited
    nodes and the search time in milliseconds.

The front-end sessions of the two binaries run in turn, RUNS times each
(old, new, old, new, ...), on the CPU given by --cpu (taskset) when given.
It prints the positions whose nodes grew beyond --max-node-ratio, the
node ratios' spread, and per run the total search time of each binary with
the ratio new/old; then the median of those ratios. Exit status 1 when an
output differs or a node ratio is over the bound, else 0. Times are wall
clock on whatever machine runs it: compare ratios of one run, not figures of
different runs.

  bench/search_compare.py OLD NEW [--positions bench/data/game_positions.txt]
                          [--depth 8] [--runs 3] [--cpu 3] [--max-node-ratio 1.02]
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_positions(path):
    fens = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split(";", 1)[0].strip()
            if line and not line.startswith("#"):
                fens.append(line)
    return fens


def session_input(fens, depth):
    text = "".join(f"ucinewgame\nposition fen {fen}\ngo depth {depth}\nwait\n" for fen in fens)
    return text + "quit\n"


def run(binary, args, text, cpu):
    command = ([] if cpu is None else ["taskset", "-c", str(cpu)]) + [binary] + args
    done = subprocess.run(command, input=text.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        sys.exit(f"search_compare: {' '.join(command)} ended with status {done.returncode}: {done.stderr.decode()}")
    return done.stdout.decode()


PROGRESS = re.compile(r"^info depth (\d+) .*\bnodes (\d+) .*\btime (\d+)\b")


def searches(output, count):
    """(nodes, milliseconds) of each search's last progress line (a search
    can end before its depth: a proven mate, a single legal move)."""
    found = []
    last = (0, 0)
    for line in output.splitlines():
        m = PROGRESS.match(line)
        if m:
            last = (int(m.group(2)), int(m.group(3)))
        elif line.startswith("bestmove"):
            found.append(last)
            last = (0, 0)
    if len(found) != count:
        sys.exit(f"search_compare: {len(found)} searches ended, expected {count}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--positions", default=os.path.join(ROOT, "bench", "data", "game_positions.txt"))
    parser.add_argument("--depth", type=int, default=8)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cpu", type=int, default=None)
    parser.add_argument("--max-node-ratio", type=float, default=1.02)
    args = parser.parse_args()

    fens = read_positions(args.positions)
    text = session_input(fens, args.depth)
    status = 0

    old_out = run(args.old, [], text, args.cpu)
    new_out = run(args.new, [], text, args.cpu)
    if old_out == new_out:
        print(f"default mode: identical output for all {len(fens)} positions at depth {args.depth}", flush=True)
    else:
        status = 1
        old_lines, new_lines = old_out.splitlines(), new_out.splitlines()
        first = next((i for i, (a, b) in enumerate(zip(old_lines, new_lines)) if a != b), min(len(old_lines), len(new_lines)))
        print(f"default mode: OUTPUTS DIFFER, first at line {first + 1}:")
        print("  old: " + (old_lines[first] if first < len(old_lines) else "(end)"))
        print("  new: " + (new_lines[first] if first < len(new_lines) else "(end)"))

    ratios = []
    old_nodes = new_nodes = None
    for r in range(args.runs):
        old = searches(run(args.old, ["gui"], text, args.cpu), len(fens))
        new = searches(run(args.new, ["gui"], text, args.cpu), len(fens))
        if old_nodes is None:
            old_nodes, new_nodes = [n for n, _ in old], [n for n, _ in new]
        old_ms, new_ms = sum(t for _, t in old), sum(t for _, t in new)
        ratios.append(new_ms / old_ms)
        print(f"run {r + 1}: search time old {old_ms} ms, new {new_ms} ms, ratio {new_ms / old_ms:.3f}", flush=True)

    node_ratios = [b / a for a, b in zip(old_nodes, new_nodes) if a]
    over = [(fen, a, b) for fen, a, b in zip(fens, old_nodes, new_nodes) if b > args.max_node_ratio * a]
    for fen, a, b in over:
        print(f"nodes over {args.max_node_ratio}: {fen}: old {a}, new {b} ({b / a:.3f})")
    if over:
        status = 1
    q = statistics.quantiles(node_ratios, n=10) if len(node_ratios) > 1 else node_ratios * 9
    print(
        f"visited nodes new/old: total {sum(new_nodes) / sum(old_nodes):.3f}, largest {max(node_ratios):.3f}, "
        f"median {statistics.median(node_ratios):.3f}, tenth percentile {q[0]:.3f}; "
        f"{len(over)} of {len(fens)} positions over {args.max_node_ratio}"
    )
    print(f"search time new/old, median of {args.runs} runs: {statistics.median(ratios):.3f}")
    return status


if __name__ == "__main__":
    sys.exit(main())
