// The command line's words about the program itself (--help, -h, --version)
// and the front-end mode chosen by the program's name (korvane-gui).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "tools/command_line.hpp"

using namespace korvane;
using namespace korvane::testing;

namespace {

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A scratch folder with links to the engine under other names; removed at the end.
class NamedEngines {
public:
    NamedEngines() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-names-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    }
    ~NamedEngines() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    NamedEngines(const NamedEngines&) = delete;
    NamedEngines& operator=(const NamedEngines&) = delete;

    // The path of a symbolic link named `name` to the engine under test.
    std::string link(const std::string& name) const {
        const std::filesystem::path path = std::filesystem::path(folder_) / name;
        std::error_code error;
        if (std::filesystem::is_symlink(path, error)) return path.string();
        std::filesystem::create_symlink(std::filesystem::absolute(engine_path()), path, error);
        return error ? std::string() : path.string();
    }

private:
    std::string folder_;
};

}  // namespace

TEST(CommandLine, FrontEndProgramName) {
    struct Case {
        const char* program;
        bool front_end;
    };
    const Case cases[] = {
        {"korvane-gui", true},
        {"/usr/bin/korvane-gui", true},
        {"./korvane-gui", true},
        {"korvane-gui.exe", true},
        {"korvane-gui.EXE", true},
        {"C:\\Engines\\Korvane\\korvane-gui.exe", true},
        {"korvane", false},
        {"/usr/bin/korvane", false},
        {"korvane.exe", false},
        {"", false},
        {"Korvane-GUI", false},
        {"korvane-gui2", false},
        {"korvane-gui.exe.exe", false},
        {"korvane-gui.sh", false},
        {"xkorvane-gui", false},
        {"korvane-gui/", false},
        {"/opt/korvane-gui/korvane", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_front_end_program_name(c.program), c.front_end) << c.program;
}

TEST(CommandLine, HelpAndVersion) {
    const ProcessResult help = run_process(engine_path(), {"--help"}, "");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, usage_text() + "\n");
    for (const char* needle : {"Usage: korvane", "korvane gui", "korvane-gui", "bench", "iterbench", "perft", "auto",
                               "--version", "man korvane", "doc/"})
        EXPECT_NE(help.out.find(needle), std::string::npos) << needle;
    // -h is the same, and so is --help with more words after it.
    EXPECT_EQ(run_process(engine_path(), {"-h"}, "").out, help.out);
    EXPECT_EQ(run_process(engine_path(), {"--help", "bench"}, "").out, help.out);

    const ProcessResult version = run_process(engine_path(), {"--version"}, "uci\n");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.err, "");
    const std::vector<std::string> lines = lines_of(version.out);
    ASSERT_EQ(lines.size(), 2u) << version.out;
    EXPECT_EQ(lines[0], "Korvane 0.1.0 AB");
    EXPECT_TRUE(starts_with(lines[1], "build: ")) << lines[1];
    EXPECT_NE(lines[1].find(", "), std::string::npos) << lines[1];
}

TEST(CommandLine, OtherWordsStillDoNothing) {
    for (const char* word : {"help", "-help", "--HELP", "-H", "--h", "--help=1", "version", "-v", "-V", "--Version",
                             "--Hash=64", "--", "-"}) {
        const ProcessResult r = run_process(engine_path(), {word}, "uci\n");
        EXPECT_EQ(r.exit_code, 0) << word;
        EXPECT_EQ(r.out, "") << word;
        EXPECT_EQ(r.err, "") << word;
    }
}

TEST(CommandLine, TheNameKorvaneGuiSelectsTheFrontEndMode) {
    // The same search in both modes: the front-end mode prints one line per
    // iteration, the default mode four.
    const std::string input = "position startpos\ngo depth 1\nwait\nquit\n";
    const std::string default_out = run_process(engine_path(), {}, input).out;
    const std::string gui_out = run_process(engine_path(), {"gui"}, input).out;
    ASSERT_TRUE(starts_with(default_out, "info depth 1\n")) << default_out;
    ASSERT_TRUE(starts_with(gui_out, "info depth 1 score ")) << gui_out;

    NamedEngines engines;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool front_end;
    };
    const Case cases[] = {
        {"korvane-gui", {}, true},         {"korvane-gui.exe", {}, true},
        {"korvane-gui", {"gui"}, true},    {"korvane", {}, false},
        {"korvane-gui2", {}, false},       {"Korvane-gui", {}, false},
        {"korvane-gui", {"Bench"}, false},
    };
    for (const Case& c : cases) {
        const std::string program = engines.link(c.name);
        ASSERT_FALSE(program.empty()) << c.name;
        const ProcessResult r = run_process(program, c.args, input);
        EXPECT_EQ(r.exit_code, 0) << c.name;
        if (!c.args.empty() && c.args.front() != "gui") EXPECT_EQ(r.out, "") << c.name;
        else if (c.front_end) EXPECT_TRUE(starts_with(r.out, "info depth 1 score ")) << c.name << ": " << r.out;
        else EXPECT_EQ(r.out, default_out) << c.name;
    }
    // The tool modes keep their meaning under the front-end name.
    EXPECT_EQ(run_process(engines.link("korvane-gui"), {"perft", "1"}, "").out,
              run_process(engine_path(), {"perft", "1"}, "").out);
}
