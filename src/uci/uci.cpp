#include "uci/uci.hpp"

namespace korvane {

Status uci_talk() { return {}; }

}  // namespace korvane
