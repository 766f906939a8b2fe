#pragma once

// Where the tests' data files (tests/data/) are: beside this folder in the
// source tree, or under tests/ of the working directory when the sources
// have moved since the build.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>

namespace korvane::testing {

inline std::filesystem::path data_file(std::string_view name) {
    const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path().parent_path();
    const std::filesystem::path candidates[] = {here / "data" / name, std::filesystem::path("tests") / "data" / name};
    for (const auto& p : candidates)
        if (std::filesystem::exists(p)) return p;
    return candidates[0];
}

// The data file opened for reading; a failure of the running test when it
// cannot be read.
inline std::ifstream open_data_file(std::string_view name) {
    const std::filesystem::path path = data_file(name);
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return in;
}

}  // namespace korvane::testing
