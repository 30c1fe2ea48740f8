#include "invert/nonzero/matched_walk.h"

#include <random>
#include <vector>

#include "invert/nonzero/term_entries.h"
#include "invert/nonzero/walk_visits.h"

namespace matrix {

namespace {

// A walk that keeps, beside its prefix, a perfect matching of the rows
// below to the free columns through non-zero entries: a column the row may
// take is one where the matching, repaired along an augmenting path if the
// column is another row's, still covers every row below. So every prefix it
// visits begins a non-zero term, however the rows are ordered, and it
// visits at most n prefixes a term; no set of columns is kept, so it takes
// any number of rows. Each row takes its columns in increasing order, the
// terms come in lexicographic order, and each is the product of its
// factors left to right, its sign the parity of its inversions. It walks
// only the entries on some non-zero term (term_entries.h), which leaves
// every prefix it visits as it was and spares the searches that would find
// the others dead ends.
template <typename Number>
class MatchedWalk {
 public:
  MatchedWalk(const double* values, const NonZeroPattern& pattern, const WalkReport& report)
      : n_(pattern.n),
        starts_(std::size_t{n_} + 1, 0),
        taken_(n_),
        column_of_(n_, kNone),
        row_of_(n_, kNone),
        seen_(n_, 0),
        visits_(report) {
    const std::vector<std::uint32_t> kept = EntriesOnTerms(pattern);
    columns_.reserve(kept.size());
    values_.reserve(kept.size());
    std::size_t next = 0;
    for (std::uint32_t r = 0; r < n_; ++r) {
      for (; next < kept.size() && kept[next] < pattern.starts[r + 1]; ++next) {
        columns_.push_back(pattern.columns[kept[next]]);
        values_.push_back(values[kept[next]]);
      }
      starts_[r + 1] = static_cast<std::uint32_t>(columns_.size());
    }
  }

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
        for (std::uint32_t k = starts_[row]; k < starts_[row + 1]; ++k) {
          const std::uint32_t c = columns_[k];
          if (!taken_.Has(c) && Take(row, c)) choices.push_back(c);
        }
        width *= static_cast<double>(choices.size());
        visits += width;
        // Every column it found the matching could take, it can take again.
        const std::uint32_t c = choices[random() % choices.size()];
        Take(row, c);
        taken_.Flip(c);
        path.push_back(c);
      }
      for (const std::uint32_t c : path) taken_.Flip(c);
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
    for (std::uint32_t k = starts_[r]; k < starts_[r + 1]; ++k) {
      const std::uint32_t c = columns_[k];
      if (taken_.Has(c) || c == barred || seen_[c] == search_) continue;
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
    for (std::uint32_t k = starts_[row]; k < starts_[row + 1]; ++k) {
      const std::uint32_t c = columns_[k];
      if (taken_.Has(c) || !Take(row, c)) continue;
      const bool odd = taken_.Odd(c);
      taken_.Flip(c);
      total = Descend(row + 1, prefix * Number(values_[k]), negative != odd, total);
      taken_.Flip(c);
      if (Settled(total)) return total;
    }
    return total;
  }

  std::uint32_t n_;
  // The entries on some non-zero term, row by row: row r's columns are
  // columns_[starts_[r]] to columns_[starts_[r + 1] - 1].
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> columns_;
  std::vector<double> values_;
  TakenColumns taken_;
  std::vector<std::uint32_t> column_of_;
  std::vector<std::uint32_t> row_of_;
  std::vector<std::uint64_t> seen_;
  std::uint64_t search_ = 0;
  VisitCount visits_;
};

}  // namespace

double MatchedWalkDeterminant(const double* values, const NonZeroPattern& pattern, const WalkReport& report) {
  return MatchedWalk<double>(values, pattern, report).Determinant();
}

WideNumber MatchedWalkWideDeterminant(const double* values, const NonZeroPattern& pattern, const WalkReport& report) {
  return MatchedWalk<WideNumber>(values, pattern, report).Determinant();
}

double EstimateMatchedPrefixes(const NonZeroPattern& pattern, unsigned probes, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const std::vector<double> values(pattern.columns.size(), 1.0);
  return MatchedWalk<double>(values.data(), pattern, {}).EstimateVisits(random, probes);
}

}  // namespace matrix
