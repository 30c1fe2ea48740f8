#include "multiply/multiply.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/matrix_builder.h"

namespace matrix {
namespace {

using testing::Contents;
using testing::MakeMatrix;
using testing::Rows;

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

}  // namespace
}  // namespace matrix
