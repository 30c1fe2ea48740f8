#include "multiply/multiply.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/entry_kinds.h"
#include "tests/matrix_builder.h"
#include "tests/reference/reference_product.h"

namespace matrix {
namespace {

using testing::Contents;
using testing::Entry;
using testing::Kind;
using testing::MakeMatrix;
using testing::Rows;
using testing::Same;

struct ProductCase {
  Rows a;
  Rows b;
  Rows expected;
};

TEST(Multiply, EntriesAreSumsOfProductsInColumnOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  const ProductCase cases[] = {
      {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}, {{19, 22}, {43, 50}}},
      {{{1, 2}, {3, 4}}, {{5}, {6}}, {{17}, {39}}},
      {{{2}}, {{3}}, {{6}}},
      {{{1, 1}}, {{0.1}, {0.2}}, {{0.1 + 0.2}}},
      {{{1e200, 1e200}}, {{1e200}, {-1e200}}, {{0}}},
      {{{1e308, 1e308}}, {{10}, {-9}}, {{1e308}}},
      {{{1e200}}, {{1e200}}, {{inf}}},
      // (0 + 1) + 2^-53 rounds to 1 before -1 comes: the order of the sum shows.
      {{{1, 0x1p-53, -1}}, {{1}, {1}, {1}}, {{0}}},
      {{{0x1p-53, -1, 1}}, {{1}, {1}, {1}}, {{0x1p-53}}},
      {{{-0.0}}, {{0.0}}, {{0.0}}},
  };
  for (const auto& c : cases) {
    const Matrix product = Multiply(MakeMatrix(c.a), MakeMatrix(c.b));
    ASSERT_EQ(product.Count(), c.expected.size());
    for (std::uint32_t i = 0; i < product.Count(); ++i) {
      ASSERT_EQ(product.At(i).Count(), c.expected[i].size());
      for (std::uint32_t k = 0; k < product.At(i).Count(); ++k) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(product.At(i).At(k)), std::bit_cast<std::uint64_t>(c.expected[i][k]))
            << "entry " << i << "," << k << ": " << product.At(i).At(k);
      }
    }
  }
}

constexpr int kKinds = static_cast<int>(Kind::kCount);

// An r x n matrix whose row i holds entries of kind (first + i) % kKinds,
// or of `first` alone when `uniform`; as columns of the second operand, so
// that one tile of the result mixes entries that need the wide range with
// entries that do not.
Rows Operand(std::uint32_t rows, std::uint32_t columns, int first, bool uniform, bool by_column,
             std::mt19937_64& random) {
  Rows m(rows, std::vector<double>(columns));
  for (std::uint32_t i = 0; i < rows; ++i) {
    for (std::uint32_t j = 0; j < columns; ++j) {
      const int line = uniform ? 0 : static_cast<int>(by_column ? j : i);
      m[i][j] = Entry(static_cast<Kind>((first + line) % kKinds), 2, random);
    }
  }
  return m;
}

void ExpectSameProduct(const Matrix& expected, const Matrix& got, const std::string& what) {
  ASSERT_EQ(expected.Count(), got.Count()) << what;
  for (std::uint32_t i = 0; i < got.Count(); ++i) {
    ASSERT_EQ(expected.At(i).Count(), got.At(i).Count()) << what;
    for (std::uint32_t k = 0; k < got.At(i).Count(); ++k) {
      ASSERT_TRUE(Same(expected.At(i).At(k), got.At(i).At(k)))
          << what << " entry " << i << "," << k << ": " << expected.At(i).At(k) << " vs " << got.At(i).At(k);
    }
  }
}

// Shapes of every sort: vectors either way round, sizes that are no
// multiple of a vector, a tile, a block or a stretch of the inner
// dimension, and ones with several blocks for several threads.
TEST(Multiply, MatchesTheLiteralProductBitForBit) {
  struct Shape {
    std::uint32_t rows, inner, columns;
  };
  const Shape shapes[] = {{1, 1, 1},   {1, 7, 1},     {1, 300, 1},  {13, 1, 29},   {5, 3, 9},   {6, 8, 8},
                          {7, 17, 13}, {50, 37, 130}, {49, 257, 3}, {97, 20, 260}, {3, 600, 17}};
  std::mt19937_64 random(5);
  for (const Shape& shape : shapes) {
    for (int trial = 0; trial < 2 * kKinds; ++trial) {
      const bool uniform = trial < kKinds;
      const Matrix a = MakeMatrix(Operand(shape.rows, shape.inner, trial, uniform, false, random));
      const Matrix b = MakeMatrix(Operand(shape.inner, shape.columns, trial + 3, uniform, true, random));
      const Matrix expected = reference::Multiply(a, b);
      const std::string what = std::to_string(shape.rows) + "x" + std::to_string(shape.inner) + " by " +
                               std::to_string(shape.inner) + "x" + std::to_string(shape.columns) + " trial " +
                               std::to_string(trial);
      ExpectSameProduct(expected, Multiply(a, b), what);
      for (const unsigned threads : {1u, 3u, 8u}) {
        ExpectSameProduct(expected, MultiplyOnThreads(a, b, threads), what + " threads " + std::to_string(threads));
      }
    }
  }
}

}  // namespace
}  // namespace matrix
