#include "tools/autoplay.hpp"

namespace korvane {

void autoplay(std::uint64_t) {}

}  // namespace korvane
