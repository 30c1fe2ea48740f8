/*
 * Eliminates column by column in place, multiplying up the pivots and negating the product for
 * each row swap; a k of 0 gives 1.
 */
#include "engine/rough_determinant.h"

#include <algorithm>
#include <cmath>

namespace matrix {

double RoughDeterminant(double* a, std::size_t k) {
  double determinant = 1.0;
  for (std::size_t j = 0; j < k; ++j) {
    std::size_t pivot = j;
    for (std::size_t r = j + 1; r < k; ++r) {
      if (std::abs(a[r * k + j]) > std::abs(a[pivot * k + j])) pivot = r;
    }
    // Even the largest candidate is zero, so the column has no pivot and the inverse below would
    // be infinite.
    if (a[pivot * k + j] == 0.0) return 0.0;
    if (pivot != j) {
      std::swap_ranges(a + j * k, a + (j + 1) * k, a + pivot * k);
      determinant = -determinant;
    }
    determinant *= a[j * k + j];
    // Rough is enough: one division a column.
    const double inverse = 1 / a[j * k + j];
    for (std::size_t r = j + 1; r < k; ++r) {
      const double factor = a[r * k + j] * inverse;
      // Starts past column j: the entries below the pivot keep stale values, which no later result
      // depends on.
      for (std::size_t c = j + 1; c < k; ++c) a[r * k + c] -= factor * a[j * k + c];
    }
  }
  return determinant;
}

}  // namespace matrix
