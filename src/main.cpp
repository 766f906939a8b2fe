// The entry: no argument runs the UCI command loop, "gui" runs it in the
// front-end mode (uci/protocol.hpp), and so does no argument when the
// program runs under the name korvane-gui; "bench", "iterbench", "perft" and
// "auto" run their tools and end; "--help", "-h" and "--version" print the
// usage or the version; any other first argument ends the program at once
// with success.

#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "tools/args.hpp"
#include "tools/autoplay.hpp"
#include "tools/benchmark.hpp"
#include "tools/command_line.hpp"
#include "tools/perft.hpp"
#include "uci/uci.hpp"
#include "util/error.hpp"
#include "util/output.hpp"

namespace {

using namespace korvane;

// The report of a run that failed: "Error: " and the error's full report on
// standard error. The caller ends with status 1.
void report_failure(const Error& error) { write_error_line("Error: " + error.full_report()); }

// The tool named by `mode`, with the arguments after it; the exit status.
int run_tool(const std::string& mode, WordCursor& rest) {
    if (mode == "bench" || mode == "iterbench") {
        const std::uint8_t depth = get_parameter_u8(rest, 7);
        const std::uint8_t steps = get_parameter_u8(rest, 5);
        if (mode == "bench") run_simple_benchmark(depth, steps);
        else run_iterative_benchmark(depth, steps);
        return 0;
    }
    if (mode == "perft") {
        const Status status = run_perft_mode(rest);
        if (status) return 0;
        report_failure(status.error());
        return 1;
    }
    if (mode == "auto") {
        const Status status = autoplay(get_parameter_u64(rest, 1000));
        if (status) return 0;
        report_failure(status.error());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    prepare_process();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Started as korvane-gui without arguments (a GUI or client that passes
    // none): the front-end mode, as "gui" gives it. Any argument keeps its
    // meaning under either name.
    if (args.empty() || args.front() == "gui") {
        const bool front_end = !args.empty() || (argc > 0 && is_front_end_program_name(argv[0]));
        // A search thread may still be running when the loop ends ("quit"
        // or the end of the input during a search): the process ends without
        // waiting for it.
        // The front-end mode also plays on a "position" longer than the
        // game record holds, where the default loop refuses it.
        const Status status = front_end ? uci_talk(UciMode::Gui, LongGames::PlayOn) : uci_talk();
        if (!status) report_failure(status.error());
        exit_after_output(status ? 0 : 1);
    }
    if (args.front() == "--help" || args.front() == "-h") {
        write_line(usage_text());
        return 0;
    }
    if (args.front() == "--version") {
        write_line(version_text());
        return 0;
    }
    const std::vector<std::string_view> words(args.begin() + 1, args.end());
    WordCursor rest(words);
    return run_tool(args.front(), rest);
}
