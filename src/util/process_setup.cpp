#include "util/process_setup.hpp"

#include <cstdlib>

#if defined(__EMSCRIPTEN__)
#include <iostream>

#include "web/input_queue.hpp"
#endif

namespace korvane {

#if defined(__EMSCRIPTEN__)

// In WebAssembly standard input is the host's queue of bytes (the page's
// worker, or node's own standard input, pushes them): the command loop
// blocks on it as on a pipe. Output needs nothing: the runtime passes each
// line on to the host when its line end is written.
void prepare_process() { std::cin.rdbuf(&host_input_buffer()); }

// The runtime's exit, called on a thread other than its main one, hands the
// exit to the main thread (which stops every worker and tells the host) and
// unwinds the calling thread. std::_Exit instead waits for the main thread to
// end the process and, its worker not stopped yet, runs on into a trap.
void end_process(int status) { std::exit(status); }

#else

// On POSIX systems the standard streams are already byte streams and the
// clocks are fine-grained: nothing to do.
void prepare_process() {}

void end_process(int status) { std::_Exit(status); }

#endif

}  // namespace korvane
