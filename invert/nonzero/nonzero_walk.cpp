#include "invert/nonzero/nonzero_walk.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/term_bounds.h"
#include "invert/nonzero/leaf_terms_kernel.h"
#include "invert/nonzero/leaf_terms_kernel_body.h"

namespace matrix {

namespace {

// Whether no later term can change what `total` tells: a sum in plain
// doubles that is not finite is left for the wide type's, and a total that
// is not a number stays so.
bool Settled(double total) { return !IsFinite(total); }
bool Settled(WideNumber total) { return total.IsNaN(); }

// The prefixes a walk without a map visits, told to its report at
// kCostPerWalkedPrefix each, a few thousand at a time and at the end.
class VisitCount {
 public:
  explicit VisitCount(const WalkReport& report) : report_(report) {}

  void Visit() {
    if (++visited_ % kReportedPrefixes == 0) Flush();
  }
  // Adds the prefixes visited since the last report.
  void Flush() {
    if (report_.progress != nullptr) {
      (report_.progress->*report_.add)(static_cast<double>(visited_ - reported_) * kCostPerWalkedPrefix);
    }
    reported_ = visited_;
  }

 private:
  static constexpr std::uint64_t kReportedPrefixes = std::uint64_t{1} << 14;

  WalkReport report_;
  std::uint64_t visited_ = 0;
  std::uint64_t reported_ = 0;
};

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

