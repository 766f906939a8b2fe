#!/usr/bin/env python3
"""Tests of scripts/uci_engine.py against a small stand-in engine (a Python
child that answers a few words), and against the real engine when KORVANE
names its binary:

  python3 scripts/uci_engine_test.py
  KORVANE=build/release/korvane python3 scripts/uci_engine_test.py
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_engine import EngineProcess, peak_rss_kib  # noqa: E402  (found through the path above)

# The stand-in engine. Each input line is one word and maybe an argument:
#   echo TEXT     prints TEXT
#   burst N       prints "line 0" ... "line N-1" in one write
#   crlf          prints "crlf" with a CRLF line end
#   bytes         prints the bytes ff fe and a line end (not UTF-8)
#   err TEXT      prints TEXT on standard error
#   partial       prints "tail" without a line end and exits with status 3
#   deaf          from now on ignores "quit" and the end of input
#   quit          exits with status 0 (as does the end of input)
FAKE = r"""
import sys
import time
out = sys.stdout.buffer
deaf = False
for line in sys.stdin.buffer:
    word, _, arg = line.rstrip(b"\n").partition(b" ")
    if word == b"echo":
        out.write(arg + b"\n")
    elif word == b"burst":
        out.write(b"".join(b"line %d\n" % i for i in range(int(arg))))
    elif word == b"crlf":
        out.write(b"crlf\r\n")
    elif word == b"bytes":
        out.write(b"\xff\xfe\n")
    elif word == b"err":
        sys.stderr.buffer.write(arg + b"\n")
        sys.stderr.flush()
    elif word == b"partial":
        out.write(b"tail")
        out.flush()
        sys.exit(3)
    elif word == b"deaf":
        deaf = True
    elif word == b"quit" and not deaf:
        break
    out.flush()
if deaf:
    time.sleep(60)
