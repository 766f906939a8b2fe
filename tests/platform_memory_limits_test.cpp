// The memory the process may use: the memory cgroup's limit read from the
// texts of /proc/self/cgroup, /proc/self/mountinfo and the limit files (a
// table of layouts: cgroup v1 and v2, nested paths, containers, no limit,
// unreadable files); the table's cap those limits give; and the table under
// an address-space limit that leaves no room for the block it plans, in a
// child process of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory_limits.hpp"
#include "search/table.hpp"
#include "support/sanitized_build.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#endif

using namespace korvane;

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;
constexpr std::size_t GiB = std::size_t{1} << 30;

// Mount lines as the kernel writes them.
const std::string V1_MOUNTS =
    "25 30 0:23 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "36 25 0:32 / /sys/fs/cgroup ro,nosuid,nodev,noexec shared:9 - tmpfs tmpfs ro,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:10 - cgroup cgroup rw,cpu,cpuacct\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,nosuid,nodev,noexec,relatime shared:13 - cgroup cgroup rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec,relatime shared:19 - cgroup2 cgroup2 rw\n";
const std::string V2_MOUNTS =
    "25 30 0:23 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string V1_NONE = "9223372036854771712\n";

struct CgroupCase {
    const char* name;
    std::string cgroup;
    std::string mountinfo;
    std::map<std::string, std::string> files;
    std::optional<std::size_t> limit;
};

}  // namespace

