#pragma once

// Process-wide matters that differ between platforms: the set-up done once at
// the start of main (standard streams, timers, the console), and how the
// process ends while other threads may still run. The portable default does
// nothing special; this file is the one place that knows what each platform
// needs.

namespace korvane {

void prepare_process();

// Ends the process at once with `status`, whatever its other threads are
// doing, without running destructors of static objects.
[[noreturn]] void end_process(int status);

}  // namespace korvane
