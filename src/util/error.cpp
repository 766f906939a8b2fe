#include "util/error.hpp"

#include <cstdio>

namespace korvane {

namespace {

void append_indented(std::string& out, const std::string& text, const std::string& indent) {
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        if (!first) out += indent;
        out.append(text, start, nl == std::string::npos ? std::string::npos : nl - start);
        if (nl == std::string::npos) break;
        out += '\n';
        start = nl + 1;
        first = false;
    }
}

}  // namespace

std::string Error::full_report() const {
    std::string out = message;
    if (causes.empty()) return out;
    out += "\n\nCaused by:";
    if (causes.size() == 1) {
        out += "\n    ";
        append_indented(out, causes.front(), "    ");
        return out;
    }
    for (std::size_t i = 0; i < causes.size(); ++i) {
        char index[32];
        std::snprintf(index, sizeof index, "%5zu: ", i);
        out += '\n';
        out += index;
        append_indented(out, causes[i], "       ");
    }
    return out;
}

}  // namespace korvane
