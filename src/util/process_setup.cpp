#include "util/process_setup.hpp"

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

#else

// On POSIX systems the standard streams are already byte streams and the
// clocks are fine-grained: nothing to do.
void prepare_process() {}

#endif

}  // namespace korvane
