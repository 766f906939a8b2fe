#pragma once

// One error value for the whole engine: a message with an optional chain of
// causes, and a small result type that holds either a value or such an error.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvane {

struct Error {
    std::string message;
    std::vector<std::string> causes;  // outermost first

    Error() = default;
    explicit Error(std::string msg) : message(std::move(msg)) {}
    Error(std::string msg, std::vector<std::string> why) : message(std::move(msg)), causes(std::move(why)) {}

    // Wraps this error as the cause of a new outer message.
    [[nodiscard]] Error context(std::string outer) const {
        Error e(std::move(outer));
        e.causes.push_back(message);
        e.causes.insert(e.causes.end(), causes.begin(), causes.end());
        return e;
    }

    // The message, then (when there are causes) an empty line, "Caused by:"
    // and one line per cause: indented by four spaces when there is one,
    // numbered in a five-wide field followed by ": " when there are several.
    // Further lines of a multi-line cause are indented to match.
    [[nodiscard]] std::string full_report() const;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::move(value)) {}
    Result(Error err) : data_(std::move(err)) {}

    [[nodiscard]] bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] T& value() { return std::get<0>(data_); }
    [[nodiscard]] const T& value() const { return std::get<0>(data_); }
    [[nodiscard]] const Error& error() const { return std::get<1>(data_); }

private:
    std::variant<T, Error> data_;
};

// A result without a value: success or an error.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error err) : err_(std::move(err)) {}
    [[nodiscard]] bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const Error& error() const { return *err_; }

private:
    std::optional<Error> err_;
};

}  // namespace korvane
