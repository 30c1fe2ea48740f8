// The line a run that reads a count below 1 ends with on standard error:
// what was read and what is needed, instead of a silent end.
#pragma once

#include <string>
#include <string_view>

namespace matrix {

// "<program>: <counted> must be at least 1; "<answer>" reads as <count>",
// with "an empty answer" for an empty one, the count as ParseCount reads
// it. The answer is quoted as far as 40 characters, each one outside
// printable ASCII as '?', so no byte of it can drive the terminal.
std::string CountRefusal(std::string_view program, std::string_view counted, std::string_view answer);

}  // namespace matrix
