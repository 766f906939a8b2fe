#include "util/output.hpp"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/process.hpp"

namespace korvane {

namespace {
std::mutex output_mutex;
}

void write_line(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text += '\n';
    const std::lock_guard<std::mutex> lock(output_mutex);
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
}

void write_lines(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (const std::string_view line : lines) {
        text.append(line);
        text += '\n';
    }
    const std::lock_guard<std::mutex> lock(output_mutex);
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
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
