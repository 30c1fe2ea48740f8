#include "invert/nonzero/nonzero_walk.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/step_costs.h"
#include "engine/term_bounds.h"
#include "invert/nonzero/leaf_terms_kernel.h"
#include "invert/nonzero/leaf_terms_kernel_body.h"
#include "invert/nonzero/matched_walk.h"
#include "invert/nonzero/walk_visits.h"
#include "invert/nonzero/wide_walk.h"

namespace matrix {

namespace {

// The rows a walk deciding its columns on the way writes out at the end of
// each prefix.
constexpr std::uint32_t kLastRows = 4;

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
        visits_(report) {}

  Number Determinant() {
    const Number zero(0.0), one(1.0);
    const Number det = n_ == 0 ? zero + one : Descend(0, 0, one, false, zero);
    visits_.Flush();
    return det;
  }

 private:
  // Adds the terms that begin with `prefix`, the product of the factors of
  // the rows before `row`, which have taken the columns of `taken`.
  Number Descend(std::uint32_t row, std::uint64_t taken, Number prefix, bool negative, Number total) {
    visits_.Visit();
    const double* entries = entries_ + std::size_t{row} * n_;
    if (row + kLastRows >= n_) return LastRows(row, entries, taken, prefix, negative, total);
    for (std::uint32_t k = pattern_.starts[row]; k < pattern_.starts[row + 1]; ++k) {
      const std::uint32_t c = pattern_.columns[k];
      if (!MayTake(pattern_, row, ColumnSet<1>{{taken}}, c)) continue;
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
    // Past a total that no term can change, the rest of the walk only
    // passes its last rows, which hold most of its work.
    if (Settled(total)) return total;
    std::uint64_t free = ~taken & all_;
    unsigned f[kLastRows] = {};
    for (unsigned& column : f) {
      column = free == 0 ? 0 : std::countr_zero(free);
      free &= free - 1;
    }
    switch (n_ - row) {
      case 1:
        return Add(total, prefix, 1.0, entries[f[0]], negative);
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
    total = Add(total, prefix * Number(entries[a]), entries[a], below[b], negative);
    return Add(total, prefix * Number(entries[b]), entries[b], below[a], !negative);
  }

  // total plus or minus the term `product` times `last`, where neither
  // `first`, its factor before, nor `last` is zero.
  static Number Add(Number total, Number product, double first, double last, bool negative) {
    if (first == 0 || last == 0) return total;
    const Number term = product * Number(last);
    return negative ? total - term : total + term;
  }

  const double* entries_;
  const NonZeroPattern& pattern_;
  std::uint32_t n_;
  std::uint64_t all_;
  VisitCount visits_;
};

// Knuth's estimate of the prefixes Walk visits: down `probes` random paths,
// each counting the prefixes of every row as the product of the choices
// met above them, averaged. Its last four rows are written out, one visit.
double EstimateDecidingVisits(const NonZeroPattern& pattern, std::mt19937_64& random, unsigned probes) {
  double sum = 0;
  std::vector<std::uint32_t> choices;
  for (unsigned probe = 0; probe < probes; ++probe) {
    double width = 1, visits = 1;
    std::uint64_t taken = 0;
    for (std::uint32_t row = 0; row + kLastRows < pattern.n; ++row) {
      choices.clear();
      for (std::uint32_t k = pattern.starts[row]; k < pattern.starts[row + 1]; ++k) {
        const std::uint32_t c = pattern.columns[k];
        if (MayTake(pattern, row, ColumnSet<1>{{taken}}, c)) choices.push_back(c);
      }
      if (choices.empty()) break;
      width *= static_cast<double>(choices.size());
      visits += width;
      taken |= std::uint64_t{1} << choices[random() % choices.size()];
    }
    sum += visits;
  }
  return sum / probes;
}

// Along a map every choice is made already. Each step's factor is taken
// negated where the step adds an odd number of inversions: rounding is
// symmetric, so negating a factor negates the product exactly, and a
// term's sign comes out as its inversions' parity; adding a negated term is
// subtracting it. So each term is its factors' product, left to right as
// in the literal order, and added.
// Below a leaf state every term is made whole from its list of factors,
// without the prefix products the terms share: a shared product is the
// same rounded product made once, so each term's bits are the same, and
// the terms side by side take no decisions.
template <typename Number>
class MappedWalk {
 public:
  MappedWalk(const double* entries, const WalkMap& map, std::uint32_t n, const WalkReport& report)
      : map_(map), factors_(map.columns.size()), report_(report) {
    // States come row by row, so each one's row is known before its steps.
    std::vector<std::uint32_t> rows(map.firsts.size() - 1, 0);
    for (std::uint32_t s = 0; s + 1 < map.firsts.size(); ++s) {
      for (std::uint32_t k = map.firsts[s]; k < map.firsts[s + 1]; ++k) {
        const Number factor(entries[std::size_t{rows[s]} * n + map.columns[k]]);
        factors_[k] = map.odd[k] != 0 ? -factor : factor;
        rows[map.nexts[k]] = rows[s] + 1;
      }
    }
    WriteLeaves();
  }

  Number Determinant() {
    if (map_.terms == 0) return Number(0.0);
    Descend(0, Number(1.0));
    Report();
    return total_;
  }

 private:
  // Each leaf state's terms as lists: the l-th factor of its j-th term at
  // lists_[starts_[leaf] + l * count + j], count its terms.
  void WriteLeaves() {
    const std::uint32_t leaves = static_cast<std::uint32_t>(map_.firsts.size() - 1) - map_.first_leaf;
    const std::uint32_t rows = map_.leaf_rows;
    std::size_t most = 1;
    std::vector<Number> path(rows);
    for (std::uint32_t leaf = 0; leaf < leaves; ++leaf) {
      const auto count = static_cast<std::size_t>(map_.below[map_.first_leaf + leaf]);
      starts_.push_back(lists_.size());
      lists_.resize(lists_.size() + count * rows);
      std::size_t term = 0;
      List(map_.first_leaf + leaf, 0, path, lists_.data() + starts_.back(), count, term);
      most = std::max(most, count);
    }
    terms_.resize(most);
  }

  // Writes the terms below `state`, `depth` rows into the leaves, whose
  // factors above it are path[0] to path[depth - 1].
  void List(std::uint32_t state, std::uint32_t depth, std::vector<Number>& path, Number* list, std::size_t count,
            std::size_t& term) const {
    if (depth == map_.leaf_rows) {
      for (std::uint32_t l = 0; l < depth; ++l) list[l * count + term] = path[l];
      ++term;
      return;
    }
    for (std::uint32_t k = map_.firsts[state]; k < map_.firsts[state + 1]; ++k) {
      path[depth] = factors_[k];
      List(map_.nexts[k], depth + 1, path, list, count, term);
    }
  }

  // Adds the terms that begin with `prefix`, the product of the factors of
  // the steps that lead to `state`. On a cache line's start, where its loop
  // keeps its speed whatever code the build places before it: at another
  // offset it ran 7% slower.
  [[gnu::aligned(64)]] void Descend(std::uint32_t state, Number prefix) {
    if (state >= map_.first_leaf) {
      Leaf(state - map_.first_leaf, prefix);
      return;
    }
    ++visited_;
    for (std::uint32_t k = map_.firsts[state]; k < map_.firsts[state + 1]; ++k) {
      Descend(map_.nexts[k], prefix * factors_[k]);
    }
  }

  // The terms of a leaf are made side by side, then added in order: the
  // additions wait on each other, the products of the next leaf need not
  // wait for them.
  // Past a total that no term can change, the rest of the walk only
  // passes its leaves, which hold the terms.
  void Leaf(std::uint32_t leaf, Number prefix) {
    ++visited_;
    if (Settled(total_)) return;
    const auto count = static_cast<std::size_t>(map_.below[map_.first_leaf + leaf]);
    const Number* list = lists_.data() + starts_[leaf];
    if constexpr (std::is_same_v<Number, double>) {
      static const LeafTermsKernel make = FastestKernel(kLeafTermsKernels);
      make(prefix, list, count, map_.leaf_rows, terms_.data());
    } else {
      MakeLeafTermsWith(prefix, list, count, map_.leaf_rows, terms_.data());
    }
    Number total = total_;
    for (std::size_t j = 0; j < count; ++j) total = total + terms_[j];
    total_ = total;
    made_ += static_cast<double>(count);
    if (made_ - reported_terms_ >= kReportedTerms) Report();
  }

  void Report() {
    if (report_.progress != nullptr) {
      (report_.progress->*report_.add)(static_cast<double>(visited_ - reported_visits_) * kCostPerWalkedPrefix +
                                       (made_ - reported_terms_) * kCostPerMappedTerm);
    }
    reported_visits_ = visited_;
    reported_terms_ = made_;
  }

  static constexpr double kReportedTerms = 1 << 16;

  const WalkMap& map_;
  std::vector<Number> factors_;
  std::vector<std::size_t> starts_;
  std::vector<Number> lists_;
  WalkReport report_;
  // A leaf's terms, and the total so far.
  std::vector<Number> terms_;
  Number total_{0.0};
  std::uint64_t visited_ = 0;
  double made_ = 0;
  std::uint64_t reported_visits_ = 0;
  double reported_terms_ = 0;
};

// The n x n matrix of `pattern` with its entries `values` in place, row by
// row, zeros elsewhere.
std::vector<double> LaidOut(const double* values, const NonZeroPattern& pattern) {
  std::vector<double> entries(std::size_t{pattern.n} * pattern.n, 0.0);
  for (std::uint32_t r = 0; r < pattern.n; ++r) {
    for (std::uint32_t k = pattern.starts[r]; k < pattern.starts[r + 1]; ++k) {
      entries[std::size_t{r} * pattern.n + pattern.columns[k]] = values[k];
    }
  }
  return entries;
}

}  // namespace

double EstimateWalkedPrefixes(const NonZeroPattern& pattern, unsigned probes) {
  if (pattern.n > kLargestDecidingRows) return EstimateMatchedPrefixes(pattern, probes, pattern.n);
  std::mt19937_64 random(pattern.n);
  return EstimateDecidingVisits(pattern, random, probes);
}

double WalkDeterminant(const double* entries, const NonZeroPattern& pattern, const WalkMap& map,
                       const WalkReport& report) {
  if (map.complete) return MappedWalk<double>(entries, map, pattern.n, report).Determinant();
  if (pattern.n > kLargestDecidingRows) return WalkNonZeros(PatternValues(entries, pattern).data(), pattern, report);
  return Walk<double>(entries, pattern, report).Determinant();
}

WideNumber WalkWideDeterminant(const double* entries, const NonZeroPattern& pattern, const WalkMap& map,
                               const WalkReport& report) {
  if (!map.complete && pattern.n > kLargestDecidingRows) {
    return WalkWideNonZeros(PatternValues(entries, pattern).data(), pattern, report);
  }
  if (pattern.n > kRowsAlwaysInRange && !BoundMatrixTerms(entries, pattern.n).prefixes_finite) {
    return OverflowingWalkDeterminant(PatternValues(entries, pattern).data(), pattern, report);
  }
  if (map.complete) return MappedWalk<WideNumber>(entries, map, pattern.n, report).Determinant();
  return Walk<WideNumber>(entries, pattern, report).Determinant();
}

double WalkNonZeros(const double* values, const NonZeroPattern& pattern, const WalkReport& report) {
  if (pattern.n > kLargestDecidingRows) return MatchedWalkDeterminant(values, pattern, report);
  return Walk<double>(LaidOut(values, pattern).data(), pattern, report).Determinant();
}

WideNumber WalkWideNonZeros(const double* values, const NonZeroPattern& pattern, const WalkReport& report) {
  if (pattern.n > kRowsAlwaysInRange && !BoundNonZeroTerms(pattern.n, pattern.starts.data(), values).prefixes_finite) {
    return OverflowingWalkDeterminant(values, pattern, report);
  }
  if (pattern.n > kLargestDecidingRows) return MatchedWalkWideDeterminant(values, pattern, report);
  return Walk<WideNumber>(LaidOut(values, pattern).data(), pattern, report).Determinant();
}

}  // namespace matrix
