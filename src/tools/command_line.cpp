#include "tools/command_line.hpp"

#include <cctype>

#include "korvane_version.hpp"

namespace korvane {

namespace {

#define KORVANE_STRINGIFY_VALUE(x) #x
#define KORVANE_STRINGIFY(x) KORVANE_STRINGIFY_VALUE(x)

// The compiler and its version, as the preprocessor knows them.
constexpr std::string_view compiler_text() {
#if defined(__EMSCRIPTEN__)
    return "emscripten clang++ " KORVANE_STRINGIFY(__clang_major__) "." KORVANE_STRINGIFY(
        __clang_minor__) "." KORVANE_STRINGIFY(__clang_patchlevel__);
#elif defined(__clang__)
    return "clang++ " KORVANE_STRINGIFY(__clang_major__) "." KORVANE_STRINGIFY(__clang_minor__) "." KORVANE_STRINGIFY(
        __clang_patchlevel__);
#elif defined(__GNUC__)
    return "g++ " KORVANE_STRINGIFY(__GNUC__) "." KORVANE_STRINGIFY(__GNUC_MINOR__) "." KORVANE_STRINGIFY(
        __GNUC_PATCHLEVEL__);
#else
    return "an unknown compiler";
#endif
}

// The processor and the system the engine was built for.
constexpr std::string_view target_text() {
#if defined(__EMSCRIPTEN__)
    return "WebAssembly";
#elif defined(_WIN32) && defined(__x86_64__)
    return "Windows x86-64";
#elif defined(_WIN32)
    return "Windows";
#elif defined(__linux__) && defined(__x86_64__)
    return "Linux x86-64";
#elif defined(__linux__) && defined(__aarch64__)
    return "Linux aarch64";
#elif defined(__linux__)
    return "Linux";
#elif defined(__APPLE__)
    return "macOS";
#else
    return "an unknown system";
#endif
}

#undef KORVANE_STRINGIFY
#undef KORVANE_STRINGIFY_VALUE

bool ends_with_exe(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view suffix = name.substr(name.size() - 4);
    return suffix[0] == '.' && std::tolower(static_cast<unsigned char>(suffix[1])) == 'e' &&
           std::tolower(static_cast<unsigned char>(suffix[2])) == 'x' &&
           std::tolower(static_cast<unsigned char>(suffix[3])) == 'e';
}

}  // namespace

bool is_front_end_program_name(std::string_view program) {
    const std::size_t slash = program.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
    // Windows keeps ".exe" in argv[0] as the user or the GUI typed it, in
    // any case; the rest of the name is matched exactly.
    if (ends_with_exe(name)) name.remove_suffix(4);
    return name == FRONT_END_PROGRAM_NAME;
}

std::string usage_text() {
    return "Usage: korvane [MODE [ARGUMENTS]]\n"
           "\n"
           "  korvane                          the UCI command loop on standard input and output\n"
           "  korvane gui                      the UCI loop in the front-end mode, for GUIs: one\n"
           "                                   info line per iteration, mates as mates\n"
           "  korvane-gui                      the front-end mode by the program's name, for\n"
           "                                   programs that cannot pass an argument\n"
           "  korvane bench [DEPTH [STEPS]]    fixed-depth search benchmark (7, 5)\n"
           "  korvane iterbench [DEPTH [STEPS]]\n"
           "                                   iterative-deepening benchmark (7, 5)\n"
           "  korvane perft [DEPTH [\"FEN\" [MOVE...]]]\n"
           "                                   move-path counts per first move (7, the start)\n"
           "  korvane auto [MILLISECONDS]      self-play, that time per move (1000)\n"
           "  korvane --help, -h               this text\n"
           "  korvane --version                the version and the build\n"
           "\n"
           "Any other first word does nothing. The UCI loop reads uci, isready, ucinewgame,\n"
           "position startpos|fen FEN [moves ...], go [wtime btime winc binc movetime depth\n"
           "infinite], stop, wait, show, quit; the front-end mode also setoption, ponderhit\n"
           "and go nodes, mate, searchmoves, ponder.\n"
           "\n"
           "The manual: man korvane (doc/korvane.6 in the tarballs and the zip). The\n"
           "documents: README.md and doc/ beside it, in the sources, the tarballs and the\n"
           "zip; /usr/share/doc/korvane/ with the package.";
}

std::string version_text() {
    return "Korvane " + std::string(KORVANE_VERSION) + " AB\n" + "build: " + std::string(compiler_text()) + ", " +
           std::string(target_text());
}

}  // namespace korvane
