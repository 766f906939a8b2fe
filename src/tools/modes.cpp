#include "tools/modes.hpp"

#include <iostream>

#include "tools/args.hpp"
#include "tools/perft.hpp"

namespace korvane {

int run_main(std::span<const std::string> args) {
    if (args.empty()) {
        // The UCI command loop arrives with the front end.
        return 0;
    }
    const std::string& mode = args.front();
    const std::span<const std::string> rest = args.subspan(1);
    if (mode == "perft") return run_perft_mode(rest);
    return 0;
}

}  // namespace korvane
