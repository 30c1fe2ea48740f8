// Matrices with many zeros, in the shapes people invert at sizes the full
// expansion never reaches: banded, block-diagonal, arrow and Hessenberg
// ones, a few non-zeros a row, and structurally singular ones. Zeros of
// both signs stand outside the shape, and an entry of the shape may be zero
// too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/entry_kinds.h"

namespace matrix::testing {

enum class Shape {
  kTridiagonal,
  kPentadiagonal,
  kBlocks,      // blocks of four on the diagonal
  kArrow,       // the first row, the first column and the diagonal
  kHessenberg,  // upper Hessenberg, within a band of four above
  kFewPerRow,   // a permutation and about two more a row
  kOnePerRow,   // a permutation, some rows with a second entry
  kSingular,    // two rows with the same two columns and a third row too
  kCount
};

inline bool InShape(Shape shape, std::uint32_t n, std::uint32_t r, std::uint32_t c, std::mt19937_64& random) {
  const auto distance = static_cast<int>(c) - static_cast<int>(r);
  switch (shape) {
    case Shape::kTridiagonal:
      return distance >= -1 && distance <= 1;
    case Shape::kPentadiagonal:
      return distance >= -2 && distance <= 2;
    case Shape::kBlocks:
      return r / 4 == c / 4;
    case Shape::kArrow:
      return r == 0 || c == 0 || r == c;
    case Shape::kHessenberg:
      return distance >= -1 && distance <= 4;
    case Shape::kFewPerRow:
      return random() % n < 2;
    case Shape::kOnePerRow:
      return random() % (std::uint64_t{4} * n) == 0;
    case Shape::kSingular:
      return (r < 3 && c < 2) || random() % 3 == 0;
    case Shape::kCount:
      break;
  }
  return false;
}

// An n x n matrix of `shape` whose entries in the shape are of `kind`; a
// permutation's entries are in the shape of kFewPerRow and kOnePerRow.
inline std::vector<std::vector<double>> SparseMatrix(Shape shape, Kind kind, std::uint32_t n, std::mt19937_64& random) {
  std::vector<std::uint32_t> permutation(n);
  for (std::uint32_t k = 0; k < n; ++k) permutation[k] = k;
  std::shuffle(permutation.begin(), permutation.end(), random);
  std::vector<std::vector<double>> m(n, std::vector<double>(n));
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) {
      const bool listed = (shape == Shape::kFewPerRow || shape == Shape::kOnePerRow) && permutation[r] == c;
      const bool in_shape = InShape(shape, n, r, c, random) || listed;
      if (shape == Shape::kSingular && r < 3 && c >= 2) {
        m[r][c] = random() % 2 == 0 ? 0.0 : -0.0;
      } else {
        m[r][c] = in_shape ? Entry(kind, n, random) : (random() % 2 == 0 ? 0.0 : -0.0);
      }
    }
  }
  return m;
}

}  // namespace matrix::testing
