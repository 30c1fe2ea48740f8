#include "invert/nonzero/nonzero_walk.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

namespace matrix {

namespace {

// Whether row `row` may take column c where the rows before it have taken
// `taken`: c is free, and taking it leaves every column some later row may
// take, and every later row some column.
bool MayTake(const NonZeroPattern& pattern, std::uint32_t row, std::uint64_t taken, std::uint32_t c) {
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

// The permutations are enumerated depth first, each row taking the columns
// still free in increasing order, which is lexicographic order, but only
// those where its entry is not zero and that leave no column the rows below
// can no longer take. Choosing the column c adds an inversion for each free
// column below it. A term's product is built left to right, so every
// prefix product is shared by all the terms that begin with it; its sign
// turns its addition into a subtraction, exact because rounding is
// symmetric.
template <typename Number>
class Walk {
 public:
  Walk(const double* entries, const NonZeroPattern& pattern, const WalkReport& report)
      : entries_(entries),
        pattern_(pattern),
        n_(pattern.n),
        all_(n_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n_) - 1),
        report_(report) {}

  Number Determinant() {
    const Number zero(0.0), one(1.0);
    const Number det = n_ == 0 ? zero + one : Descend(0, 0, one, false, zero);
    Report();
    return det;
  }

 private:
  // Adds the terms that begin with `prefix`, the product of the factors of
  // the rows before `row`, which have taken the columns of `taken`.
  Number Descend(std::uint32_t row, std::uint64_t taken, Number prefix, bool negative, Number total) {
    if (++visited_ % kReportedPrefixes == 0) Report();
    const double* entries = entries_ + std::size_t{row} * n_;
    if (row + kLastRows >= n_) return LastRows(row, entries, taken, prefix, negative, total);
    for (std::uint32_t k = pattern_.starts[row]; k < pattern_.starts[row + 1]; ++k) {
      const std::uint32_t c = pattern_.columns[k];
      if (!MayTake(pattern_, row, taken, c)) continue;
      const std::uint64_t bit = std::uint64_t{1} << c;
      const std::uint64_t next = taken | bit;
      // The free columns below c: c less the taken ones, in parity.
      const bool odd = ((c & 1) != 0) != (__builtin_parityll(taken & (bit - 1)) != 0);
      total = Descend(row + 1, next, prefix * Number(entries[c]), negative != odd, total);
    }
    return total;
  }

  // The last four rows, or fewer, written out: their free columns f0 < f1
  // < f2 < f3 leave no choice but their order. The first of them takes each
  // in turn, its rank flipping the sign, the others those left, the same
  // way down to the last two, which take theirs in order and then the other
  // way round, with an inversion.
  Number LastRows(std::uint32_t row, const double* entries, std::uint64_t taken, Number prefix, bool negative,
                  Number total) const {
    std::uint64_t free = ~taken & all_;
    unsigned f[kLastRows] = {};
    for (unsigned& column : f) {
      column = free == 0 ? 0 : std::countr_zero(free);
      free &= free - 1;
    }
    switch (n_ - row) {
      case 1:
        return Add(total, prefix, entries[f[0]], 1.0, negative);
      case 2:
        return LastTwo(entries, f[0], f[1], prefix, negative, total);
      case 3:
        return LastThree(entries, f, prefix, negative, total);
      default:
        break;
    }
    for (unsigned i = 0; i < 4; ++i) {
      const double x = entries[f[i]];
      if (x == 0) continue;
      unsigned rest[3];
      for (unsigned k = 0, j = 0; k < 4; ++k) {
        if (k != i) rest[j++] = f[k];
      }
      total = LastThree(entries + n_, rest, prefix * Number(x), negative != (i % 2 == 1), total);
    }
    return total;
  }

  // The terms of three rows, whose first is at `entries`, over the columns
  // f[0] < f[1] < f[2].
  Number LastThree(const double* entries, const unsigned* f, Number prefix, bool negative, Number total) const {
    const unsigned rest[3][2] = {{f[1], f[2]}, {f[0], f[2]}, {f[0], f[1]}};
    for (unsigned i = 0; i < 3; ++i) {
      const double x = entries[f[i]];
      if (x == 0) continue;
      total = LastTwo(entries + n_, rest[i][0], rest[i][1], prefix * Number(x), negative != (i == 1), total);
    }
    return total;
  }

  // The terms of two rows, whose first is at `entries`, over the columns a
  // < b.
  Number LastTwo(const double* entries, unsigned a, unsigned b, Number prefix, bool negative, Number total) const {
    const double* below = entries + n_;
    total = Add(total, prefix * Number(entries[a]), below[b], entries[a], negative);
    return Add(total, prefix * Number(entries[b]), below[a], entries[b], !negative);
  }

  // total plus or minus the term `product` times `last`, where neither
  // `first`, its factor before, nor `last` is zero.
  static Number Add(Number total, Number product, double last, double first, bool negative) {
    if (first == 0 || last == 0) return total;
    const Number term = product * Number(last);
    return negative ? total - term : total + term;
  }

  // Adds the prefixes visited since the last report.
  void Report() {
    if (report_.progress != nullptr) {
      (report_.progress->*report_.add)(static_cast<double>(visited_ - reported_) * kCostPerWalkedPrefix);
    }
    reported_ = visited_;
  }

  // The rows written out at the end of each prefix.
  static constexpr std::uint32_t kLastRows = 4;
  // The prefixes visited between two reports.
  static constexpr std::uint64_t kReportedPrefixes = std::uint64_t{1} << 14;

  const double* entries_;
  const NonZeroPattern& pattern_;
  std::uint32_t n_;
  std::uint64_t all_;
  WalkReport report_;
  std::uint64_t visited_ = 0;
  std::uint64_t reported_ = 0;
};

}  // namespace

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

// Row by row, the sets of columns the walk's prefixes have taken, each
// with the number of prefixes that took it: those of the next row are each
// set with one more column the walk would take, the same sets merged.
WalkCount CountWalk(const NonZeroPattern& pattern, double budget) {
  const std::uint32_t n = pattern.n;
  WalkCount count;
  std::vector<std::pair<std::uint64_t, double>> sets = {{0, 1.0}}, next;
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::uint32_t first = pattern.starts[r], end = pattern.starts[r + 1];
    count.steps += static_cast<double>(sets.size()) * (end - first);
    if (count.steps > budget) return count;
    next.clear();
    for (const auto& [taken, prefixes] : sets) {
      // The walk writes the last four rows out below the prefix of the
      // rows before them.
      if (r + 4 <= n || r == 0) count.prefixes += prefixes;
      for (std::uint32_t k = first; k < end; ++k) {
        const std::uint32_t c = pattern.columns[k];
        if (MayTake(pattern, r, taken, c)) next.emplace_back(taken | (std::uint64_t{1} << c), prefixes);
      }
    }
    std::sort(next.begin(), next.end());
    sets.clear();
    for (const auto& [taken, prefixes] : next) {
      if (!sets.empty() && sets.back().first == taken) {
        sets.back().second += prefixes;
      } else {
        sets.emplace_back(taken, prefixes);
      }
    }
  }
  for (const auto& [taken, terms] : sets) count.terms += terms;
  count.complete = true;
  return count;
}

double WalkDeterminant(const double* entries, const NonZeroPattern& pattern, const WalkReport& report) {
  return Walk<double>(entries, pattern, report).Determinant();
}

WideNumber WalkWideDeterminant(const double* entries, const NonZeroPattern& pattern, const WalkReport& report) {
  return Walk<WideNumber>(entries, pattern, report).Determinant();
}

}  // namespace matrix
