"""Drive an engine process over its standard streams (Python 3.11, standard
library only).

One helper for every script that talks to an engine (korvane or a peer such
as Debian's stockfish) line by line:

    eng = EngineProcess(["build/release/korvane"])
    eng.send("uci")
    eng.wait_for("uciok", timeout=10)
    sent = eng.send("go depth 3")
    lines = eng.read_until("bestmove ", timeout=60)   # [(t, line), ...]
    status = eng.close()

A reader thread takes every line of the engine's standard output as it
arrives and stamps it with time.monotonic(); send() returns the same clock
just before its write, so the difference of the two is the engine's answer
time. Another thread collects standard error (unless capture_stderr=False,
which sends it to /dev/null).

Lines are kept in arrival order. A cursor marks how far the caller has read:
wait_for(), read_until(), next_line(), next_raw() and new_lines() each start
at the first line not yet read and move the cursor past what they return.
`lines` always holds everything seen so far, read or not.

A line's text is its bytes decoded as UTF-8 (bad bytes replaced) without
the line end ("\\n", or "\\r\\n" as a console under wine writes it). Scripts
that check the exact bytes (valid UTF-8, a line end present) use next_raw()
or `raw_lines`, which keep every line as it came, line end included; the
last piece of output before the end of the stream may lack one.

Patterns (wait_for, read_until) are one of:
  - a str: the line starts with it ("bestmove ", "readyok");
  - a compiled re.Pattern: pattern.search(line) finds something;
  - a callable: called with the line, true for a match.

A wait that runs out of time raises TimeoutError; one that meets the end of
the output first raises EOFError (the exit status, when known, is in the
message). Neither consumes the lines it looked at, so the caller can still
inspect them with new_lines() or `lines`.
"""

import os
import re
import subprocess
import sys
import threading
import time

__all__ = ["EngineProcess", "peak_rss_kib"]


def peak_rss_kib(pid):
    """Peak resident set size (VmHWM) of a running process in KiB, from
    /proc/<pid>/status; None where there is no such file (not Linux, or the
    process is gone) or it has no VmHWM line."""
    try:
        with open("/proc/%d/status" % pid, encoding="ascii", errors="replace") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    fields = line.split()
                    if len(fields) >= 2 and fields[1].isdigit():
                        return int(fields[1])
                    return None
    except OSError:
        return None
    return None


def _matcher(pattern):
    if isinstance(pattern, str):
        return lambda line: line.startswith(pattern)
    if isinstance(pattern, re.Pattern):
        return lambda line: pattern.search(line) is not None
    if callable(pattern):
        return pattern
    raise TypeError("pattern must be a str, a compiled re.Pattern or a callable, not %r" % type(pattern).__name__)


def _text(raw):
    text = raw.decode("utf-8", "replace")
    if text.endswith("\n"):
        text = text[:-1]
        if text.endswith("\r"):
            text = text[:-1]
    return text


