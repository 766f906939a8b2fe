#pragma once

// A live engine process for end-to-end tests, driven line by line the way a
// front end does: send a command, read the answers as they come, react to
// them, and at the end close its input and collect its exit status. The
// process is killed when the object goes, so a hanging engine fails the test
// instead of hanging the suite.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/process.hpp"

namespace korvane::testing {

// A live engine, driven line by line the way a front end does: it sends a
// command, reads the answers as they come, and reacts to them.
class LiveEngine {
public:
    // How the engine's standard input is opened: a plain pipe, or one in
    // non-blocking mode (its reads find no byte, EAGAIN, until a line is sent).
    enum class Input { Blocking, NonBlocking };

    // `args`: the engine's command-line arguments ("gui" for the front-end
    // mode).
    explicit LiveEngine(Input input = Input::Blocking, const std::vector<std::string>& args = {}) {
        int in_pipe[2], out_pipe[2];
        if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return;
        if (input == Input::NonBlocking) fcntl(in_pipe[0], F_SETFL, fcntl(in_pipe[0], F_GETFL) | O_NONBLOCK);
        // Built before the fork: the child only calls what is safe there.
        const std::string program = engine_path();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(in_pipe[0]);
        close(out_pipe[1]);
        in_ = in_pipe[1];
        out_ = out_pipe[0];
        signal(SIGPIPE, SIG_IGN);
    }
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;
    ~LiveEngine() {
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t w = write(in_, text.data() + done, text.size() - done);
            if (w <= 0) return;
            done += static_cast<std::size_t>(w);
        }
    }

    // The next line, or nothing when none arrives within `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t r = read(out_, chunk, sizeof chunk);
            if (r <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(r));
        }
    }

    // Lines up to and including the first one starting with `prefix`.
    std::vector<std::string> read_until(std::string_view prefix,
                                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::vector<std::string> lines;
        while (const std::optional<std::string> line = read_line(limit)) {
            lines.push_back(*line);
            if (line->rfind(prefix, 0) == 0) return lines;
        }
        ADD_FAILURE() << "no line starting with " << prefix;
        return lines;
    }

    // Closes standard input and returns the exit status.
    int finish() {
        close(in_);
        in_ = -1;
        int status = 0;
        for (int i = 0; i < 600; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace korvane::testing
