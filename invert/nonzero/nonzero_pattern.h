// Where a matrix's non-zero entries are, and which columns a row may take
// in a walk over its non-zero terms.
#pragma once

#include <cstdint>
#include <vector>

namespace matrix {

// The most rows a walk takes: its sets of columns are bit masks.
inline constexpr std::uint32_t kLargestWalkedRows = 64;

// Where an n x n matrix's non-zero entries are, as the walk reads them.
struct NonZeroPattern {
  std::uint32_t n = 0;
  // Row r's non-zero columns, in increasing order, are
  // columns[starts[r]] to columns[starts[r + 1] - 1].
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> columns;
  // required[r]: the columns whose last non-zero entry is in row r or
  // above, which the rows up to r must have taken, or no later row can.
  std::vector<std::uint64_t> required;
  // Row r's non-zero columns as a set, and the rows with a non-zero entry
  // in column c, in increasing order: rows[row_starts[c]] to
  // rows[row_starts[c + 1] - 1].
  std::vector<std::uint64_t> row_sets;
  std::vector<std::uint32_t> row_starts;
  std::vector<std::uint32_t> rows;
};

// The pattern of the n x n matrix whose entry (r, c) is entries[r * n + c],
// n <= kLargestWalkedRows.
NonZeroPattern FindPattern(const double* entries, std::uint32_t n);

// Whether row `row` may take column c where the rows before it have taken
// `taken`: c is free, and taking it leaves every column some later row may
// take, and every later row some column.
inline bool MayTake(const NonZeroPattern& pattern, std::uint32_t row, std::uint64_t taken, std::uint32_t c) {
  const std::uint64_t bit = std::uint64_t{1} << c;
  const std::uint64_t next = taken | bit;
  if ((taken & bit) != 0 || (next & pattern.required[row]) != pattern.required[row]) return false;
  // Only a later row with a non-zero entry in c can lose its last column.
  for (std::uint32_t k = pattern.row_starts[c + 1]; k-- > pattern.row_starts[c];) {
    const std::uint32_t later = pattern.rows[k];
    if (later <= row) break;
    if ((pattern.row_sets[later] & ~next) == 0) return false;
  }
  return true;
}

}  // namespace matrix
