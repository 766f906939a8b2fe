#include "platform/memory_limits.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/memory.hpp"

#if defined(__unix__) || defined(__APPLE__)
#if !defined(__EMSCRIPTEN__)
#include <sys/resource.h>
#define KORVANE_HAS_RLIMIT 1
#endif
#endif

namespace korvane {

namespace {

// A limit at or above this means none (cgroup v1 shows "no limit" as the
// largest page multiple below 2^63).
constexpr std::uint64_t NO_LIMIT_FROM = std::uint64_t{1} << 62;

// The lines of a text, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// The words of a line, split at spaces.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find(' '), line.size());
        words.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return words;
}

bool list_has(std::string_view list, std::string_view item) {
    while (true) {
        const std::size_t end = std::min(list.find(','), list.size());
        if (list.substr(0, end) == item) return true;
        if (end == list.size()) return false;
        list.remove_prefix(end + 1);
    }
}

// A path of mountinfo, whose spaces, tabs, newlines and backslashes are
// written as octal escapes ("\040").
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string_view digits = text.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// A limit file's text as a limit: a decimal number of bytes, or none.
std::optional<std::size_t> read_limit(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, value);
    if (text.empty() || read.ec != std::errc() || read.ptr != end || value >= NO_LIMIT_FROM) return std::nullopt;
    return static_cast<std::size_t>(std::min<std::uint64_t>(value, SIZE_MAX));
}

std::optional<std::size_t> smaller(std::optional<std::size_t> a, std::optional<std::size_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// The smallest limit in `file` of the directories from the cgroup at `path`
// of a hierarchy mounted at `mount_point` with root `root`, up to the mount
// point.
std::optional<std::size_t> limit_along(const std::string& mount_point, const std::string& root, std::string_view path,
                                       const char* file, const ReadFile& read) {
    std::string relative;
    if (root == "/") relative = path;
    else if (path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/'))
        relative = path.substr(root.size());
    // Else the cgroup lies outside what the mount shows: its root, the mount
    // point, is the cgroup.
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    std::optional<std::size_t> limit;
    while (true) {
        std::string dir = mount_point;
        if (!relative.empty()) dir += relative.front() == '/' ? relative : "/" + relative;
        if (const std::optional<std::string> text = read(dir + "/" + file)) limit = smaller(limit, read_limit(*text));
        if (relative.empty()) break;
        const std::size_t slash = relative.rfind('/');
        relative.resize(slash == std::string::npos ? 0 : slash);
    }
    return limit;
}

}  // namespace

std::optional<std::size_t> cgroup_memory_limit(std::string_view proc_self_cgroup, std::string_view mountinfo,
                                               const ReadFile& read) {
    // The cgroup paths: of the v1 hierarchy with the memory controller, and
    // of the v2 hierarchy.
    std::optional<std::string_view> v1_path, v2_path;
    for (const std::string_view line : lines_of(proc_self_cgroup)) {
        const std::size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        const std::size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path.front() != '/') continue;
        if (id == "0" && controllers.empty()) v2_path = path;
        else if (list_has(controllers, "memory")) v1_path = path;
    }
    if (!v1_path && !v2_path) return std::nullopt;

    std::optional<std::size_t> limit;
    for (const std::string_view line : lines_of(mountinfo)) {
        // "id parent major:minor root mount-point options [optional...] -
        // type source super-options"
        const std::vector<std::string_view> words = words_of(line);
        const auto dash = std::find(words.begin(), words.end(), std::string_view("-"));
        if (words.size() < 5 || dash - words.begin() < 5 || words.end() - dash < 2) continue;
        const std::string_view type = dash[1];
        const std::string_view options = words.end() - dash >= 4 ? dash[3] : std::string_view();
        const std::string root = unescape(words[3]);
        const std::string mount_point = unescape(words[4]);
        if (type == "cgroup" && v1_path && list_has(options, "memory"))
            limit = smaller(limit, limit_along(mount_point, root, *v1_path, "memory.limit_in_bytes", read));
        else if (type == "cgroup2" && v2_path)
            limit = smaller(limit, limit_along(mount_point, root, *v2_path, "memory.max", read));
    }
    return limit;
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__)

namespace {

std::optional<std::string> read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

#endif

#if defined(KORVANE_HAS_RLIMIT)
namespace {
std::size_t to_size(rlim_t value) { return static_cast<std::size_t>(std::min<std::uint64_t>(value, SIZE_MAX)); }
}  // namespace
#endif

MemoryLimits process_memory_limits() {
    MemoryLimits limits;
    limits.physical = physical_memory_bytes();
    // The perft mode's workers (one per CPU), or the command loop's search
    // thread, two timers (the one of an ended search may still be on its
    // way out) and the thread that gives an emptied table's old block back:
    // the larger set, with two to spare.
    limits.threads = std::max(std::thread::hardware_concurrency(), 4u) + 2;
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    const std::optional<std::string> cgroup = read_text_file("/proc/self/cgroup");
    const std::optional<std::string> mountinfo = read_text_file("/proc/self/mountinfo");
    if (cgroup && mountinfo) limits.cgroup = cgroup_memory_limit(*cgroup, *mountinfo, read_text_file);
#endif
#if defined(KORVANE_HAS_RLIMIT)
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            limits.address_space = smaller(limits.address_space, to_size(limit.rlim_cur));
    }
    // A thread's stack is as large as the stack limit where that is larger
    // (the C library takes it as the default size).
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY)
        limits.thread_stack = std::max(limits.thread_stack, to_size(stack.rlim_cur));
#endif
    return limits;
}

}  // namespace korvane
