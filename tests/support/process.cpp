#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane::testing {

std::string engine_path() { return KORVANE_BINARY; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

ChildProcess start_process(const std::string& program, const std::vector<std::string>& args,
                           const ChildHook& in_child) {
    ChildProcess child;
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    const auto close_all = [&pipes] {
        for (auto& p : pipes)
            for (int fd : p)
                if (fd >= 0) close(fd);
    };
    for (auto& p : pipes) {
        if (pipe(p) != 0) {
            close_all();
            return child;
        }
    }
    // Built before the fork: the child only calls what is safe there.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        dup2(pipes[0][0], 0);
        dup2(pipes[1][1], 1);
        dup2(pipes[2][1], 2);
        close_all();
        if (in_child) in_child();
        execv(program.c_str(), argv.data());
        _exit(NOT_STARTED);
    }
    if (child.pid < 0) {
        close_all();
        return child;
    }
    close(pipes[0][0]);
    close(pipes[1][1]);
    close(pipes[2][1]);
    child.in = pipes[0][1];
    child.out = pipes[1][0];
    child.err = pipes[2][0];
    return child;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                          std::chrono::milliseconds limit, bool close_stdin, const ChildHook& in_child) {
    ProcessResult result;
    const ChildProcess child = start_process(program, args, in_child);
    if (child.pid < 0) return result;
    const pid_t pid = child.pid;
    const int out_fd = child.out, err_fd = child.err;
    signal(SIGPIPE, SIG_IGN);
    fcntl(child.in, F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t written = 0;
    int in_fd = child.in;
    if (input.empty() && close_stdin) {
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_open) {
            fds[n] = {out_fd, POLLIN, 0};
            out_i = n++;
        }
        if (err_open) {
            fds[n] = {err_fd, POLLIN, 0};
            err_i = n++;
        }
        if (in_fd >= 0 && written < input.size()) {
            fds[n] = {in_fd, POLLOUT, 0};
            in_i = n++;
        }
        const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(wait_ms, 100))) < 0 &&
            errno != EINTR)
            break;
        if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = write(in_fd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if (w < 0 && errno != EAGAIN) written = input.size();
            if (written >= input.size() && close_stdin) {
                close(in_fd);
                in_fd = -1;
            }
        }
        if (out_i >= 0 && (fds[out_i].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t r = read(out_fd, buf, sizeof buf);
            if (r > 0) result.out.append(buf, static_cast<std::size_t>(r));
            else out_open = false;
        }
        if (err_i >= 0 && (fds[err_i].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t r = read(err_fd, buf, sizeof buf);
            if (r > 0) result.err.append(buf, static_cast<std::size_t>(r));
            else err_open = false;
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_fd);
    close(err_fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!result.timed_out) {
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace korvane::testing
