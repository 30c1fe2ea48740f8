#include "invert/exact/permanent_bound.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace matrix {

namespace {

// Magnitudes are counted exactly up to 2^53 and as kBeyond above it: sums
// and products of such counts are then the true ones wherever those are at
// most 2^53, and kBeyond wherever they are not, so every test below is
// exact.
constexpr std::uint64_t kLimit = std::uint64_t{1} << 53;
constexpr std::uint64_t kBeyond = kLimit + 1;

std::uint64_t CappedAdd(std::uint64_t a, std::uint64_t b) { return std::min(a + b, kBeyond); }

std::uint64_t CappedMultiply(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kLimit / b ? kBeyond : a * b;
}

std::uint64_t Magnitude(const IntegerEntry& entry) {
  if (entry.odd == 0) return 0;
  if (entry.exponent >= 53 || entry.odd > (kLimit >> entry.exponent)) return kBeyond;
  return entry.odd << entry.exponent;
}

// The most transitions a row of the count over column sets may take.
constexpr std::size_t kMostTransitions = std::size_t{1} << 17;

// The products of the row sums, of the column sums, and n! times that of
// the rows' largest magnitudes, each at least the permanent: the smallest.
std::uint64_t SmallestProductBound(const std::vector<std::uint64_t>& a, std::uint32_t n) {
  std::uint64_t rows = 1, columns = 1, largest = 1;
  for (std::uint32_t k = 0; k < n; ++k) {
    std::uint64_t row = 0, column = 0, most = 0;
    for (std::uint32_t l = 0; l < n; ++l) {
      row = CappedAdd(row, a[std::size_t{k} * n + l]);
      column = CappedAdd(column, a[std::size_t{l} * n + k]);
      most = std::max(most, a[std::size_t{k} * n + l]);
    }
    // A row or a column of zeros makes every term zero.
    if (row == 0 || column == 0) return 0;
    rows = CappedMultiply(rows, row);
    columns = CappedMultiply(columns, column);
    largest = CappedMultiply(CappedMultiply(largest, most), k + 1);
  }
  return std::min({rows, columns, largest});
}

// One term of the permanent, that of a permutation of non-zero entries,
// or 0 when there is none and so every term is 0. Each row takes the first
// free column it can, and a row left without one frees a column along an
// augmenting path (Kuhn's search).
std::uint64_t SomeTerm(const std::vector<std::uint64_t>& a, std::uint32_t n) {
  std::vector<std::uint32_t> row_of(n, n);  // the row each column is matched to, n for none
  std::vector<std::uint32_t> unmatched;
  for (std::uint32_t r = 0; r < n; ++r) {
    std::uint32_t c = 0;
    while (c < n && (a[std::size_t{r} * n + c] == 0 || row_of[c] != n)) ++c;
    if (c < n) {
      row_of[c] = r;
    } else {
      unmatched.push_back(r);
    }
  }
  std::vector<bool> seen(n);
  const auto augment = [&](auto& self, std::uint32_t r) -> bool {
    for (std::uint32_t c = 0; c < n; ++c) {
      if (a[std::size_t{r} * n + c] == 0 || seen[c]) continue;
      seen[c] = true;
      if (row_of[c] == n || self(self, row_of[c])) {
        row_of[c] = r;
        return true;
      }
    }
    return false;
  };
  for (const std::uint32_t r : unmatched) {
    std::fill(seen.begin(), seen.end(), false);
    if (!augment(augment, r)) return 0;
  }
  std::uint64_t term = 1;
  for (std::uint32_t c = 0; c < n; ++c) term = CappedMultiply(term, a[std::size_t{row_of[c]} * n + c]);
  return term;
}

template <std::size_t kWords>
using ColumnBits = std::array<std::uint64_t, kWords>;

// The columns each row must have taken, with those above it: every column
// whose last non-zero entry is in that row or above.
template <std::size_t kWords>
std::vector<ColumnBits<kWords>> RequiredColumns(const std::vector<std::uint64_t>& a, std::uint32_t n) {
  std::vector<ColumnBits<kWords>> required(n, ColumnBits<kWords>{});
  for (std::uint32_t c = 0; c < n; ++c) {
    std::uint32_t last = 0;
    for (std::uint32_t r = 0; r < n; ++r) {
      if (a[std::size_t{r} * n + c] != 0) last = r;
    }
    for (std::uint32_t r = last; r < n; ++r) required[r][c / 64] |= std::uint64_t{1} << (c % 64);
  }
  return required;
}

// Each set of `next`, sorted, once, its counts added.
template <std::size_t kWords>
void Merge(std::vector<std::pair<ColumnBits<kWords>, std::uint64_t>>& next,
           std::vector<std::pair<ColumnBits<kWords>, std::uint64_t>>& sets) {
  std::sort(next.begin(), next.end(), [](const auto& x, const auto& y) {
    for (std::size_t w = 0; w < kWords; ++w) {
      if (x.first[w] != y.first[w]) return x.first[w] < y.first[w];
    }
    return false;
  });
  sets.clear();
  for (const auto& [taken, count] : next) {
    if (!sets.empty() && sets.back().first == taken) {
      sets.back().second = CappedAdd(sets.back().second, count);
    } else {
      sets.emplace_back(taken, count);
    }
  }
}

// The permanent, row by row over the sets of columns the rows so far have
// taken, a set of kWords words of 64 columns: a set holding no column that
// no later row can take is dropped. kBeyond when the work would pass its
// bound.
template <std::size_t kWords>
std::uint64_t PermanentOver(const std::vector<std::uint64_t>& a, std::uint32_t n) {
  using Set = ColumnBits<kWords>;
  const auto includes = [](const Set& set, const Set& part) {
    for (std::size_t w = 0; w < kWords; ++w) {
      if ((set[w] & part[w]) != part[w]) return false;
    }
    return true;
  };
  const std::vector<Set> required = RequiredColumns<kWords>(a, n);
  std::vector<std::uint32_t> columns;
  std::vector<std::pair<Set, std::uint64_t>> sets = {{Set{}, 1}}, next;
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::uint64_t* row = a.data() + std::size_t{r} * n;
    columns.clear();
    for (std::uint32_t c = 0; c < n; ++c) {
      if (row[c] != 0) columns.push_back(c);
    }
    next.clear();
    for (const auto& [taken, count] : sets) {
      for (const std::uint32_t c : columns) {
        if ((taken[c / 64] >> (c % 64) & 1) != 0) continue;
        Set with = taken;
        with[c / 64] |= std::uint64_t{1} << (c % 64);
        if (!includes(with, required[r])) continue;
        if (next.size() == kMostTransitions) return kBeyond;
        next.emplace_back(with, CappedMultiply(count, row[c]));
      }
    }
    Merge<kWords>(next, sets);
    if (sets.empty()) return 0;
  }
  return sets.front().second;
}

