/*
 * Inverts a matrix by cofactors, with one determinant for the whole and one more for each entry.
 */
#include "tests/reference/reference_expansion.h"

namespace matrix::reference {

Matrix Inverse(const Matrix& a) {
  const std::uint32_t n = a.Count();
  Matrix result;
  const WideNumber det = Determinant(a);
  // The caller gets an empty matrix here, before any row is appended.
  if (det.IsZero() || det.IsNaN()) return result;
  // The zero test saw the wide value; every division uses it as a double.
  const WideNumber divisor(det.ToDouble());
  Matrix minor;
  for (std::uint32_t i = 0; i < n; ++i) {
    result.AppendNew();
    for (std::uint32_t j = 0; j < n; ++j) {
      for (std::uint32_t k = 0; k < n; ++k) {
        if (k == i) continue;
        minor.AppendNew();
        for (std::uint32_t l = 0; l < n; ++l) {
          if (l == j) continue;
          minor.Last().AppendNew();
          // Columns become rows here, so no transpose follows: with rows 4 7 and 2 6, entry (0, 1)
          // takes 7 and ends as -0.7.
          minor.Last().Last() = a.At(l).At(k);
        }
      }
      // At order 1 the minor is empty and its determinant is 1.
      double value = (Determinant(minor) / divisor).ToDouble();
      if ((i + j) % 2 == 1) value = value * -1.0;
      result.Last().AppendNew();
      result.Last().Last() = value;
      minor.Clear();
    }
  }
  return result;
}

}  // namespace matrix::reference
