/*
 * Indexes a matrix's non-zero entries by row, by column and, for up to kLargestMappedRows rows, as
 * bit sets. Patterns start from row lists, scanned from a dense matrix or handed in, and Complete
 * derives the rest from them. WithSets adds the sets to a copy where they were left out. Values
 * are read out in the order of `columns`, so one index serves both.
 */
#include "invert/nonzero/nonzero_pattern.h"

#include <utility>

namespace matrix {

namespace {

// The sets of a pattern whose rows and columns are in place.
void FillSets(NonZeroPattern& pattern) {
  const std::uint32_t n = pattern.n;
  const std::size_t words = pattern.words;
  pattern.required.assign(n * words, 0);
  pattern.row_sets.assign(n * words, 0);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t k = pattern.starts[r]; k < pattern.starts[r + 1]; ++k) {
      const std::uint32_t c = pattern.columns[k];
      // Column 70 is bit 6 of word 1 in its row's set.
      pattern.row_sets[r * words + c / 64] |= std::uint64_t{1} << (c % 64);
    }
  }
  // A column no row can take is required from the first row on; the rows
  // below require what the rows above do.
  for (std::uint32_t c = 0; c < n; ++c) {
    const bool taken = pattern.row_starts[c + 1] > pattern.row_starts[c];
    // Each column's rows are in increasing order, so the last is the lowest row that can still
    // take it: with entries in rows 1 and 4, the column is required from row 4 on.
    const std::uint32_t r = taken ? pattern.rows[pattern.row_starts[c + 1] - 1] : 0;
    pattern.required[r * words + c / 64] |= std::uint64_t{1} << (c % 64);
  }
  // Going upwards matters: each row takes in the row above after that one has gathered all before
  // it.
  for (std::size_t k = words; k < pattern.required.size(); ++k) pattern.required[k] |= pattern.required[k - words];
}

// The rest of a pattern whose rows' non-zero columns are in place.
void Complete(NonZeroPattern& pattern) {
  const std::uint32_t n = pattern.n;
  pattern.words = n <= 64 ? 1 : (n + 63) / 64;
  std::vector<std::uint32_t> count(n, 0);
  for (const std::uint32_t c : pattern.columns) ++count[c];
  pattern.row_starts.assign(std::size_t{n} + 1, 0);
  // Counts 2, 0, 1 give row_starts 0, 2, 2, 3; an empty column has equal bounds.
  for (std::uint32_t c = 0; c < n; ++c) pattern.row_starts[c + 1] = pattern.row_starts[c] + count[c];
  pattern.rows.assign(pattern.columns.size(), 0);
  // A cursor for each column, copied so that row_starts stays intact while the lists fill.
  std::vector<std::uint32_t> next(pattern.row_starts.begin(), pattern.row_starts.end() - 1);
  // Visiting rows in order leaves each column's list increasing, which FillSets relies on.
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t k = pattern.starts[r]; k < pattern.starts[r + 1]; ++k) {
      pattern.rows[next[pattern.columns[k]]++] = r;
    }
  }
  if (n <= kLargestMappedRows) FillSets(pattern);
}

}  // namespace

NonZeroPattern FindPattern(const double* entries, std::uint32_t n) {
  NonZeroPattern pattern;
  pattern.n = n;
  pattern.starts.reserve(std::size_t{n} + 1);
  for (std::uint32_t r = 0; r < n; ++r) {
    pattern.starts.push_back(static_cast<std::uint32_t>(pattern.columns.size()));
    for (std::uint32_t c = 0; c < n; ++c) {
      // A NaN compares unequal to zero and is kept; -0.0 is left out.
      if (entries[std::size_t{r} * n + c] != 0) pattern.columns.push_back(c);
    }
  }
  pattern.starts.push_back(static_cast<std::uint32_t>(pattern.columns.size()));
  Complete(pattern);
  return pattern;
}

// `starts` must hold n + 1 offsets and each column be below n, as both are used as indices
// unchecked.
NonZeroPattern PatternOfRows(std::uint32_t n, std::vector<std::uint32_t> starts, std::vector<std::uint32_t> columns) {
  NonZeroPattern pattern;
  pattern.n = n;
  pattern.starts = std::move(starts);
  pattern.columns = std::move(columns);
  Complete(pattern);
  return pattern;
}

NonZeroPattern WithSets(const NonZeroPattern& pattern) {
  NonZeroPattern whole = pattern;
  if (whole.required.empty()) FillSets(whole);
  return whole;
}

std::vector<double> PatternValues(const double* entries, const NonZeroPattern& pattern) {
  std::vector<double> values(pattern.columns.size());
  for (std::uint32_t r = 0; r < pattern.n; ++r) {
    for (std::uint32_t k = pattern.starts[r]; k < pattern.starts[r + 1]; ++k) {
      values[k] = entries[std::size_t{r} * pattern.n + pattern.columns[k]];
    }
  }
  return values;
}

}  // namespace matrix
