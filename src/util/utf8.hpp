#pragma once

#include <string_view>

namespace korvane {

// Whether `text` is well-formed UTF-8: no stray continuation byte, no
// truncated sequence, no overlong form, no surrogate, nothing above
// U+10FFFF. The UCI loop reads its input as UTF-8 text lines and refuses a
// line that is not.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

}  // namespace korvane
