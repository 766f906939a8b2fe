// korvane_memory_probe: the memory limits of this process as the engine reads
// them, and the transposition table's cap they give, one "name value" line
// each (a value of "none" for no limit). The memory checks of CI run it in
// the settings they give the engine (scripts/ci/memory.sh).

#include <cstdio>
#include <optional>
#include <string>

#include "platform/memory_limits.hpp"
#include "search/table.hpp"

namespace {

std::string text_of(std::optional<std::size_t> bytes) { return bytes ? std::to_string(*bytes) : "none"; }

}  // namespace

int main() {
    using namespace korvane;
    const MemoryLimits limits = process_memory_limits();
    std::printf("physical %zu\n", limits.physical);
    std::printf("cgroup %s\n", text_of(limits.cgroup).c_str());
    std::printf("address_space %s\n", text_of(limits.address_space).c_str());
    std::printf("threads %zu\n", limits.threads);
    std::printf("thread_stack %zu\n", limits.thread_stack);
    std::printf("cap %zu\n", table_cap(limits));
    return 0;
}
