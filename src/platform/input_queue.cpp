#include "platform/input_queue.hpp"

#include <utility>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

namespace korvane {

void push_input(InputQueue& queue, std::string_view bytes) {
    if (bytes.empty()) return;
    {
        const std::lock_guard<std::mutex> lock(queue.mutex);
        if (queue.ended) return;
        queue.pending.append(bytes);
    }
    queue.arrived.notify_one();
}

void end_input(InputQueue& queue) {
    {
        const std::lock_guard<std::mutex> lock(queue.mutex);
        queue.ended = true;
    }
    queue.arrived.notify_one();
}

InputQueueBuffer::int_type InputQueueBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    current_.clear();
    {
        std::unique_lock<std::mutex> lock(queue_.mutex);
        queue_.arrived.wait(lock, [this] { return !queue_.pending.empty() || queue_.ended; });
        // Swapping hands the reader everything pushed so far and keeps both
        // strings' storage for the next round.
        current_.swap(queue_.pending);
    }
    if (current_.empty()) return traits_type::eof();
    char* const begin = current_.data();
    setg(begin, begin, begin + current_.size());
    return traits_type::to_int_type(*begin);
}

InputQueue& host_input() {
    static InputQueue queue;
    return queue;
}

InputQueueBuffer& host_input_buffer() {
    static InputQueueBuffer buffer(host_input());
    return buffer;
}

}  // namespace korvane

#ifdef __EMSCRIPTEN__

// Called by the host's JavaScript (src/platform/host_io.js) on the runtime's main
// thread; the command loop reads on a thread of its own.
extern "C" {

EMSCRIPTEN_KEEPALIVE void korvane_push_input(const char* bytes, std::size_t length) {
    korvane::push_input(korvane::host_input(), std::string_view(bytes, length));
}

EMSCRIPTEN_KEEPALIVE void korvane_end_input() { korvane::end_input(korvane::host_input()); }

}  // extern "C"

#endif
