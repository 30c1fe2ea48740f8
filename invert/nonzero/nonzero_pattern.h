// Where a matrix's non-zero entries are, and which columns a row may take
// in a walk over its non-zero terms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace matrix {

// The most rows a map takes: its sets of columns are bit masks of up to
// four words. A walk without one takes any number.
inline constexpr std::uint32_t kLargestMappedRows = 256;

// Where an n x n matrix's non-zero entries are, as the walk reads them.
// Sets of columns are `words` 64-bit words each, column c in bit c % 64 of
// word c / 64.
struct NonZeroPattern {
  std::uint32_t n = 0;
  std::size_t words = 1;
  // Row r's non-zero columns, in increasing order, are
  // columns[starts[r]] to columns[starts[r + 1] - 1].
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> columns;
  // The rows with a non-zero entry in column c, in increasing order:
  // rows[row_starts[c]] to rows[row_starts[c + 1] - 1].
  std::vector<std::uint32_t> row_starts;
  std::vector<std::uint32_t> rows;
  // The sets, kept up to kLargestMappedRows rows, where the walks that read
  // them take the pattern, and empty past them, where their n^2 / 64 words
  // would cost more than the walk keeping a matching. The set at
  // required[r * words]: the columns whose last non-zero entry is in row r
  // or above, which the rows up to r must have taken, or no later row can.
  // Row r's non-zero columns as the set at row_sets[r * words].
  std::vector<std::uint64_t> required;
  std::vector<std::uint64_t> row_sets;
};

// The pattern of the n x n matrix whose entry (r, c) is entries[r * n + c].
NonZeroPattern FindPattern(const double* entries, std::uint32_t n);

// The pattern of the n x n matrix whose row r has its non-zero entries in
// columns[starts[r]] to columns[starts[r + 1] - 1], in increasing order: in
// time of its non-zero entries and its rows, and of its sets where it keeps
// them, never of all its entries.
NonZeroPattern PatternOfRows(std::uint32_t n, std::vector<std::uint32_t> starts, std::vector<std::uint32_t> columns);

// The same pattern with its sets, for any number of rows.
NonZeroPattern WithSets(const NonZeroPattern& pattern);

// The non-zero entries of the matrix of `pattern`, whose entry (r, c) is
// entries[r * n + c], in the pattern's order: the k-th is in column
// pattern.columns[k].
std::vector<double> PatternValues(const double* entries, const NonZeroPattern& pattern);

// A set of columns of a pattern whose sets are kWords words.
template <std::size_t kWords>
struct ColumnSet {
  std::array<std::uint64_t, kWords> words{};

  bool Has(std::uint32_t c) const { return ((words[c / 64] >> (c % 64)) & 1) != 0; }
  ColumnSet With(std::uint32_t c) const {
    ColumnSet set = *this;
    set.words[c / 64] |= std::uint64_t{1} << (c % 64);
    return set;
  }
  // Whether it holds every column of the set at `other`.
  bool Covers(const std::uint64_t* other) const {
    for (std::size_t w = 0; w < kWords; ++w) {
      if ((words[w] & other[w]) != other[w]) return false;
    }
    return true;
  }
  // The columns below n it does not hold.
  ColumnSet Complement(std::uint32_t n) const {
    ColumnSet set;
    for (std::size_t w = 0; w < kWords; ++w) {
      const std::uint32_t low = static_cast<std::uint32_t>(w) * 64;
      const std::uint64_t all = n >= low + 64 ? ~std::uint64_t{0} : n <= low ? 0 : (std::uint64_t{1} << (n - low)) - 1;
      set.words[w] = all & ~words[w];
    }
    return set;
  }
  // Whether it holds an odd number of the columns below c.
  bool OddBelow(std::uint32_t c) const {
    unsigned odd = 0;
    for (std::size_t w = 0; w < c / 64; ++w) odd ^= static_cast<unsigned>(__builtin_parityll(words[w]));
    const std::uint64_t below = (std::uint64_t{1} << (c % 64)) - 1;
    return (odd ^ static_cast<unsigned>(__builtin_parityll(words[c / 64] & below))) != 0;
  }
  // Word by word: sets are sorted and merged by the million.
  friend bool operator==(const ColumnSet& a, const ColumnSet& b) {
    for (std::size_t w = 0; w < kWords; ++w) {
      if (a.words[w] != b.words[w]) return false;
    }
    return true;
  }
  friend bool operator<(const ColumnSet& a, const ColumnSet& b) {
    for (std::size_t w = 0; w < kWords; ++w) {
      if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
    }
    return false;
  }
};

// Whether row `row` may take column c where the rows before it have taken
// `taken`: c is free, and taking it leaves every column some later row may
// take, and every later row some column. The pattern's sets are kWords
// words. Inlined, as the walk asks it at every step.
template <std::size_t kWords>
[[gnu::always_inline]] inline bool MayTake(const NonZeroPattern& pattern, std::uint32_t row,
                                           const ColumnSet<kWords>& taken, std::uint32_t c) {
  if (taken.Has(c)) return false;
  const ColumnSet<kWords> next = taken.With(c);
  if (!next.Covers(&pattern.required[row * kWords])) return false;
  // Only a later row with a non-zero entry in c can lose its last column.
  for (std::uint32_t k = pattern.row_starts[c + 1]; k-- > pattern.row_starts[c];) {
    const std::uint32_t later = pattern.rows[k];
    if (later <= row) break;
    if (next.Covers(&pattern.row_sets[later * kWords])) return false;
  }
  return true;
}

// The same for a set of the pattern's own width, `taken`, pattern.words
// words, c not in it, where the pattern has its sets.
inline bool MayTakeAny(const NonZeroPattern& pattern, std::uint32_t row, const std::uint64_t* taken, std::uint32_t c) {
  const std::size_t words = pattern.words;
  const auto covers = [&](const std::uint64_t* other) {
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t next = taken[w] | (w == c / 64 ? std::uint64_t{1} << (c % 64) : 0);
      if ((next & other[w]) != other[w]) return false;
    }
    return true;
  };
  if (!covers(&pattern.required[row * words])) return false;
  for (std::uint32_t k = pattern.row_starts[c + 1]; k-- > pattern.row_starts[c];) {
    const std::uint32_t later = pattern.rows[k];
    if (later <= row) break;
    if (covers(&pattern.row_sets[later * words])) return false;
  }
  return true;
}

}  // namespace matrix
