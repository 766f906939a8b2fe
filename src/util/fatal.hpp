#pragma once

// The one way the engine ends on an internal failure: a broken invariant, a
// thread that cannot be created. Ordinary failures are returned as error
// values instead (util/error.hpp).

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace korvane {

// Writes `message` and a line feed to standard error and aborts the process.
[[noreturn]] void fatal(std::string_view message);

// Starts a thread running `f(args...)`. A thread that cannot be created ends
// the program with the message "failed to spawn thread: " and the reason.
template <typename F, typename... Args>
[[nodiscard]] std::thread spawn_thread(F&& f, Args&&... args) {
    try {
        return std::thread(std::forward<F>(f), std::forward<Args>(args)...);
    } catch (const std::system_error& e) {
        fatal(std::string("failed to spawn thread: ") + e.what());
    }
}

}  // namespace korvane
