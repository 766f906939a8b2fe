// The entry: no argument runs the UCI loop; a mode word runs a tool.

#include <iostream>
#include <string>
#include <vector>

#include "tools/modes.hpp"
#include "util/process_setup.hpp"

int main(int argc, char** argv) {
    korvane::prepare_process();
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return korvane::run_main(args);
}
