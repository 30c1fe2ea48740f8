/*
 * Multiplies with three nested loops, the inner one running over b's row count, so each row of a
 * must have that many entries.
 */
#include "tests/reference/reference_product.h"

namespace matrix::reference {

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix c;
  const std::uint32_t n = b.Count();
  // An empty b still gives one row, without entries, per row of a.
  const std::uint32_t m = n > 0 ? b.At(0).Count() : 0;
  for (std::uint32_t i = 0; i < a.Count(); ++i) {
    c.AppendNew();
    Row& row = c.Last();
    for (std::uint32_t k = 0; k < m; ++k) {
      WideNumber sum(0.0);
      for (std::uint32_t j = 0; j < n; ++j) sum = sum + WideNumber(b.At(j).At(k)) * WideNumber(a.At(i).At(j));
      row.AppendNew();
      row.Last() = sum.ToDouble();
    }
  }
  return c;
}

}  // namespace matrix::reference
