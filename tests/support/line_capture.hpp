#pragma once

// Captures what the engine writes to std::cout, line by line, for tests
// that run a search in-process. Thread-safe: a search thread may write while
// the test reads.

#include <functional>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace korvane::testing {

// Collects what is written to std::cout line by line while it lives, and
// calls `on_line` on every finished line (on the writing thread).
class LineCapture : public std::streambuf {
public:
    explicit LineCapture(std::function<void(const std::string&)> on_line = {}) : on_line_(std::move(on_line)) {
        old_ = std::cout.rdbuf(this);
    }
    ~LineCapture() override { std::cout.rdbuf(old_); }
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;

    std::vector<std::string> lines() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::string partial() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return current_;
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) {
            if (s[i] != '\n') {
                const std::lock_guard<std::mutex> lock(mutex_);
                current_ += s[i];
                continue;
            }
            std::string line;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                line = std::move(current_);
                current_.clear();
                lines_.push_back(line);
            }
            if (on_line_) on_line_(line);
        }
        return n;
    }

private:
    std::function<void(const std::string&)> on_line_;
    std::streambuf* old_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::string current_;
};

}  // namespace korvane::testing
