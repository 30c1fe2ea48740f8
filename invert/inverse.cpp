#include "invert/inverse.h"

#include <algorithm>
#include <vector>

#include "invert/determinant.h"
#include "invert/permutation_expansion.h"

namespace matrix {

Matrix Inverse(const Matrix& a) {
  const std::uint32_t n = a.Count();
  Matrix result;
  const WideNumber det = Determinant(a);
  if (det.IsZero() || det.IsNaN()) return result;
  // The zero test saw the wide value; every division uses it as a double.
  const WideNumber divisor(det.ToDouble());

  // The minor for entry (i, j) has as its row r the column k of `a` (the
  // r-th one other than i) without its entry in row j. The minors of
  // kLanes consecutive entries are laid side by side, one per lane; lanes
  // past the last entry stay zero and their results are dropped.
  const std::uint32_t m = n - 1;
  const std::uint32_t entries = n * n;
  std::vector<double> minors(std::size_t{m} * m * kLanes);
  WideNumber determinants[kLanes];
  std::vector<double> values(entries);
  for (std::uint32_t first = 0; first < entries; first += kLanes) {
    std::fill(minors.begin(), minors.end(), 0.0);
    for (std::uint32_t lane = 0; lane < kLanes && first + lane < entries; ++lane) {
      const std::uint32_t i = (first + lane) / n, j = (first + lane) % n;
      for (std::uint32_t r = 0; r < m; ++r) {
        const std::uint32_t k = r < i ? r : r + 1;
        for (std::uint32_t c = 0; c < m; ++c) {
          const std::uint32_t l = c < j ? c : c + 1;
          minors[(std::size_t{r} * m + c) * kLanes + lane] = a.At(l).At(k);
        }
      }
    }
    ExpandDeterminants(minors.data(), m, determinants);
    for (std::uint32_t lane = 0; lane < kLanes && first + lane < entries; ++lane) {
      const std::uint32_t i = (first + lane) / n, j = (first + lane) % n;
      double value = (determinants[lane] / divisor).ToDouble();
      if ((i + j) % 2 == 1) value = value * -1.0;
      values[first + lane] = value;
    }
  }

  for (std::uint32_t i = 0; i < n; ++i) {
    result.AppendNew();
    for (std::uint32_t j = 0; j < n; ++j) {
      result.Last().AppendNew();
      result.Last().Last() = values[std::size_t{i} * n + j];
    }
  }
  return result;
}

}  // namespace matrix
