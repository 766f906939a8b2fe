#pragma once

// Runs the engine binary as a child process for end-to-end tests: feeds it a
// standard input text, collects standard output and standard error, and
// reports the exit status. A run that outlives its time limit is killed and
// reported as timed out, so a hanging engine fails the test instead of
// hanging the suite.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace korvane::testing {

// A started child process and the test's ends of the pipes that are its
// standard input, output and error. pid is -1 when it could not be started.
struct ChildProcess {
    pid_t pid = -1;
    int in = -1;   // written by the test, read by the child as standard input
    int out = -1;  // the child's standard output
    int err = -1;  // the child's standard error
};

// The exit status of a child whose program could not be run.
inline constexpr int NOT_STARTED = 127;

// Code run in a started child after its standard streams are connected and
// just before its program replaces it: to set limits, restore a signal's
// default action or connect a stream elsewhere. It may end the child with
// _exit. Only what is safe after fork belongs there (no allocation).
using ChildHook = std::function<void()>;

// Starts `program` with `args` (without the program name) in a child process
// whose standard streams are pipes to the test. The test closes the ends it
// is given and reaps the child.
[[nodiscard]] ChildProcess start_process(const std::string& program, const std::vector<std::string>& args,
                                         const ChildHook& in_child = {});

struct ProcessResult {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 when killed by a signal or timed out
    int signal = 0;
    bool timed_out = false;
};

// `args` excludes the program name. `close_stdin` false keeps the input open
// after `input` has been written until the process ends or the time limit.
// `in_child` runs in the child before the program starts (start_process).
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                          std::chrono::milliseconds limit = std::chrono::seconds(60), bool close_stdin = true,
                          const ChildHook& in_child = {});

// Path of the engine under test (set by CMake through KORVANE_BINARY).
std::string engine_path();

// Splits text into lines without their terminators.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace korvane::testing
