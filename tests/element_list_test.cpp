/*
 * Tests the list that serves both as a row of numbers and as a matrix of rows. The cases cover
 * what callers may rely on: elements keep their addresses as the list grows, copies are deep,
 * moves hand the elements over, and the two ordering functions survive clearing and copying.
 */
#include "common/element_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/matrix_builder.h"

namespace matrix {
namespace {

using testing::Contents;
using testing::MakeMatrix;
using testing::Rows;

// Callers may hold a pointer to an element across later appends, so growth must not relocate
// anything.
TEST(ElementList, AppendKeepsEarlierElementsInPlace) {
  Row row;
  std::vector<const double*> addresses;
  for (int i = 0; i < 1000; ++i) {
    // Last() is used right after, so a failed append has to end the test here.
    ASSERT_TRUE(row.AppendNew());
    row.Last() = i;
    addresses.push_back(&row.Last());
    ASSERT_EQ(row.Count(), static_cast<std::uint32_t>(i + 1));
  }
  for (std::uint32_t i = 0; i < row.Count(); ++i) {
    EXPECT_EQ(&row.At(i), addresses[i]);
    EXPECT_EQ(row.At(i), i);
  }
}

TEST(ElementList, ClearOnEmptyAndUsedLists) {
  Row row;
  EXPECT_TRUE(row.Clear());
  EXPECT_EQ(row.Count(), 0u);
  row.AppendNew();
  row.Last() = 1.5;
  row.AppendNew();
  EXPECT_TRUE(row.Clear());
  EXPECT_EQ(row.Count(), 0u);
  // Clearing removes the elements but keeps the ordering functions.
  EXPECT_EQ(row.Greater(), &NumberGreater);
  EXPECT_EQ(row.Less(), &NumberLess);
  row.AppendNew();
  row.Last() = 7;
  EXPECT_EQ(row.Count(), 1u);
  EXPECT_EQ(row.At(0), 7);
}

TEST(ElementList, CopySharesNothingWithItsSource) {
  Matrix source = MakeMatrix({{1, 2, 3}, {}, {-0.0, 4}});
  Matrix copy(source);
  const auto expected = Contents(source);
  EXPECT_EQ(Contents(copy), expected);
  // Comparing contents cannot tell -0.0 from 0.0, so the sign is checked apart.
  EXPECT_TRUE(std::signbit(copy.At(2).At(0)));
  for (std::uint32_t i = 0; i < source.Count(); ++i) {
    EXPECT_NE(&copy.At(i), &source.At(i));
    // An empty row has no first element whose address could be compared.
    if (source.At(i).Count() > 0) {
      EXPECT_NE(&copy.At(i).At(0), &source.At(i).At(0));
    }
  }
  source.Clear();
  EXPECT_EQ(Contents(copy), expected);

  Matrix assigned = MakeMatrix({{9}});
  assigned = copy;
  // Changed after the assignment, so shared rows would show up in the assigned matrix.
  copy.At(0).At(0) = 100;
  EXPECT_EQ(Contents(assigned), expected);
}

TEST(ElementList, CopyOfEmptyMatrixKeepsOrderingFunctions) {
  const Matrix empty;
  const Matrix copy(empty);  // NOLINT(performance-unnecessary-copy-initialization): the copy is under test
  EXPECT_EQ(copy.Count(), 0u);
  EXPECT_EQ(copy.Greater(), &RowGreater);
  EXPECT_EQ(copy.Less(), &RowLess);
}

TEST(ElementList, MoveLeavesTheSourceEmptyAndUsable) {
  Matrix source = MakeMatrix({{1, 2}, {3, 4}});
  const Row* first_row = &source.At(0);
  Matrix moved(std::move(source));
  // The same address shows that the row was handed over, not copied.
  EXPECT_EQ(&moved.At(0), first_row);
  EXPECT_EQ(source.Count(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is specified
  source = MakeMatrix({{5}});
  moved = std::move(source);
  EXPECT_EQ(Contents(moved), (Rows{{5}}));
}

TEST(ElementList, OrderingFunctions) {
  const double nan = std::nan("");
  const double one = 1, two = 2;
  EXPECT_EQ(NumberGreater(&two, &one), 1);
  EXPECT_EQ(NumberGreater(&one, &two), 0);
  EXPECT_EQ(NumberGreater(&nan, &one), 0);
  // Less behaves as "not greater or equal": with a NaN on either side it returns 1, while the NaN
  // case of Greater above returns 0. It is therefore no strict order once NaNs occur.
  EXPECT_EQ(NumberLess(&one, &two), 1);
  EXPECT_EQ(NumberLess(&two, &one), 0);
  EXPECT_EQ(NumberLess(&nan, &one), 1);
  EXPECT_EQ(NumberLess(&one, &nan), 1);

  const Matrix m = MakeMatrix({{1, 2}, {1, 2, 3}, {4, 5}});
  // Rows compare by their number of elements, not by value: 2 against 3 is less, while {1, 2} and
  // {4, 5} are neither less nor greater.
  EXPECT_EQ(RowLess(&m.At(0), &m.At(1)), 1);
  EXPECT_EQ(RowGreater(&m.At(0), &m.At(1)), 0);
  EXPECT_EQ(RowLess(&m.At(0), &m.At(2)), 0);
  EXPECT_EQ(RowGreater(&m.At(0), &m.At(2)), 0);
  EXPECT_EQ(m.Greater(), &RowGreater);
  EXPECT_EQ(m.At(0).Less(), &NumberLess);
}

}  // namespace
}  // namespace matrix
