// The inverse by cofactors with every determinant by the permutation
// expansion, which the tests hold to the literal algorithm bit for bit:
// the inverse to compare with at sizes the literal one takes minutes for.
#pragma once

#include <cstdint>
#include <vector>

#include "invert/expansion/permutation_expansion.h"
#include "tests/matrix_builder.h"

namespace matrix::testing {

// The inverse by cofactors with every determinant by `determinant`, called
// with an n x n matrix, row by row, and n.
template <typename Determinant>
Rows InverseByCofactors(const Rows& rows, const Determinant& determinant) {
  const auto n = static_cast<std::uint32_t>(rows.size()), m = n - 1;
  std::vector<double> flat;
  for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
  const WideNumber det = determinant(flat.data(), n);
  if (det.IsZero() || det.IsNaN()) return {};
  const WideNumber divisor(det.ToDouble());
  Rows inverse(n, std::vector<double>(n));
  std::vector<double> minor(std::size_t{m} * m);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      for (std::uint32_t r = 0; r < m; ++r) {
        for (std::uint32_t c = 0; c < m; ++c) minor[r * m + c] = rows[c < j ? c : c + 1][r < i ? r : r + 1];
      }
      const double value = (determinant(minor.data(), m) / divisor).ToDouble();
      inverse[i][j] = (i + j) % 2 == 1 ? value * -1.0 : value;
    }
  }
  return inverse;
}

inline Rows InverseByExpansion(const Rows& rows) {
  return InverseByCofactors(rows, [](const double* entries, std::uint32_t n) { return ExpandDeterminant(entries, n); });
}

}  // namespace matrix::testing