class EngineProcess:
    """An engine process with time-stamped output lines.

    argv, env and cwd are passed to subprocess.Popen (env None: this
    process's environment). Starting a program that cannot be run raises
    OSError as Popen does.
    """

    def __init__(self, argv, env=None, cwd=None, *, capture_stderr=True):
        self.argv = list(argv)
        self.proc = subprocess.Popen(
            self.argv,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE if capture_stderr else subprocess.DEVNULL,
            env=env,
            cwd=cwd,
            bufsize=-1,  # buffered streams; send() flushes every line
        )
        self.pid = self.proc.pid
        self._raw = []  # (t, bytes) of every output line, line end kept
        self._cursor = 0  # index of the first line not yet read by the caller
        self._ended = False  # the output stream has closed
        self._cond = threading.Condition()
        self._stderr = bytearray()
        self.last_send = None  # time.monotonic() just before the latest write
        self._reader = threading.Thread(target=self._read_stdout, daemon=True)
        self._reader.start()
        self._err_reader = None
        if capture_stderr:
            self._err_reader = threading.Thread(target=self._read_stderr, daemon=True)
            self._err_reader.start()

    # ---- reader threads ------------------------------------------------------

    def _read_stdout(self):
        stream = self.proc.stdout
        try:
            while True:
                raw = stream.readline()
                if not raw:
                    break
                stamp = time.monotonic()
                with self._cond:
                    self._raw.append((stamp, raw))
                    self._cond.notify_all()
        except (OSError, ValueError):
            pass  # the stream was closed under the reader: treat it as its end
        finally:
            with self._cond:
                self._ended = True
                self._cond.notify_all()

    def _read_stderr(self):
        try:
            while True:
                chunk = self.proc.stderr.read1(65536)
                if not chunk:
                    break
                with self._cond:
                    self._stderr += chunk
        except (OSError, ValueError):
            pass

    # ---- input -----------------------------------------------------------------

    def send(self, line):
        """Writes line and "\\n" (str as UTF-8, or bytes as they are) and
        flushes. Returns time.monotonic() taken just before the write (also
        kept as last_send). A process that has closed its input raises
        BrokenPipeError (an OSError)."""
        data = line if isinstance(line, bytes) else line.encode("utf-8")
        stamp = time.monotonic()
        self.last_send = stamp
        self.proc.stdin.write(data + b"\n")
        self.proc.stdin.flush()
        return stamp

    def close_stdin(self):
        """Closes the engine's standard input (the end of its input)."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass  # the engine has gone already; nothing was left to flush

    # ---- output ----------------------------------------------------------------

    @property
    def lines(self):
        """Every output line so far as (t, text), read or not."""
        with self._cond:
            return [(t, _text(raw)) for t, raw in self._raw]

    @property
    def raw_lines(self):
        """Every output line so far as (t, bytes), line end included."""
        with self._cond:
            return list(self._raw)

    @property
    def ended(self):
        """Whether the output stream has closed (every line is in `lines`)."""
        with self._cond:
            return self._ended

    @property
    def stderr(self):
        """Standard error collected so far (bytes)."""
        with self._cond:
            return bytes(self._stderr)

    def _end_error(self, what):
        status = self.proc.poll()
        return EOFError("%s: engine output ended%s" % (what, "" if status is None else " (exit status %d)" % status))

    def read_until(self, pattern, timeout):
        """Waits up to timeout seconds for the first unread line matching
        pattern; returns the unread lines up to and including it as
        [(t, text), ...] and marks them read."""
        match = _matcher(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            scan = self._cursor
            while True:
                while scan < len(self._raw):
                    text = _text(self._raw[scan][1])
                    scan += 1
                    if match(text):
                        found = [(t, _text(raw)) for t, raw in self._raw[self._cursor : scan]]
                        self._cursor = scan
                        return found
                if self._ended:
                    raise self._end_error("no line matching %s" % _describe(pattern))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no line matching %s within %.1f s" % (_describe(pattern), timeout))
                self._cond.wait(left)

    def wait_for(self, pattern, timeout):
        """The first unread line matching pattern as (text, t); the lines
        before it are marked read too (see read_until)."""
        t, text = self.read_until(pattern, timeout)[-1]
        return text, t

    def next_raw(self, timeout):
        """The next unread line as (bytes, t), line end included."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while self._cursor >= len(self._raw):
                if self._ended:
                    raise self._end_error("no further line")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no further line within %.1f s" % timeout)
                self._cond.wait(left)
            t, raw = self._raw[self._cursor]
            self._cursor += 1
            return raw, t

    def next_line(self, timeout):
        """The next unread line as (text, t)."""
        raw, t = self.next_raw(timeout)
        return _text(raw), t

    def new_lines(self):
        """The unread lines as [(t, text), ...], at once (no waiting); marks
        them read."""
        with self._cond:
            found = [(t, _text(raw)) for t, raw in self._raw[self._cursor :]]
            self._cursor = len(self._raw)
            return found

    def drain(self, timeout):
        """Waits up to timeout seconds for the end of the output, then
        returns the unread lines as new_lines() does. Raises TimeoutError
        (reading nothing) when the output is still open then."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while not self._ended:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("engine output still open after %.1f s" % timeout)
                self._cond.wait(left)
        return self.new_lines()

    # ---- process ---------------------------------------------------------------

    def poll(self):
        """The exit status, or None while the process runs."""
        return self.proc.poll()

    def peak_rss_kib(self):
        """Peak resident set size of the running process in KiB (None off
        Linux or once the process has been reaped)."""
        return peak_rss_kib(self.pid)

    def wait(self, timeout):
        """Waits up to timeout seconds for the process to end and returns its
        exit status (negative: the signal that ended it); TimeoutError when
        it is still running. The reader threads are joined, so `lines` and
        `stderr` are complete afterwards."""
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError("%s still running after %.1f s" % (self.argv[0], timeout)) from None
        self._join_readers(timeout)
        return status

    def kill(self):
        """Ends the process at once (SIGKILL) and returns its exit status."""
        if self.proc.poll() is None:
            self.proc.kill()
        status = self.proc.wait()
        self._join_readers(5.0)
        return status

    def close(self, timeout=5.0):
        """Sends "quit" if the process still runs, closes its input, waits up
        to timeout seconds and kills it after that. Returns the exit status
        (negative after a kill)."""
        if self.proc.poll() is None:
            try:
                self.send("quit")
            except OSError:
                pass  # its input is closed already: waiting is all that is left
        self.close_stdin()
        try:
            return self.wait(timeout)
        except TimeoutError:
            return self.kill()

    def _join_readers(self, timeout):
        # A grandchild that inherited the pipes can keep them open after the
        # process itself ended: do not wait for it forever.
        self._reader.join(timeout)
        if self._err_reader is not None:
            self._err_reader.join(timeout)
        if not self._reader.is_alive():
            self.proc.stdout.close()
        if self._err_reader is not None and not self._err_reader.is_alive():
            self.proc.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def _describe(pattern):
    if isinstance(pattern, str):
        return "%r" % pattern
    if isinstance(pattern, re.Pattern):
        return "/%s/" % pattern.pattern
    return getattr(pattern, "__name__", "the given test")


if __name__ == "__main__":
    # A quick check by hand: the engine's "uci" answer and its peak memory.
    engine = EngineProcess(sys.argv[1:] or [os.path.join(os.path.dirname(__file__), "..", "build", "release", "korvane")])
    engine.send("uci")
    for stamp, text in engine.read_until("uciok", 10.0):
        print("%.3f %s" % (stamp - engine.last_send, text))
    print("peak RSS: %s KiB" % engine.peak_rss_kib())
    sys.exit(engine.close())
