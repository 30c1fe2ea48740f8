#include "invert/nonzero/nonzero_pattern.h"

#include <cstddef>

namespace matrix {

NonZeroPattern FindPattern(const double* entries, std::uint32_t n) {
  NonZeroPattern pattern;
  pattern.n = n;
  pattern.starts.reserve(std::size_t{n} + 1);
  pattern.required.assign(n, 0);
  pattern.row_sets.assign(n, 0);
  std::vector<std::uint32_t> last(n, 0);
  std::vector<bool> any(n, false);
  for (std::uint32_t r = 0; r < n; ++r) {
    pattern.starts.push_back(static_cast<std::uint32_t>(pattern.columns.size()));
    for (std::uint32_t c = 0; c < n; ++c) {
      if (entries[std::size_t{r} * n + c] == 0) continue;
      pattern.columns.push_back(c);
      pattern.row_sets[r] |= std::uint64_t{1} << c;
      last[c] = r;
      any[c] = true;
    }
  }
  pattern.starts.push_back(static_cast<std::uint32_t>(pattern.columns.size()));
  for (std::uint32_t c = 0; c < n; ++c) {
    pattern.row_starts.push_back(static_cast<std::uint32_t>(pattern.rows.size()));
    for (std::uint32_t r = 0; r < n; ++r) {
      if (entries[std::size_t{r} * n + c] != 0) pattern.rows.push_back(r);
    }
  }
  pattern.row_starts.push_back(static_cast<std::uint32_t>(pattern.rows.size()));
  // A column no row can take is required from the first row on.
  for (std::uint32_t c = 0; c < n; ++c) {
    for (std::uint32_t r = any[c] ? last[c] : 0; r < n; ++r) pattern.required[r] |= std::uint64_t{1} << c;
  }
  return pattern;
}

}  // namespace matrix
