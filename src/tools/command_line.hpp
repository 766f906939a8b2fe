#pragma once

// The words of the command line that are about the program itself rather
// than a mode: the usage text of --help and -h, the version text of
// --version, and the program name that selects the front-end mode.

#include <string>
#include <string_view>

namespace korvane {

// The name under which the engine runs in the front-end mode without the
// argument "gui", for programs that start an engine without arguments.
inline constexpr std::string_view FRONT_END_PROGRAM_NAME = "korvane-gui";

// True when `program` (the process's first argument, argv[0]) names the
// front-end program: its last path part ("/" or "\" separated), less a
// final ".exe" in any case, is exactly "korvane-gui". Anything else, an
// empty name included, is the default program.
[[nodiscard]] bool is_front_end_program_name(std::string_view program);

// The text that --help and -h print: the modes with their arguments, the
// front-end mode, where the manual and the documents are; no line end at
// the end.
[[nodiscard]] std::string usage_text();

// The text that --version prints: the engine's name and version, then the
// build (compiler and target), on two lines.
[[nodiscard]] std::string version_text();

}  // namespace korvane
