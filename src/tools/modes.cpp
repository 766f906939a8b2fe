#include "tools/modes.hpp"

#include <iostream>
#include <string_view>
#include <vector>

#include "tools/args.hpp"
#include "tools/autoplay.hpp"
#include "tools/benchmark.hpp"
#include "tools/perft.hpp"
#include "uci/uci.hpp"
#include "util/output.hpp"

namespace korvane {

int run_main(std::span<const std::string> args) {
    if (args.empty()) {
        // A search thread may still be running when the loop ends ("quit"
        // or the end of the input during a search): the process ends without
        // waiting for it.
        const Status status = uci_talk();
        if (status) exit_after_output(0);
        std::cerr << "Error: " << status.error().full_report() << std::endl;
        exit_after_output(1);
    }
    const std::string& mode = args.front();
    const std::vector<std::string_view> words(args.begin() + 1, args.end());
    WordCursor rest(words);
    if (mode == "bench" || mode == "iterbench") {
        const std::uint8_t depth = get_parameter_u8(rest, 7);
        const std::uint8_t steps = get_parameter_u8(rest, 5);
        if (mode == "bench") run_simple_benchmark(depth, steps);
        else run_iterative_benchmark(depth, steps);
        return 0;
    }
    if (mode == "perft") return run_perft_mode(rest);
    if (mode == "auto") {
        autoplay(get_parameter_u64(rest, 1000));
        return 0;
    }
    return 0;
}

}  // namespace korvane
