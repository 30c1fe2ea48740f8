#include "invert/determinant.h"

#include <vector>

#include "invert/exact/exact_determinant.h"
#include "invert/expansion/permutation_expansion.h"

namespace matrix {

WideNumber Determinant(const Matrix& m) {
  const std::uint32_t n = m.Count();
  std::vector<double> entries(std::size_t{n} * n);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) entries[std::size_t{r} * n + c] = m.At(r).At(c);
  }
  IntegerForm form;
  if (FindExactForm(entries.data(), n, form)) return ExactDeterminant(form);
  return ExpandDeterminant(entries.data(), n);
}

}  // namespace matrix