"""

WAIT = 10.0  # seconds: only reached when something is broken


def fake(**options):
    return EngineProcess([sys.executable, "-c", FAKE], **options)


class EngineProcessTest(unittest.TestCase):
    def setUp(self):
        self.engine = fake()

    def tearDown(self):
        self.engine.kill()

    def test_patterns_match_the_first_unread_line(self):
        engine = self.engine
        for text in ("bestmove e2e4", "bestmove d2d4", "readyok", "uciok"):
            engine.send("echo " + text)
        cases = [
            ("a prefix", "bestmove ", "bestmove e2e4"),
            ("the next line with that prefix", "bestmove", "bestmove d2d4"),
            ("a regular expression", re.compile(r"^ready"), "readyok"),
            ("a callable", lambda line: line == "uciok", "uciok"),
        ]
        for label, pattern, expected in cases:
            with self.subTest(label):
                line, _ = engine.wait_for(pattern, WAIT)
                self.assertEqual(line, expected)

    def test_read_until_returns_the_lines_on_the_way_in_order_with_times(self):
        engine = self.engine
        sent = engine.send("echo info depth 1")
        engine.send("echo info depth 2")
        engine.send("echo bestmove a2a3")
        lines = engine.read_until("bestmove", WAIT)
        self.assertEqual([line for _, line in lines], ["info depth 1", "info depth 2", "bestmove a2a3"])
        stamps = [t for t, _ in lines]
        self.assertEqual(stamps, sorted(stamps))
        self.assertGreaterEqual(stamps[0], sent)
        self.assertGreaterEqual(engine.last_send, sent)
        self.assertEqual(engine.new_lines(), [])
        self.assertEqual(len(engine.lines), 3)  # kept after reading

    def test_a_wait_that_runs_out_leaves_the_lines_unread(self):
        engine = self.engine
        engine.send("echo info depth 1")
        engine.wait_for("info", WAIT)
        engine.send("echo info depth 2")
        with self.assertRaises(TimeoutError):
            engine.wait_for("bestmove", 0.3)
        self.assertEqual([line for _, line in engine.new_lines()], ["info depth 2"])
        with self.assertRaises(TimeoutError):
            engine.next_line(0.0)

    def test_the_end_of_the_output_ends_a_wait_with_the_exit_status(self):
        engine = self.engine
        engine.send("echo one")
        engine.send("partial")
        with self.assertRaisesRegex(EOFError, "exit status 3|engine output ended"):
            engine.wait_for("never", WAIT)
        self.assertEqual(engine.wait(WAIT), 3)
        # The piece without a line end is a line of its own, kept as it came.
        self.assertEqual([line for _, line in engine.new_lines()], ["one", "tail"])
        self.assertEqual(engine.raw_lines[-1][1], b"tail")
        self.assertTrue(engine.ended)
        with self.assertRaises(EOFError):
            engine.next_raw(WAIT)

    def test_text_drops_the_line_end_and_raw_keeps_the_bytes(self):
        engine = self.engine
        engine.send("crlf")
        engine.send("bytes")
        engine.send(b"echo \xc3\xa9")
        self.assertEqual(engine.next_raw(WAIT)[0], b"crlf\r\n")
        self.assertEqual(engine.next_raw(WAIT)[0], b"\xff\xfe\n")
        self.assertEqual(engine.next_line(WAIT)[0], "\u00e9")
        self.assertEqual([line for _, line in engine.lines], ["crlf", "\ufffd\ufffd", "\u00e9"])

    def test_a_burst_of_lines_arrives_whole_and_in_order(self):
        # Many reads of the pipe, lines cut at read boundaries: none may be
        # lost, split or joined.
        count = 50000
        self.engine.send("burst %d" % count)
        self.engine.send("echo done")
        lines = self.engine.read_until("done", WAIT)
        self.assertEqual([line for _, line in lines[:-1]], ["line %d" % i for i in range(count)])

    def test_standard_error_is_collected_apart(self):
        engine = self.engine
        engine.send("err oops")
        engine.send("echo out")
        engine.wait_for("out", WAIT)
        self.assertEqual(engine.close(), 0)
        self.assertEqual(engine.stderr, b"oops\n")
        self.assertEqual([line for _, line in engine.lines], ["out"])

        quiet = fake(capture_stderr=False)
        quiet.send("err oops")
        self.assertEqual(quiet.close(), 0)
        self.assertEqual(quiet.stderr, b"")

    def test_close_sends_quit_and_kills_an_engine_that_ignores_it(self):
        self.assertEqual(self.engine.close(), 0)
        self.assertEqual(self.engine.close(), 0)  # closing twice gives the status again

        deaf = fake()
        deaf.send("deaf")
        deaf.send("echo ready")
        deaf.wait_for("ready", WAIT)
        self.assertLess(deaf.close(timeout=0.2), 0)  # killed by a signal

    def test_the_end_of_input_ends_the_engine(self):
        self.engine.close_stdin()
        self.assertEqual(self.engine.wait(WAIT), 0)
        self.assertEqual(self.engine.drain(WAIT), [])
        with self.assertRaises(OSError):
            self.engine.send("echo too late")

    def test_drain_waits_for_the_end_of_the_output(self):
        engine = self.engine
        engine.send("echo last")
        with self.assertRaises(TimeoutError):
            engine.drain(0.2)
        engine.close_stdin()
        self.assertEqual([line for _, line in engine.drain(WAIT)], ["last"])

    def test_keep_read_false_forgets_what_was_read(self):
        engine = fake(keep_read=False)
        try:
            for text in ("a", "b", "c"):
                engine.send("echo " + text)
            engine.wait_for("b", WAIT)
            engine.wait_for("c", WAIT)
            engine.send("echo d")
            engine.send("echo e")
            self.assertEqual(engine.wait_for("e", WAIT)[0], "e")
            self.assertEqual(engine.lines, [])
        finally:
            engine.kill()

    def test_a_pattern_of_another_type_is_refused(self):
        with self.assertRaises(TypeError):
            self.engine.wait_for(42, WAIT)

    def test_a_program_that_does_not_exist_raises_oserror(self):
        with self.assertRaises(OSError):
            EngineProcess([os.path.join(os.path.dirname(os.path.abspath(__file__)), "no-such-engine")])


class PeakRssTest(unittest.TestCase):
    @unittest.skipUnless(os.path.exists("/proc/self/status"), "needs /proc")
    def test_a_running_process_has_a_peak_and_a_missing_one_none(self):
        engine = fake()
        try:
            peak = engine.peak_rss_kib()
            self.assertIsInstance(peak, int)
            self.assertGreater(peak, 0)
            self.assertGreater(peak_rss_kib(os.getpid()), 0)
        finally:
            engine.kill()
        # Reaped: its /proc entry is gone (pid 0 never has one).
        self.assertIsNone(peak_rss_kib(0))


@unittest.skipUnless(os.environ.get("KORVANE"), "KORVANE names no engine binary")
class RealEngineTest(unittest.TestCase):
    def test_uci_answer_and_a_search(self):
        with EngineProcess([os.environ["KORVANE"]]) as engine:
            engine.send("uci")
            lines = [line for _, line in engine.read_until(re.compile("^uciok$"), WAIT)]
            self.assertEqual(lines, ["id name Korvane 0.1.0 AB", "id author Pelmorin", "uciok"])
            engine.send("position startpos")
            engine.send("go depth 1")
            engine.send("wait")
            lines = [line for _, line in engine.read_until("bestmove ", WAIT)]
            self.assertEqual(lines, ["info depth 1", "info score cp 50", "info nodes 1", "info pv b1c3 ",
                                     "bestmove b1c3"])
        self.assertEqual(engine.poll(), 0)
        self.assertEqual(engine.stderr, b"")


if __name__ == "__main__":
    unittest.main()
