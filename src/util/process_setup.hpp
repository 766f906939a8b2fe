#pragma once

// Process-wide set-up that differs between platforms, done once at the start
// of main: standard streams, timers, the console. The portable default does
// nothing; this file is the one place that knows what each platform needs.

namespace korvane {

void prepare_process();

}  // namespace korvane
