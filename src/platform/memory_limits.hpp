#pragma once

// How much memory this process may use: the machine's physical memory, the
// limit of the memory cgroup it runs in (containers, systemd services) and
// its address-space limits (`ulimit -v`, `ulimit -d`). The transposition
// table takes its cap from these (table_cap in search/table.hpp).
//
// The cgroup's limit is read from three kinds of text: /proc/self/cgroup
// (which cgroup the process is in, per hierarchy), /proc/self/mountinfo
// (where each hierarchy is mounted, and which of its directories the mount
// shows as its root) and the limit files along the cgroup's path. Reading
// them is kept apart from the system (cgroup_memory_limit takes the texts
// and a reader of files), so that every layout can be tested without one.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct MemoryLimits {
    // The machine's physical memory in bytes; 0 where it cannot be known.
    std::size_t physical = 0;
    // The memory cgroup's limit in bytes: the smallest along the cgroup's
    // path; none where no limit applies or none could be read.
    std::optional<std::size_t> cgroup;
    // The smaller of the soft RLIMIT_AS and RLIMIT_DATA limits in bytes;
    // none where both are unlimited.
    std::optional<std::size_t> address_space;
    // The threads the program may start beside its main thread, each with a
    // stack of `thread_stack` bytes of address space: the perft mode starts
    // one per CPU.
    std::size_t threads = 1;
    std::size_t thread_stack = std::size_t{8} << 20;
};

// The text of the file at `path`, or none when it cannot be read.
using ReadFile = std::function<std::optional<std::string>(const std::string& path)>;

// The limit of the memory cgroup that `proc_self_cgroup` (the text of
// /proc/self/cgroup) names, in bytes, or none.
//
// A cgroup v1 hierarchy with the "memory" controller ("4:memory:/path") is
// looked up among the "cgroup" mounts of `mountinfo` whose options name
// "memory", and its limit file is memory.limit_in_bytes; the v2 hierarchy
// ("0::/path") among the "cgroup2" mounts, with memory.max. Where both are
// found the smaller limit holds. The cgroup's directory is the mount point
// joined with the path less the mount's root: a container's mount of its
// own cgroup has that cgroup as its root. A path outside the mount's root
// leads to the mount point itself.
//
// A limit may sit on any ancestor (a service's slice, a container's parent),
// so every directory from the cgroup's own up to the mount point is read and
// the smallest limit holds; a directory whose file cannot be read is passed
// over, so that where the listed path does not exist under the mount (a
// container without its own cgroup namespace) the mount's root still gives
// the limit. "max", a value of 2^62 or more (cgroup v1 writes about 2^63 for
// none) and text that is not a number mean no limit.
[[nodiscard]] std::optional<std::size_t> cgroup_memory_limit(std::string_view proc_self_cgroup,
                                                             std::string_view mountinfo, const ReadFile& read);

// The limits of this process as the system reports them now.
[[nodiscard]] MemoryLimits process_memory_limits();

}  // namespace korvane