  // Knuth's estimate of the prefixes the walk visits: down `probes` random
  // paths, each counting the prefixes of every row as the product of the
  // choices met above them, averaged.
  double EstimateVisits(std::mt19937_64& random, unsigned probes) const {
    double sum = 0;
    std::vector<std::uint32_t> choices;
    for (unsigned probe = 0; probe < probes; ++probe) {
      double width = 1, visits = 1;
      std::uint64_t taken = 0;
      for (std::uint32_t row = 0; row + kLastRows < n_; ++row) {
        choices.clear();
        for (std::uint32_t k = pattern_.starts[row]; k < pattern_.starts[row + 1]; ++k) {
          const std::uint32_t c = pattern_.columns[k];
          if (MayTake(pattern_, row, ColumnSet<1>{{taken}}, c)) choices.push_back(c);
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
      if (Settled(total)) return total;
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

  // The rows written out at the end of each prefix.
  static constexpr std::uint32_t kLastRows = 4;
  // The prefixes visited between two reports.
  const double* entries_;
  const NonZeroPattern& pattern_;
  std::uint32_t n_;
  std::uint64_t all_;
  VisitCount visits_;
};

// A walk that keeps, beside its prefix, a perfect matching of the rows
// below to the free columns through non-zero entries: a column the row may
// take is one where the matching, repaired along an augmenting path if the
// column is another row's, still covers every row below. So every prefix it
// visits begins a non-zero term, however the rows are ordered, and it
// visits at most n prefixes a term; no set of columns is kept, so it takes
// any number of rows. Each row takes its columns in increasing order, the
// terms come in lexicographic order, and each is the product of its
// factors left to right, its sign the parity of its inversions.
template <typename Number>
class MatchedWalk {
 public:
  MatchedWalk(const double* entries, const NonZeroPattern& pattern, const WalkReport& report)
      : entries_(entries),
        pattern_(pattern),
        n_(pattern.n),
        taken_(n_, false),
        column_of_(n_, kNone),
        row_of_(n_, kNone),
        seen_(n_, 0),
        visits_(report) {}

  Number Determinant() {
    Number total(0.0);
    if (Match()) total = Descend(0, Number(1.0), false, total);
    visits_.Flush();
    return total;
  }

  // Knuth's estimate of the prefixes the walk visits, as Walk's. A path
  // costs about as much as walking a term, so past the first, paths go on
  // only while they stay below an eighth of the prefixes estimated; a path
  // that met one choice at every row is the only one, its count exact.
  double EstimateVisits(std::mt19937_64& random, unsigned probes) {
    if (!Match()) return 0;
    double sum = 0, width = 1;
    std::vector<std::uint32_t> choices, path;
    unsigned probe = 0;
    for (; probe < probes && (probe == 0 || (width > 1 && 8.0 * (probe + 1) * n_ <= sum / probe)); ++probe) {
      double visits = 1;
      width = 1;
      for (std::uint32_t row = 0; row + 1 < n_; ++row) {
        choices.clear();
        for (std::uint32_t k = pattern_.starts[row]; k < pattern_.starts[row + 1]; ++k) {
          const std::uint32_t c = pattern_.columns[k];
          if (!taken_[c] && Take(row, c)) choices.push_back(c);
        }
        width *= static_cast<double>(choices.size());
        visits += width;
        // Every column it found the matching could take, it can take again.
        const std::uint32_t c = choices[random() % choices.size()];
        Take(row, c);
        taken_[c] = true;
        path.push_back(c);
      }
      for (const std::uint32_t c : path) taken_[c] = false;
      path.clear();
      sum += visits;
    }
    return sum / probe;
  }

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  // A perfect matching of all the rows, false where there is none and so
  // no non-zero term.
  bool Match() {
    for (std::uint32_t r = 0; r < n_; ++r) {
      ++search_;
      if (!Augment(r, 0, kNone)) return false;
    }
    return true;
  }

  // Matches row r, of the rows from `first` on, to a free column other than
  // `barred`, moving other rows of theirs along an alternating path to
  // columns not seen in this search.
  bool Augment(std::uint32_t r, std::uint32_t first, std::uint32_t barred) {
    for (std::uint32_t k = pattern_.starts[r]; k < pattern_.starts[r + 1]; ++k) {
      const std::uint32_t c = pattern_.columns[k];
      if (taken_[c] || c == barred || seen_[c] == search_) continue;
      seen_[c] = search_;
      const std::uint32_t other = row_of_[c];
      if (other == kNone || (other >= first && Augment(other, first, barred))) {
        row_of_[c] = r;
        column_of_[r] = c;
        return true;
      }
    }
    return false;
  }

  // Whether `row` may take column c, its matching then changed to take it.
  // Where c is another row's, the row's own column is left free and that
  // row matched again among the rows below, c barred.
  bool Take(std::uint32_t row, std::uint32_t c) {
    const std::uint32_t own = column_of_[row];
    if (own == c) return true;
    const std::uint32_t other = row_of_[c];
    row_of_[own] = kNone;
    ++search_;
    if (!Augment(other, row + 1, c)) {
      row_of_[own] = row;
      return false;
    }
    row_of_[c] = row;
    column_of_[row] = c;
    return true;
  }

  Number Descend(std::uint32_t row, Number prefix, bool negative, Number total) {
    if (row == n_) return negative ? total - prefix : total + prefix;
    visits_.Visit();
    std::uint32_t free_below = 0, next_free = 0;
    for (std::uint32_t k = pattern_.starts[row]; k < pattern_.starts[row + 1]; ++k) {
      const std::uint32_t c = pattern_.columns[k];
      if (taken_[c]) continue;
      for (; next_free < c; ++next_free) free_below += taken_[next_free] ? 0 : 1;
      if (!Take(row, c)) continue;
      taken_[c] = true;
      total = Descend(row + 1, prefix * Number(entries_[std::size_t{row} * n_ + c]), negative != (free_below % 2 == 1),
                      total);
      taken_[c] = false;
      if (Settled(total)) return total;
    }
    return total;
  }

  const double* entries_;
  const NonZeroPattern& pattern_;
  std::uint32_t n_;
  std::vector<bool> taken_;
  std::vector<std::uint32_t> column_of_;
  std::vector<std::uint32_t> row_of_;
  std::vector<std::uint64_t> seen_;
  std::uint64_t search_ = 0;
  VisitCount visits_;
};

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
  // the steps that lead to `state`.
  void Descend(std::uint32_t state, Number prefix) {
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
      static const LeafTermsKernel make = RunnableKernels(kLeafTermsKernels).back().kernel;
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

// The walk in the wide type that keeps the literal bits where a prefix may
// overflow, over sets of columns of any width. There a zero factor
// no longer makes a signed zero: an infinite prefix times zero is not a
// number, and so is every total after it. So this walk looks wherever a
// prefix may be infinite. An infinite prefix with a zero left in the rows
// below among its free columns has a term through that zero (any free
// entry lies on some completion): the determinant is not a number. Without
// one, all its terms are non-zero and walked. A prefix the walk leaves as a
// dead end has terms through zeros alone: where some product of it with
// later non-zero factors may overflow, by the rows' largest entries, those
// products are followed until one does, which makes the determinant not a
// number, or none can, as always where no prefix may overflow. The last
// rows are not written out.
class WideWalk {
 public:
  WideWalk(const double* entries, const NonZeroPattern& pattern, const WalkReport& report)
      : entries_(entries),
        pattern_(pattern),
        n_(pattern.n),
        taken_(pattern.words, 0),
        growth_(std::size_t{n_} + 1, 0),
        visits_(report) {
    // growth_[r]: the most the rows from r on can raise a prefix's exponent.
    for (std::uint32_t r = n_; r-- > 0;) {
      ExponentRange row;
      for (std::uint32_t c = 0; c < n_; ++c) row.Include(entries_[std::size_t{r} * n_ + c]);
      growth_[r] = growth_[r + 1] + (row.Highest() < row.Lowest() ? 0 : std::max(row.Highest() + 1, 0));
    }
  }

  WideNumber Determinant() {
    const WideNumber det = Descend(0, WideNumber(1.0), false, WideNumber(0.0));
    visits_.Flush();
    return det;
  }

 private:
  WideNumber Descend(std::uint32_t row, WideNumber prefix, bool negative, WideNumber total) {
    if (row == n_) return negative ? total - prefix : total + prefix;
    visits_.Visit();
    for (std::uint32_t k = pattern_.starts[row]; k < pattern_.starts[row + 1]; ++k) {
      const std::uint32_t c = pattern_.columns[k];
      if (Taken(c)) continue;
      const WideNumber next = prefix * WideNumber(entries_[std::size_t{row} * n_ + c]);
      const bool odd = Odd(c);
      const bool walked = !next.IsFinite() || MayTakeAny(pattern_, row, taken_.data(), c);
      Flip(c);
      bool nan = false;
      if (walked) {
        nan = !next.IsFinite() && ZeroBelow(row + 1);
        if (!nan) total = Descend(row + 1, next, negative != odd, total);
      } else {
        nan = ReachesInfinity(row + 1, next);
      }
      Flip(c);
      if (nan) return WideNumber(kNotANumber);
      if (Settled(total)) return total;
    }
    return total;
  }

  // Whether a later row's free columns hold a zero.
  bool ZeroBelow(std::uint32_t row) const {
    const std::uint32_t free = n_ - row;
    for (std::uint32_t r = row; r < n_; ++r) {
      std::uint32_t nonzero = 0;
      for (std::uint32_t k = pattern_.starts[r]; k < pattern_.starts[r + 1]; ++k) {
        nonzero += Taken(pattern_.columns[k]) ? 0 : 1;
      }
      if (nonzero < free) return true;
    }
    return false;
  }

  // Whether `prefix`, finite, times the non-zero entries of some later
  // rows in free columns overflows.
  bool ReachesInfinity(std::uint32_t row, WideNumber prefix) {
    if (row == n_ || prefix.TimesPowerOfTwo(growth_[row]).IsFinite()) return false;
    for (std::uint32_t k = pattern_.starts[row]; k < pattern_.starts[row + 1]; ++k) {
      const std::uint32_t c = pattern_.columns[k];
      if (Taken(c)) continue;
      const WideNumber next = prefix * WideNumber(entries_[std::size_t{row} * n_ + c]);
      if (!next.IsFinite()) return true;
      Flip(c);
      const bool reaches = ReachesInfinity(row + 1, next);
      Flip(c);
      if (reaches) return true;
    }
    return false;
  }

  bool Taken(std::uint32_t c) const { return ((taken_[c / 64] >> (c % 64)) & 1) != 0; }
  void Flip(std::uint32_t c) { taken_[c / 64] ^= std::uint64_t{1} << (c % 64); }
  // Whether taking c adds an odd number of inversions: the free columns
  // below it, c less the taken ones, in parity.
  bool Odd(std::uint32_t c) const {
    unsigned taken = 0;
    for (std::uint32_t w = 0; w < c / 64; ++w) taken ^= static_cast<unsigned>(__builtin_parityll(taken_[w]));
    taken ^= static_cast<unsigned>(__builtin_parityll(taken_[c / 64] & ((std::uint64_t{1} << (c % 64)) - 1)));
    return ((c & 1) != 0) != (taken != 0);
  }

  static constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
  const double* entries_;
  const NonZeroPattern& pattern_;
  std::uint32_t n_;
  std::vector<std::uint64_t> taken_;
  std::vector<std::int64_t> growth_;
  VisitCount visits_;
};

// Without a map: up to 64 rows deciding each column on the way, which
// costs least a prefix; past them keeping a matching, which never meets a
// dead end.
template <typename Number>
Number WalkWithoutMap(const double* entries, const NonZeroPattern& pattern, const WalkReport& report) {
  if (pattern.n <= kLargestDecidingRows) return Walk<Number>(entries, pattern, report).Determinant();
  return MatchedWalk<Number>(entries, pattern, report).Determinant();
}

}  // namespace

double EstimateWalkedPrefixes(const double* entries, const NonZeroPattern& pattern, unsigned probes) {
  std::mt19937_64 random(pattern.n);
  if (pattern.n <= kLargestDecidingRows) return Walk<double>(entries, pattern, {}).EstimateVisits(random, probes);
  return MatchedWalk<double>(entries, pattern, {}).EstimateVisits(random, probes);
}

double WalkDeterminant(const double* entries, const NonZeroPattern& pattern, const WalkMap& map,
                       const WalkReport& report) {
  if (map.complete) return MappedWalk<double>(entries, map, pattern.n, report).Determinant();
  return WalkWithoutMap<double>(entries, pattern, report);
}

WideNumber WalkWideDeterminant(const double* entries, const NonZeroPattern& pattern, const WalkMap& map,
                               const WalkReport& report) {
  if (pattern.n > kRowsAlwaysInRange && !BoundMatrixTerms(entries, pattern.n).prefixes_finite) {
    return WideWalk(entries, pattern, report).Determinant();
  }
  if (map.complete) return MappedWalk<WideNumber>(entries, map, pattern.n, report).Determinant();
  return WalkWithoutMap<WideNumber>(entries, pattern, report);
}

}  // namespace matrix
