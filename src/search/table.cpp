#include "search/table.hpp"
