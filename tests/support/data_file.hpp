#pragma once

// Where the tests' data files (tests/data/) are: beside this folder in the
// source tree, or under tests/ of the working directory when the sources
// have moved since the build.

#include <filesystem>
#include <string_view>

namespace korvane::testing {

inline std::filesystem::path data_file(std::string_view name) {
    const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path().parent_path();
    const std::filesystem::path candidates[] = {here / "data" / name, std::filesystem::path("tests") / "data" / name};
    for (const auto& p : candidates)
        if (std::filesystem::exists(p)) return p;
    return candidates[0];
}

}  // namespace korvane::testing
