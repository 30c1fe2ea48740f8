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

}  // namespace matrix::reference
