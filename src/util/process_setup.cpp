#include "util/process_setup.hpp"

namespace korvane {

// On POSIX systems the standard streams are already byte streams and the
// clocks are fine-grained: nothing to do.
void prepare_process() {}

}  // namespace korvane
