// Matrices written as nested lists in tests, and back.
#pragma once

#include <vector>

#include "common/element_list.h"

namespace matrix::testing {

using Rows = std::vector<std::vector<double>>;

// Each AppendNew comes before the Last() that fills the new place, so {{1, 2}, {3}} becomes rows
// of two and one.
inline Matrix MakeMatrix(const Rows& rows) {
  Matrix m;
  for (const auto& values : rows) {
    m.AppendNew();
    for (double v : values) {
      m.Last().AppendNew();
      m.Last().Last() = v;
    }
  }
  return m;
}

// Each row's own Count() bounds its columns, so uneven rows keep their lengths.
inline Rows Contents(const Matrix& m) {
  Rows rows;
  for (std::uint32_t i = 0; i < m.Count(); ++i) {
    rows.emplace_back();
    for (std::uint32_t j = 0; j < m.At(i).Count(); ++j) rows.back().push_back(m.At(i).At(j));
  }
  return rows;
}

}  // namespace matrix::testing
