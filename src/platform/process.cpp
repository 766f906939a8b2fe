#include "platform/process.hpp"

#include <cstdlib>

#if defined(__EMSCRIPTEN__)
#include <chrono>
#include <iostream>
#include <thread>

#include "platform/input_queue.hpp"
#elif defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <mmsystem.h>  // timeBeginPeriod; needs windows.h first

#include <cstdio>
#else
#include <csignal>
#endif

namespace korvane {

#if defined(__EMSCRIPTEN__)

// In WebAssembly standard input is the host's queue of bytes (the page's
// worker, or node's own standard input, pushes them): the command loop
// blocks on it as on a pipe. Output needs nothing: the runtime passes each
// line on to the host when its line end is written.
void prepare_process() { std::cin.rdbuf(&host_input_buffer()); }

// The runtime's own exit (std::exit) frees what the other threads still use
// before it stops them: see process.js. korvane_end_process_js stops every
// worker first, this thread's own among them, frees nothing, and passes the
// status to the host. It runs on the runtime's main thread; this thread
// waits here until its worker is stopped. main runs on a thread of its own
// (PROXY_TO_PTHREAD), so this is never the runtime's main thread.
extern "C" void korvane_end_process_js(int status);

void end_process(int status) {
    korvane_end_process_js(status);
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

#elif defined(_WIN32)

// Windows:
// - The standard streams are switched to binary mode. In the C runtime's
//   default text mode every "\n" written would become "\r\n", so the
//   output would differ from the other platforms byte for byte, and input
//   would end at the first Ctrl-Z byte. In binary mode a CRLF line keeps
//   its "\r", which the UCI loop counts as whitespace, so CRLF lines read
//   like LF lines.
// - The system timer ticks every 15.6 ms by default, so a sleep of a few
//   milliseconds (the timer thread of a timed "go", the search's safety
//   margin of 5 ms) could last a whole tick. One-millisecond timer
//   resolution is asked for; it holds until the process ends.
// - When standard output is a console, its output code page is set to
//   UTF-8, so the board display's chess glyphs show as such rather than as
//   characters of the console's legacy code page. When standard input is a
//   console, its input code page is set to UTF-8 as well, so typed text
//   arrives as the UTF-8 the UCI loop reads (a typed "é" would otherwise be
//   a byte that is not UTF-8, which ends the loop with a read error). Pipes
//   (a chess front end) and files are left alone.
void prepare_process() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    timeBeginPeriod(1);
    DWORD console_mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &console_mode)) SetConsoleOutputCP(CP_UTF8);
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &console_mode)) SetConsoleCP(CP_UTF8);
}

void end_process(int status) { std::_Exit(status); }

#else

// On POSIX systems the standard streams are already byte streams and the
// clocks are fine-grained. A write to a pipe whose reader has gone (a front
// end that quit, "korvane perft 6 | head") would kill the process with
// SIGPIPE by default; the signal is ignored instead, so that write fails
// with EPIPE and ends the program as every failed write does (util/output):
// "Error: Failed to write to stdout" with "Broken pipe" as the cause on
// standard error and status 1, as on Windows, which has no such signal.
// The engine still stops at its first lost line, and a parent that started
// it with the signal ignored sees the same end as one that did not.
void prepare_process() { std::signal(SIGPIPE, SIG_IGN); }

void end_process(int status) { std::_Exit(status); }

#endif

}  // namespace korvane