// The permanent is the same in any order of the rows; in order of their
// first non-zero column, then their last, a banded matrix keeps few sets
// alive at every row, whatever order its rows were typed in.
std::uint64_t Permanent(const std::vector<std::uint64_t>& a, std::uint32_t n) {
  std::vector<std::uint32_t> order(n);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> span(n, {n, 0});
  for (std::uint32_t r = 0; r < n; ++r) {
    order[r] = r;
    for (std::uint32_t c = 0; c < n; ++c) {
      if (a[std::size_t{r} * n + c] == 0) continue;
      span[r].first = std::min(span[r].first, c);
      span[r].second = c;
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) { return span[x] < span[y]; });
  std::vector<std::uint64_t> rows(a.size());
  for (std::uint32_t r = 0; r < n; ++r) {
    std::copy_n(a.data() + std::size_t{order[r]} * n, n, rows.data() + std::size_t{r} * n);
  }
  if (n <= 64) return PermanentOver<1>(rows, n);
  if (n <= 128) return PermanentOver<2>(rows, n);
  if (n <= 256) return PermanentOver<4>(rows, n);
  if (n <= 512) return PermanentOver<8>(rows, n);
  if (n <= 1024) return PermanentOver<16>(rows, n);
  return kBeyond;
}

// What is proven of the permanent of the n x n magnitudes `a`: the cheap
// bounds first, then one term against it, then the count.
PermanentSize SizeOf(const std::vector<std::uint64_t>& a, std::uint32_t n) {
  const std::uint64_t bound = SmallestProductBound(a, n);
  if (bound == 0) return PermanentSize::kZero;
  if (bound <= kLimit) return PermanentSize::kWithinDouble;
  const std::uint64_t term = SomeTerm(a, n);
  if (term == 0) return PermanentSize::kZero;
  if (term > kLimit) return PermanentSize::kUnproven;
  return Permanent(a, n) <= kLimit ? PermanentSize::kWithinDouble : PermanentSize::kUnproven;
}

// The magnitudes of the form without row `skip_row` and column
// `skip_column`; n for either keeps them all.
std::vector<std::uint64_t> Magnitudes(const IntegerForm& form, std::uint32_t skip_row, std::uint32_t skip_column) {
  const std::uint32_t n = form.n;
  std::vector<std::uint64_t> a;
  a.reserve(form.entries.size());
  for (std::uint32_t r = 0; r < n; ++r) {
    if (r == skip_row) continue;
    for (std::uint32_t c = 0; c < n; ++c) {
      if (c != skip_column) a.push_back(Magnitude(form.entries[std::size_t{r} * n + c]));
    }
  }
  return a;
}

}  // namespace

PermanentSize BoundPermanent(const IntegerForm& form) { return SizeOf(Magnitudes(form, form.n, form.n), form.n); }

bool MinorPermanentWithinDouble(const IntegerForm& form, std::uint32_t row, std::uint32_t column) {
  return SizeOf(Magnitudes(form, row, column), form.n - 1) != PermanentSize::kUnproven;
}

double PermanentCountCost(std::uint32_t n) {
  // A row's transitions: each set of columns so far, at most 2^n, times
  // the row's columns, at most n, and never more than the bound; about 2
  // ns each, the sort of the sets included.
  const double sets = n < 32 ? static_cast<double>(std::uint64_t{1} << n) : 4e9;
  return n * std::min(sets * n, static_cast<double>(kMostTransitions)) * 2.0;
}

// Every term of a minor takes one entry of each of its rows, every row
// but one of the matrix's, and no scaling makes an entry smaller than its
// odd part: so each term of non-zero factors is at least the product of
// those rows' smallest odd parts, and at least the product of all rows'
// but the largest. A row of zeros only makes terms zero.
bool NoMinorWithinDouble(const double* entries, std::uint32_t n) {
  if (n < 2) return false;
  std::vector<std::uint64_t> smallest(n, kBeyond);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) {
      const double x = entries[std::size_t{r} * n + c];
      if (!IsFinite(x)) return false;
      if (x != 0) smallest[r] = std::min(smallest[r], Decompose(x).odd);
    }
  }
  std::sort(smallest.begin(), smallest.end());
  std::uint64_t product = 1;
  for (std::uint32_t r = 0; r + 1 < n; ++r) product = CappedMultiply(product, smallest[r]);
  return product > kLimit;
}

}  // namespace matrix
