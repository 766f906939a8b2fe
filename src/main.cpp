// The entry: no argument runs the UCI loop; a mode word runs a tool.

#include <iostream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "tools/modes.hpp"

int main(int argc, char** argv) {
    korvane::prepare_process();
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return korvane::run_main(args);
}
