#include "util/output.hpp"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/process.hpp"
#include "util/error.hpp"

namespace korvane {

namespace {

std::mutex output_mutex;

// Output that cannot be written (a full disk, a pipe its reader has closed,
// a device that refuses it) ends the program at the first line that fails:
// the engine's output is its whole work, so a run that lost it must not end
// as a success. The report is that of any failed run, "Error: " and the
// full report on standard error, with the system's reason as the cause,
// and the status is 1. Called with the output lock held and never
// released, so no other thread writes a line after the failed one.
[[noreturn]] void end_on_failed_output(int saved_errno) {
    const std::string reason =
        saved_errno != 0 ? std::generic_category().message(saved_errno) : std::string("the stream refused it");
    const std::string report = "Error: " + Error("Failed to write to stdout", {reason}).full_report() + '\n';
    std::cerr.write(report.data(), static_cast<std::streamsize>(report.size()));
    std::cerr.flush();
    end_process(1);
}

// Writes and flushes `text` on standard output; the output lock is held.
void write_out(const std::string& text) {
    errno = 0;
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
    if (!std::cout) end_on_failed_output(errno);
}

}  // namespace

void write_line(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text += '\n';
    const std::lock_guard<std::mutex> lock(output_mutex);
    write_out(text);
}

void write_lines(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (const std::string_view line : lines) {
        text.append(line);
        text += '\n';
    }
    const std::lock_guard<std::mutex> lock(output_mutex);
    write_out(text);
}

void write_error_line(std::string_view line) {
    const std::lock_guard<std::mutex> lock(output_mutex);
    std::cout.flush();
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.put('\n');
    std::cerr.flush();
}

void exit_after_output(int status) {
    output_mutex.lock();  // held until the end: no thread writes any more
    std::cout.flush();
    std::cerr.flush();
    end_process(status);
}

}  // namespace korvane
