#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/reference/reference_expansion.h"

namespace matrix::reference {

namespace {

// Moves `p` to the next permutation in lexicographic order; false after the
// last one.
bool Advance(std::vector<std::uint32_t>& p) {
  const std::size_t n = p.size();
  std::size_t s = n > 0 ? n - 1 : 0;
  while (s >= 1 && !(p[s - 1] < p[s])) --s;
  if (s == 0) return false;
  // The smallest value after position s - 1 that is greater than it.
  std::size_t t = s;
  for (std::size_t u = s + 1; u < n; ++u) {
    if (p[u] > p[s - 1] && p[u] < p[t]) t = u;
  }
  std::swap(p[s - 1], p[t]);
  // Selection sort of the tail.
  for (std::size_t u = s; u + 1 < n; ++u) {
    std::size_t smallest = u;
    for (std::size_t v = u + 1; v < n; ++v) {
      if (p[v] < p[smallest]) smallest = v;
    }
    if (smallest != u) std::swap(p[u], p[smallest]);
  }
  return true;
}

}  // namespace

WideNumber Determinant(const Matrix& m) {
  const std::uint32_t n = m.Count();
  std::vector<std::uint32_t> p(n);
  for (std::uint32_t k = 0; k < n; ++k) p[k] = k;
  const WideNumber minus_one(-1.0);
  WideNumber total(0.0);
  do {
    WideNumber term(1.0);
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
      for (std::uint32_t j = i + 1; j < n; ++j) {
        if (p[i] > p[j]) term = term * minus_one;
      }
    }
    for (std::uint32_t k = 0; k < n; ++k) term = term * WideNumber(m.At(k).At(p[k]));
    total = total + term;
  } while (Advance(p));
  return total;
}

namespace {

// The terms that begin with `prefix`, the product of the factors of the
// rows before `row`, added to `total`; `odd` the parity of their
// inversions so far. Rounding is symmetric, so negating the product at
// the end gives the bits of the product begun with -1.
struct SparseExpansion {
  const Matrix& m;
  std::uint32_t n;
  bool finite;
  std::vector<bool> taken;
  // most[r]: 2 to the power of the exponents of the largest entries of
  // rows r on, rounded up, summed: no product of `prefix` by their entries
  // exceeds |prefix| 2^most[r].
  std::vector<std::int64_t> most;
  // Each row's columns of non-zero entries.
  std::vector<std::vector<std::uint32_t>> nonzero;

  WideNumber Descend(std::uint32_t row, WideNumber prefix, bool odd, WideNumber total) {
    if (row == n) return total + (odd ? -prefix : prefix);
    if (finite) {
      // Every later product is at most this, which is zero where every
      // term below rounds to zero at its last factor.
      const WideNumber largest = prefix.TimesPowerOfTwo(most[row]);
      if (largest.IsZero() || (largest.IsFinite() && AllThroughZeros(row))) return total;
    }
    std::uint32_t free_below = 0;
    for (std::uint32_t c = 0; c < n; ++c) {
      if (taken[c]) continue;
      const WideNumber next = prefix * WideNumber(m.At(row).At(c));
      const bool next_odd = odd != (free_below % 2 == 1);
      ++free_below;
      if (finite && next.IsZero()) continue;
      taken[c] = true;
      total = Descend(row + 1, next, next_odd, total);
      taken[c] = false;
      if (total.IsNaN()) return total;
    }
    return total;
  }

  // Whether every term below has a zero factor: no matching of the rows
  // from `row` on to the free columns goes through non-zero entries alone
  // (Kuhn's search for each row). With finite factors that cannot overflow
  // before it, each such term is a signed zero.
  bool AllThroughZeros(std::uint32_t row) const {
    std::vector<std::uint32_t> row_of(n, n);
    for (std::uint32_t r = row; r < n; ++r) {
      std::vector<bool> seen(n, false);
      if (!Augment(r, row_of, seen)) return true;
    }
    return false;
  }

  bool Augment(std::uint32_t r, std::vector<std::uint32_t>& row_of, std::vector<bool>& seen) const {
    for (const std::uint32_t c : nonzero[r]) {
      if (taken[c] || seen[c]) continue;
      seen[c] = true;
      if (row_of[c] == n || Augment(row_of[c], row_of, seen)) {
        row_of[c] = r;
        return true;
      }
    }
    return false;
  }
};

}  // namespace

WideNumber SparseDeterminant(const Matrix& m) {
  const std::uint32_t n = m.Count();
  bool finite = true;
  std::vector<std::int64_t> most(std::size_t{n} + 1, 0);
  std::vector<std::vector<std::uint32_t>> nonzero(n);
  for (std::uint32_t r = n; r-- > 0;) {
    double largest = 0;
    for (std::uint32_t c = 0; c < n; ++c) {
      finite = finite && std::isfinite(m.At(r).At(c));
      largest = std::max(largest, std::abs(m.At(r).At(c)));
      if (m.At(r).At(c) != 0) nonzero[r].push_back(c);
    }
    int exponent = 0;
    std::frexp(largest, &exponent);
    most[r] = most[r + 1] + (largest == 0 ? 0 : std::max(exponent, 0));
  }
  SparseExpansion expansion{m, n, finite, std::vector<bool>(n, false), most, nonzero};
  return expansion.Descend(0, WideNumber(1.0), false, WideNumber(0.0));
}

}  // namespace matrix::reference