TEST(CgroupMemoryLimit, ReadsTheLimitOfEveryLayout) {
    const std::vector<CgroupCase> cases = {
        {"v1, the limit on the process's own cgroup",
         "12:pids:/user.slice\n4:memory:/user.slice/app\n0::/user.slice/app\n",
         V1_MOUNTS,
         {{"/sys/fs/cgroup/memory/user.slice/app/memory.limit_in_bytes", "268435456\n"},
          {"/sys/fs/cgroup/memory/user.slice/memory.limit_in_bytes", V1_NONE},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", V1_NONE}},
         256 * MiB},
        {"v1, the limit on an ancestor (a service's slice)",
         "4:memory:/system.slice/bot.service\n",
         V1_MOUNTS,
         {{"/sys/fs/cgroup/memory/system.slice/bot.service/memory.limit_in_bytes", V1_NONE},
          {"/sys/fs/cgroup/memory/system.slice/memory.limit_in_bytes", "1073741824\n"},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", V1_NONE}},
         1 * GiB},
        {"v1, nested limits: the smallest holds",
         "4:memory:/a/b/c\n",
         V1_MOUNTS,
         {{"/sys/fs/cgroup/memory/a/b/c/memory.limit_in_bytes", "2147483648\n"},
          {"/sys/fs/cgroup/memory/a/b/memory.limit_in_bytes", "536870912\n"},
          {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "1073741824\n"}},
         512 * MiB},
        {"v1, no limit anywhere",
         "4:memory:/user.slice\n0::/user.slice\n",
         V1_MOUNTS,
         {{"/sys/fs/cgroup/memory/user.slice/memory.limit_in_bytes", V1_NONE},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", V1_NONE}},
         std::nullopt},
        {"v1 container without its own cgroup namespace: the mount's root is the container's cgroup",
         "4:memory:/docker/0123abcd\n",
         "40 36 0:36 /docker/0123abcd /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n",
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "67108864\n"}},
         64 * MiB},
        {"v1, a path outside the mount's root leads to the mount point",
         "4:memory:/elsewhere/x\n",
         "40 36 0:36 /docker/0123abcd /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n",
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "67108864\n"}},
         64 * MiB},
        {"v2, the limit on the process's own cgroup",
         "0::/user.slice/user-1000.slice/session-2.scope\n",
         V2_MOUNTS,
         {{"/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope/memory.max", "268435456\n"},
          {"/sys/fs/cgroup/user.slice/user-1000.slice/memory.max", "max\n"},
          {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
         256 * MiB},
        {"v2, the limit on the slice, none on the service",
         "0::/system.slice/lichess-bot.service\n",
         V2_MOUNTS,
         {{"/sys/fs/cgroup/system.slice/lichess-bot.service/memory.max", "max\n"},
          {"/sys/fs/cgroup/system.slice/memory.max", "805306368\n"}},
         768 * MiB},
        {"v2, no limit: \"max\" everywhere, the root without a file",
         "0::/user.slice\n",
         V2_MOUNTS,
         {{"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
         std::nullopt},
        {"v2 container with its own cgroup namespace",
         "0::/\n",
         "700 690 0:26 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw,nsdelegate\n",
         {{"/sys/fs/cgroup/memory.max", "134217728\n"}},
         128 * MiB},
        {"v2 container whose listed path does not exist under the mount: the mount's root",
         "0::/system.slice/docker-0123abcd.scope\n",
         "700 690 0:26 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw\n",
         {{"/sys/fs/cgroup/memory.max", "134217728\n"}},
         128 * MiB},
        {"hybrid: v1's memory limit and v2's none",
         "4:memory:/app\n0::/app\n",
         V1_MOUNTS,
         {{"/sys/fs/cgroup/memory/app/memory.limit_in_bytes", "268435456\n"},
          {"/sys/fs/cgroup/unified/app/memory.max", "max\n"}},
         256 * MiB},
        {"a mount point with an escaped space",
         "0::/app\n",
         "30 25 0:26 / /sys/fs/my\\040cgroup rw shared:9 - cgroup2 cgroup2 rw\n",
         {{"/sys/fs/my cgroup/app/memory.max", "100000000"}},
         100'000'000},
        {"unreadable limit files", "4:memory:/user.slice\n0::/user.slice\n", V1_MOUNTS, {}, std::nullopt},
        {"no memory hierarchy in the process's cgroups",
         "3:cpu,cpuacct:/\n2:pids:/\n",
         V1_MOUNTS,
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"}},
         std::nullopt},
        {"no mount of the memory hierarchy",
         "4:memory:/app\n",
         "25 30 0:23 / /sys rw,nosuid - sysfs sysfs rw\n",
         {{"/sys/fs/cgroup/memory/app/memory.limit_in_bytes", "268435456\n"}},
         std::nullopt},
        {"limit files that are not numbers, or too large to mean one",
         "0::/a/b\n",
         V2_MOUNTS,
         {{"/sys/fs/cgroup/a/b/memory.max", "lots\n"},
          {"/sys/fs/cgroup/a/memory.max", "4611686018427387904\n"},
          {"/sys/fs/cgroup/memory.max", "-5\n"}},
         std::nullopt},
        {"empty texts", "", "", {}, std::nullopt},
        {"broken lines",
         "memory\n4:memory\n4:memory:relative/path\n::\n0::\n",
         "garbage\n1 2 3\n40 36 0:36 / /sys/fs/cgroup/memory - cgroup\n- - - - - -\n",
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"}},
         std::nullopt},
    };
    for (const CgroupCase& c : cases) {
        std::vector<std::string> asked;
        const ReadFile read = [&](const std::string& path) -> std::optional<std::string> {
            asked.push_back(path);
            const auto it = c.files.find(path);
            if (it == c.files.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(cgroup_memory_limit(c.cgroup, c.mountinfo, read), c.limit) << c.name;
        // Nothing above the mount point is ever read.
        for (const std::string& path : asked) EXPECT_EQ(path.rfind("/sys/fs/", 0), 0u) << c.name << ": " << path;
    }
}

TEST(TableCap, TheLeastOfWhatTheProcessMayUse) {
    constexpr std::size_t MAX = TranspositionTable::MAX_ENTRIES;
    constexpr std::size_t MIN = TranspositionTable::MIN_ENTRIES;
    constexpr std::size_t TAIL_BYTES = 4096 * 16;
    struct Case {
        const char* name;
        MemoryLimits limits;
        std::size_t entries;
    };
    const auto limits = [](std::size_t physical, std::optional<std::size_t> cgroup,
                           std::optional<std::size_t> address_space, std::size_t threads = 17,
                           std::size_t stack = 8 * MiB) {
        return MemoryLimits{physical, cgroup, address_space, threads, stack};
    };
    const Case cases[] = {
        {"no limits", limits(24 * GiB, std::nullopt, std::nullopt), MAX},
        {"physical memory alone", limits(1 * GiB, std::nullopt, std::nullopt), std::min(MAX, table_cap(1 * GiB))},
        // Half of the cgroup's limit at 20 bytes an entry.
        {"cgroup of 256 MiB", limits(24 * GiB, 256 * MiB, std::nullopt), std::min<std::size_t>(MAX, 6'710'886)},
        {"cgroup of 64 MiB", limits(24 * GiB, 64 * MiB, std::nullopt), std::min<std::size_t>(MAX, 1'677'721)},
        {"cgroup of 1 MiB: the floor", limits(24 * GiB, 1 * MiB, std::nullopt), MIN},
        {"cgroup above physical memory", limits(1 * GiB, 8 * GiB, std::nullopt), std::min(MAX, table_cap(1 * GiB))},
        {"physical memory unknown, a cgroup", limits(0, 256 * MiB, std::nullopt),
         std::min<std::size_t>(MAX, 6'710'886)},
        // The address space less 64 MiB, 8 MiB for each of 17 threads and the
        // block's tail: 300 MiB leaves 100 MiB less 64 KiB.
        {"ulimit -v 300 MiB, 15 CPUs", limits(24 * GiB, std::nullopt, 300 * MiB),
         std::min<std::size_t>(MAX, (100 * MiB - TAIL_BYTES) / 20)},
        {"ulimit -v 300 MiB, 2 CPUs", limits(24 * GiB, std::nullopt, 300 * MiB, 4),
         std::min<std::size_t>(MAX, (204 * MiB - TAIL_BYTES) / 20)},
        {"ulimit -v 100 MiB: the floor", limits(24 * GiB, std::nullopt, 100 * MiB), MIN},
        {"ulimit -v 1.2 GiB", limits(24 * GiB, std::nullopt, 1229 * MiB, 4), MAX},
        {"a stack limit beyond reason", limits(24 * GiB, std::nullopt, 1 * GiB, 3, SIZE_MAX), MIN},
        {"every limit: the least", limits(2 * GiB, 512 * MiB, 300 * MiB, 4),
         std::min<std::size_t>(MAX, (204 * MiB - TAIL_BYTES) / 20)},
    };
    for (const Case& c : cases) EXPECT_EQ(table_cap(c.limits), c.entries) << c.name;
    // The physical memory alone gives what it always gave.
    for (const std::size_t physical : {std::size_t{0}, 1 * MiB, 1 * GiB, 64 * GiB})
        EXPECT_EQ(table_cap(limits(physical, std::nullopt, std::nullopt)), table_cap(physical)) << physical;
}

TEST(MemoryLimits, TheProcessLimitsAreTheDefaultTablesCap) {
    const MemoryLimits limits = process_memory_limits();
    EXPECT_EQ(limits.physical, physical_memory_bytes());
    EXPECT_GE(limits.threads, 3u);
    EXPECT_GE(limits.thread_stack, 8 * MiB);
    EXPECT_EQ(TranspositionTable().max_entries(), table_cap(limits));
}

#if defined(__linux__)

namespace {

// A figure of /proc/self/status in bytes ("VmSize", "VmData").
std::size_t status_bytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
    return 0;
}

// A limit of the address space (RLIMIT_AS, against VmSize: every mapping
// counts) or of the data segment (RLIMIT_DATA, against VmData: only writable
// private mappings count, so a reservation without access does not).
enum class Limit { AddressSpace, Data };

// The exit status of a child whose limit does not hold (a user-mode
// emulator such as qemu-user takes the limit without applying it).
constexpr int LIMIT_NOT_ENFORCED = 91;

struct ChildResult {
    int status = -1;
    std::string out;  // what the child wrote to its pipe
    std::string err;  // its standard error
};

// Runs `body` in a child process whose address space (or data) may grow by
// `room` bytes beyond what it holds at the start; `body` writes its findings
// to the file descriptor it is given.
template <typename Body>
ChildResult in_limited_child(std::size_t room, Body body, Limit kind = Limit::AddressSpace) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        dup2(err_pipe[1], STDERR_FILENO);
        const bool data = kind == Limit::Data;
        const std::size_t in_use = status_bytes(data ? "VmData" : "VmSize");
        const rlimit limit{in_use + room, in_use + room};
        if (setrlimit(data ? RLIMIT_DATA : RLIMIT_AS, &limit) != 0) _exit(90);
        // A mapping beyond the room must now be refused.
        void* const beyond = mmap(nullptr, room + 64 * MiB, data ? PROT_READ | PROT_WRITE : PROT_NONE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (beyond != MAP_FAILED) _exit(LIMIT_NOT_ENFORCED);
        body(out_pipe[1]);
        _exit(0);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    ChildResult result;
    const auto drain = [](int fd, std::string& into) {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) into.append(buffer, static_cast<std::size_t>(n));
        close(fd);
    };
    drain(out_pipe[0], result.out);
    drain(err_pipe[0], result.err);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void write_text(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Stores `count` keys and writes whether every one is found again.
void fill_and_check(TranspositionTable& table, std::uint64_t count, int fd, const char* label) {
    for (std::uint64_t k = 1; k <= count; ++k)
        table.insert(k * 0x9E3779B97F4A7C15ULL, TableEntry{static_cast<std::int16_t>(k), std::nullopt, 1});
    std::uint64_t found = 0;
    for (std::uint64_t k = 1; k <= count; ++k) found += table.get(k * 0x9E3779B97F4A7C15ULL).has_value();
    write_text(fd, std::string(label) + " " + std::to_string(table.size()) + " " + std::to_string(found) + "\n");
}

constexpr const char* NOT_ENFORCED = "address-space limits are not enforced here (an emulator?)";

}  // namespace

TEST(TableUnderAnAddressSpaceLimit, HalvesItsBlockUntilItFits) {
    if (korvane::testing::SANITIZED_BUILD) GTEST_SKIP() << "the sanitizers' own reservations need the address space";
    // 300 MiB of room: no 800 MB block for 40 million entries, nor 400 MB
    // for 20 million, but 200 MB for 10 million.
    const ChildResult r = in_limited_child(300 * MiB, [](int fd) {
        TranspositionTable table(1000, 40'000'000);
        write_text(fd, "max " + std::to_string(table.max_entries()) + "\n");
        fill_and_check(table, 300'000, fd, "filled");
    });
    if (r.status == LIMIT_NOT_ENFORCED) GTEST_SKIP() << NOT_ENFORCED;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "max 10000000\nfilled 300000 300000\n");
    EXPECT_EQ(r.err, "");
}

TEST(TableUnderAnAddressSpaceLimit, EmptyingKeepsItsBlockWhereTwoDoNotFit) {
    if (korvane::testing::SANITIZED_BUILD) GTEST_SKIP() << "the sanitizers' own reservations need the address space";
    // Room for one block of 10 million entries (200 MB), not for two.
    const ChildResult r = in_limited_child(300 * MiB, [](int fd) {
        TranspositionTable table(1000, 10'000'000);
        for (int round = 0; round < 3; ++round) {
            fill_and_check(table, 300'000, fd, "filled");
            table.clear();
            write_text(fd, "cleared " + std::to_string(table.size()) + " " + std::to_string(table.max_entries()) + " " +
                               std::to_string(table.get(0x9E3779B97F4A7C15ULL).has_value()) + "\n");
        }
    });
    if (r.status == LIMIT_NOT_ENFORCED) GTEST_SKIP() << NOT_ENFORCED;
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string round = "filled 300000 300000\ncleared 0 10000000 0\n";
    EXPECT_EQ(r.out, round + round + round);
    EXPECT_EQ(r.err, "");
}

TEST(TableUnderAnAddressSpaceLimit, EmptiesItsBlockInPlaceWhereNoOtherCanBeHad) {
    if (korvane::testing::SANITIZED_BUILD) GTEST_SKIP() << "the sanitizers' own reservations need the address space";
    // Once the table has its block, the rest of the address space is taken
    // but for a little for the heap: no fresh block can be had, and giving
    // the old one back would not leave room to map one again (a mapping
    // needs a large page more than its block). Emptying must still work
    // and keep the table's size, for the largest table that fits and for
    // the smallest (which would otherwise end the program).
    struct Case {
        std::size_t max_entries;
        std::uint64_t fill;
    };
    for (const Case c : {Case{10'000'000, 300'000}, Case{TranspositionTable::MIN_ENTRIES, 60'000}}) {
        SCOPED_TRACE(c.max_entries);
        const ChildResult r = in_limited_child(300 * MiB, [c](int fd) {
            TranspositionTable table(1000, c.max_entries);
            const std::size_t size = table.max_entries();
            std::vector<void*> taken;
            taken.reserve(1024);
            for (const std::size_t step : {16 * MiB, 1 * MiB, 64 * std::size_t{1024}})
                for (void* p; (p = mmap(nullptr, step, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) != MAP_FAILED;)
                    taken.push_back(p);
            // Room for the heap of what follows.
            for (int i = 0; i < 4 && !taken.empty(); ++i) {
                munmap(taken.back(), 64 * 1024);
                taken.pop_back();
            }
            for (int round = 0; round < 2; ++round) {
                fill_and_check(table, c.fill, fd, "filled");
                table.clear();
                write_text(fd, "cleared " + std::to_string(table.size()) + " " +
                                   (table.max_entries() == size ? "same" : "other") + " " +
                                   std::to_string(table.get(0x9E3779B97F4A7C15ULL).has_value()) + "\n");
            }
        });
        if (r.status == LIMIT_NOT_ENFORCED) GTEST_SKIP() << NOT_ENFORCED;
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string round =
            "filled " + std::to_string(c.fill) + " " + std::to_string(c.fill) + "\ncleared 0 same 0\n";
        EXPECT_EQ(r.out, round + round);
        EXPECT_EQ(r.err, "");
    }
}

TEST(TableUnderAnAddressSpaceLimit, EndsWithAReportWhenNotEvenTheSmallestFits) {
    if (korvane::testing::SANITIZED_BUILD) GTEST_SKIP() << "the sanitizers' own reservations need the address space";
    // 1 MiB of room: not even the 1.3 MB block of the smallest table.
    const ChildResult r = in_limited_child(1 * MiB, [](int fd) {
        const TranspositionTable table(1000, 40'000'000);
        write_text(fd, "made " + std::to_string(table.max_entries()) + "\n");
    });
    if (r.status == LIMIT_NOT_ENFORCED) GTEST_SKIP() << NOT_ENFORCED;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: Not enough memory for the transposition table (the system refused ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

TEST(TableUnderADataLimit, StaysAtTheRangeItHasWhereAGrowthCannotBeCommitted) {
    if (korvane::testing::SANITIZED_BUILD) GTEST_SKIP() << "the sanitizers' own reservations need the address space";
    // The block of 10 million entries is reserved without access, so the
    // data limit does not see it; its committed ranges count, and 40 MiB
    // of room stops the growth before a range of 50 MB.
    const ChildResult r = in_limited_child(
        40 * MiB,
        [](int fd) {
            TranspositionTable table(1000, 10'000'000);
            for (std::uint64_t k = 1; k <= 3'000'000; ++k)
                table.insert(k * 0x9E3779B97F4A7C15ULL, TableEntry{static_cast<std::int16_t>(k), std::nullopt, 1});
            const bool full = table.size() == table.max_entries() && table.size() == table.capacity();
            write_text(fd, std::string(full ? "full" : "not full") + " " +
                               (table.max_entries() < 10'000'000 ? "below" : "at") + " the cap\n");
            // Emptied, it starts small again and fills to the same size.
            table.clear();
            const std::size_t before = table.max_entries();
            fill_and_check(table, 100'000, fd, "filled");
            write_text(fd, table.max_entries() == before ? "same size\n" : "another size\n");
        },
        Limit::Data);
    if (r.status == LIMIT_NOT_ENFORCED) GTEST_SKIP() << NOT_ENFORCED;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "full below the cap\nfilled 100000 100000\nsame size\n");
    EXPECT_EQ(r.err, "");
}

#endif
