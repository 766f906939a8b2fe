#pragma once

// Runs the engine binary as a child process for end-to-end tests: feeds it a
// standard input text, collects standard output and standard error, and
// reports the exit status. A run that outlives its time limit is killed and
// reported as timed out, so a hanging engine fails the test instead of
// hanging the suite.

#include <chrono>
#include <string>
#include <vector>

namespace korvane::testing {

struct ProcessResult {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 when killed by a signal or timed out
    int signal = 0;
    bool timed_out = false;
};

// `args` excludes the program name. `close_stdin` false keeps the input open
// after `input` has been written until the process ends or the time limit.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                          std::chrono::milliseconds limit = std::chrono::seconds(60), bool close_stdin = true);

// Path of the engine under test (set by CMake through KORVANE_BINARY).
std::string engine_path();

// Splits text into lines without their terminators.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace korvane::testing
