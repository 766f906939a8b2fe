#include "util/output.hpp"

#include <iostream>
#include <mutex>
#include <string>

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

}  // namespace korvane
