#pragma once

// Starting a thread as an ordinary failure: the system may refuse one (an
// address-space limit leaves no room for its stack, a limit on processes is
// reached), and the engine reports that and goes on instead of ending.

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "util/error.hpp"

namespace korvane {

// A thread running `f(args...)`, or the error "could not start the `what`
// thread: " and the system's reason.
template <typename F, typename... Args>
[[nodiscard]] Result<std::thread> start_thread(std::string_view what, F&& f, Args&&... args) {
    try {
        return std::thread(std::forward<F>(f), std::forward<Args>(args)...);
    } catch (const std::system_error& e) {
        return Error("could not start the " + std::string(what) + " thread: " + e.code().message());
    }
}

}  // namespace korvane
