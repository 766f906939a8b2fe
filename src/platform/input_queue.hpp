#pragma once

// Standard input for an engine that has no file to read: bytes handed over by
// its host (the browser page's worker, or node reading its own standard
// input) and read by the command loop as if from a pipe.
//
// The host pushes raw bytes as they come, in pieces of any size, and ends the
// input once; the reader blocks until bytes arrive or the input has ended,
// exactly as a read from a pipe does. The bytes are passed on untouched, so
// input that is not valid UTF-8 reaches the command loop's own check.

#include <condition_variable>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace korvane {

struct InputQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::string pending;  // pushed, not yet taken by the reader
    bool ended = false;
};

// Appends bytes for the reader (ignored after end_input).
void push_input(InputQueue& queue, std::string_view bytes);

// Marks the end of the input: once the pending bytes are read, the reader
// sees the end of its stream.
void end_input(InputQueue& queue);

// A read-only stream buffer over a queue: what std::cin reads from when the
// engine runs without a standard input of its own.
class InputQueueBuffer : public std::streambuf {
public:
    explicit InputQueueBuffer(InputQueue& queue) : queue_(queue) {}

protected:
    int_type underflow() override;

private:
    InputQueue& queue_;
    std::string current_;  // the bytes being read, taken from the queue in one piece
};

// The process's one queue and the buffer std::cin reads it through.
[[nodiscard]] InputQueue& host_input();
[[nodiscard]] InputQueueBuffer& host_input_buffer();

}  // namespace korvane
