// Determinants and inverses whose terms leave the 80-bit extended format's
// range, where an infinite prefix times a zero is not a number and a term
// below the denormals is zero: bit for bit as the literal order gives them,
// on matrices far too large for every term.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/term_bounds.h"
#include "invert/determinant.h"
#include "invert/inverse.h"
#include "tests/entry_kinds.h"
#include "tests/expanded_inverse.h"
#include "tests/matrix_builder.h"
#include "tests/reference/reference_expansion.h"
#include "tests/sparse_shapes.h"

namespace matrix {
namespace {

using testing::Rows;

WideNumber LiteralDeterminant(const double* entries, std::uint32_t n) {
  Rows rows(n, std::vector<double>(n));
  for (std::uint32_t k = 0; k < n * n; ++k) rows[k / n][k % n] = entries[k];
  return reference::SparseDeterminant(testing::MakeMatrix(rows));
}

// Each entry's bits as the inverse by cofactors over the literal
// determinants gives them, on one thread and on several.
void ExpectLiteralInverse(const Rows& rows, const std::string& what) {
  const Rows expected = testing::InverseByCofactors(rows, LiteralDeterminant);
  const Matrix a = testing::MakeMatrix(rows);
  for (const unsigned threads : {1u, 4u}) {
    const Rows got = testing::Contents(InverseOnThreads(a, threads));
    ASSERT_EQ(expected.size(), got.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      for (std::size_t j = 0; j < got.size(); ++j) {
        ASSERT_TRUE(testing::Same(expected[i][j], got[i][j])) << what << " entry " << i << ", " << j;
      }
    }
  }
}

Rows Diagonal(std::uint32_t n, double x) {
  Rows rows(n, std::vector<double>(n, 0.0));
  for (std::uint32_t k = 0; k < n; ++k) rows[k][k] = x;
  return rows;
}

// 1e-300 seventeen times is below the smallest denormal; 1e300 seventeen
// times is past the largest number, and eighteen rows of it then meet a
// zero in their second term.
TEST(ExtendedRange, DiagonalsPastItsEdges) {
  struct Case {
    std::uint32_t n;
    double entry;
    bool inverted;
  };
  const Case cases[] = {{16, 1e-300, true}, {17, 1e-300, false}, {50, 1e-300, false},
                        {17, 1e300, true},  {18, 1e300, true},   {19, 1e300, false}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.n) + "x" + std::to_string(c.n) + " of " + std::to_string(c.entry);
    const Matrix a = testing::MakeMatrix(Diagonal(c.n, c.entry));
    const Rows got = testing::Contents(Inverse(a));
    EXPECT_EQ(got.empty(), !c.inverted) << what;
    ExpectLiteralInverse(Diagonal(c.n, c.entry), what);
  }
  // Infinity over infinity on the diagonal, zeros elsewhere.
  const Rows eighteen = testing::Contents(Inverse(testing::MakeMatrix(Diagonal(18, 1e300))));
  ASSERT_EQ(eighteen.size(), 18u);
  EXPECT_TRUE(std::isnan(eighteen[5][5]));
  EXPECT_EQ(eighteen[5][6], 0.0);
  EXPECT_TRUE(Determinant(testing::MakeMatrix(Diagonal(19, 1e300))).IsNaN());
  EXPECT_TRUE(Determinant(testing::MakeMatrix(Diagonal(17, 1e-300))).IsZero());
}

// A sparse matrix of decimals whose rows are scaled so that its terms lie
// about 10^(±4600) to 10^(±5400) from 1, around the edges of the range:
// some overflow or vanish after a varying number of rows, others not.
Rows ScaledToTheEdge(testing::Shape shape, std::uint32_t n, int direction, std::mt19937_64& random) {
  Rows rows = SparseMatrix(shape, testing::Kind::kDecimals, n, random);
  const double row_decades = std::uniform_real_distribution<double>(4600, 5400)(random) / n;
  // Up to 10^306 a row, so that every entry stays a finite double.
  std::uniform_real_distribution<double> decades(std::min(row_decades * 0.9, 300.0),
                                                 std::min(row_decades * 1.1, 306.0));
  for (auto& row : rows) {
    const double scale = std::pow(10.0, direction * decades(random));
    for (double& x : row) x *= scale;
  }
  return rows;
}

std::vector<double> Flat(const Rows& rows) {
  std::vector<double> flat;
  for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
  return flat;
}

// Bands, blocks, arrows and Hessenberg matrices so scaled up or down, an
// arrow past the rows whose patterns keep their sets among them:
// their determinants at sizes where the literal order's terms through
// non-zero factors are few enough to check, and some inverses.
TEST(ExtendedRange, ScaledSparseMatricesInTheLiteralOrder) {
  using testing::Shape;
  struct Case {
    Shape shape;
    std::uint32_t n;
    bool inverse;
  };
  const Case cases[] = {
      {Shape::kTridiagonal, 17, true},  {Shape::kArrow, 17, true},       {Shape::kPentadiagonal, 17, false},
      {Shape::kBlocks, 17, false},      {Shape::kHessenberg, 17, false}, {Shape::kTridiagonal, 20, false},
      {Shape::kBlocks, 20, false},      {Shape::kArrow, 20, false},      {Shape::kHessenberg, 20, false},
      {Shape::kTridiagonal, 24, false}, {Shape::kArrow, 24, false},      {Shape::kTridiagonal, 30, false},
      {Shape::kArrow, 47, false},       {Shape::kArrow, 70, false},      {Shape::kArrow, 300, false}};
  std::mt19937_64 random(45);
  int overflowing = 0, vanishing = 0;
  for (const Case& c : cases) {
    for (const int direction : {1, -1}) {
      const Rows rows = ScaledToTheEdge(c.shape, c.n, direction, random);
      const std::vector<double> flat = Flat(rows);
      const TermBounds bounds = BoundMatrixTerms(flat.data(), c.n);
      overflowing += bounds.prefixes_finite ? 0 : 1;
      vanishing += bounds.terms_vanish ? 1 : 0;
      const std::string what = std::to_string(c.n) + " rows, shape " + std::to_string(int(c.shape)) + ", scaled " +
                               std::to_string(direction);
      ASSERT_TRUE(SameValue(LiteralDeterminant(flat.data(), c.n), Determinant(testing::MakeMatrix(rows)))) << what;
      if (c.inverse) ExpectLiteralInverse(rows, what);
    }
  }
  EXPECT_GT(overflowing, 3);
  EXPECT_GT(vanishing, 1);
}

}  // namespace
}  // namespace matrix
