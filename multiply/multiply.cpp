#include "multiply/multiply.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/exponent_range.h"
#include "common/parallel_tasks.h"
#include "common/wide_number.h"
#include "multiply/product_kernels.h"

namespace matrix {

namespace {

// A block of the result is one task: kBlockRows rows by kBlockPanels panels.
// The inner dimension is walked in stretches of kStretch, so that the
// stretch of a panel stays in the first-level cache while the block's rows
// pass over it, and the block's rows in the second-level one.
constexpr std::uint32_t kBlockRows = 8 * kPanelRows;
constexpr std::uint32_t kBlockPanels = 16;
constexpr std::uint32_t kStretch = 256;

// About a millisecond of work: below it a thread costs more than it saves.
constexpr double kWorkPerThread = 4e6;
// What one multiply-add costs in the wide type, counted in double ones.
constexpr double kWideCost = 20;

// Whether plain doubles give the wide sum of the products of a row with
// ranges `row` and a column with `column`, wherever that sum ends finite.
// Every product is then a normal double, exactly the wide one, and the sums
// agree: a sum below the normal range is exact in both, and a product or
// sum that overflows leaves the total an infinity or not-a-number for good,
// as does a non-finite entry.
bool DoublesSuffice(const ExponentRange& row, const ExponentRange& column) {
  return row.Lowest() + column.Lowest() >= -1022;
}

// The operands laid out for the kernels, and the result they fill.
class FlatProduct {
 public:
  FlatProduct(const Matrix& a, const Matrix& b)
      : rows_(a.Count()),
        inner_(b.Count()),
        columns_(inner_ > 0 ? b.At(0).Count() : 0),
        padded_rows_((rows_ + kPanelRows - 1) / kPanelRows * kPanelRows),
        panels_((columns_ + kPanelWidth - 1) / kPanelWidth),
        width_(panels_ * kPanelWidth),
        a_(std::size_t{padded_rows_} * inner_),
        b_(std::size_t{width_} * inner_),
        c_(std::size_t{padded_rows_} * width_),
        row_ranges_(rows_),
        column_ranges_(columns_) {
    for (std::uint32_t i = 0; i < rows_; ++i) {
      const Row& row = a.At(i);
      for (std::uint32_t j = 0; j < inner_; ++j) {
        a_[std::size_t{i} * inner_ + j] = row.At(j);
        row_ranges_[i].Include(row.At(j));
      }
    }
    for (std::uint32_t j = 0; j < inner_; ++j) {
      const Row& row = b.At(j);
      for (std::uint32_t k = 0; k < columns_; ++k) {
        BAt(j, k) = row.At(k);
        column_ranges_[k].Include(row.At(k));
      }
    }
  }

  // The multiply-adds of the whole product, counted in double ones.
  double Work() const {
    std::size_t wide = 0;
    for (std::uint32_t i = 0; i < rows_; ++i) {
      for (std::uint32_t k = 0; k < columns_; ++k) wide += DoublesSuffice(row_ranges_[i], column_ranges_[k]) ? 0 : 1;
    }
    return (static_cast<double>(rows_) * columns_ + kWideCost * static_cast<double>(wide)) * inner_;
  }

  // Computes the product on at most `threads` threads and returns it.
  Matrix Compute(unsigned threads) {
    static const ProductKernel& kernel = AvailableProductKernels().back();
    RunTasks(RowBlocks() * ColumnBlocks(), threads, [&](std::uint32_t block) { ComputeBlock(block, kernel); });
    return Result();
  }

 private:
  // Computes every entry of block `block` of the result.
  void ComputeBlock(std::uint32_t block, const ProductKernel& kernel) {
    const std::uint32_t row_begin = block / ColumnBlocks() * kBlockRows;
    const std::uint32_t row_end = std::min(row_begin + kBlockRows, padded_rows_);
    const std::uint32_t panel_begin = block % ColumnBlocks() * kBlockPanels;
    const std::uint32_t panel_end = std::min(panel_begin + kBlockPanels, panels_);
    for (std::uint32_t j = 0; j < inner_; j += kStretch) {
      const std::uint32_t depth = std::min(kStretch, inner_ - j);
      for (std::uint32_t p = panel_begin; p < panel_end; ++p) {
        const double* panel = &b_[(std::size_t{p} * inner_ + j) * kPanelWidth];
        for (std::uint32_t i = row_begin; i < row_end; i += kernel.rows) {
          kernel.add_products(&a_[std::size_t{i} * inner_ + j], inner_, panel, depth, &CAt(i, p * kPanelWidth), width_);
        }
      }
    }
    for (std::uint32_t i = row_begin; i < std::min(row_end, rows_); ++i) {
      for (std::uint32_t k = panel_begin * kPanelWidth; k < std::min(panel_end * kPanelWidth, columns_); ++k) {
        if (!DoublesSuffice(row_ranges_[i], column_ranges_[k]) || !std::isfinite(CAt(i, k)))
          CAt(i, k) = WideEntry(i, k);
      }
    }
  }

  Matrix Result() const {
    Matrix c;
    for (std::uint32_t i = 0; i < rows_; ++i) {
      c.AppendNew();
      Row& row = c.Last();
      for (std::uint32_t k = 0; k < columns_; ++k) {
        row.AppendNew();
        row.Last() = c_[std::size_t{i} * width_ + k];
      }
    }
    return c;
  }

  std::uint32_t RowBlocks() const { return (padded_rows_ + kBlockRows - 1) / kBlockRows; }
  std::uint32_t ColumnBlocks() const { return (panels_ + kBlockPanels - 1) / kBlockPanels; }

  // b[j][k] sits in panel k / kPanelWidth, which holds its columns' entries
  // row after row.
  double& BAt(std::uint32_t j, std::uint32_t k) {
    return b_[(std::size_t{k / kPanelWidth} * inner_ + j) * kPanelWidth + k % kPanelWidth];
  }
  double& CAt(std::uint32_t i, std::uint32_t k) { return c_[std::size_t{i} * width_ + k]; }

  // Entry (i, k) with every operation in the wide range.
  double WideEntry(std::uint32_t i, std::uint32_t k) {
    const double* a_row = &a_[std::size_t{i} * inner_];
    WideNumber total;
    for (std::uint32_t j = 0; j < inner_; ++j) total = total + WideNumber(BAt(j, k)) * WideNumber(a_row[j]);
    return total.ToDouble();
  }

  std::uint32_t rows_;
  std::uint32_t inner_;
  std::uint32_t columns_;
  std::uint32_t padded_rows_;
  std::uint32_t panels_;
  std::uint32_t width_;
  std::vector<double> a_;  // padded_rows_ x inner_, row after row; the padding is zero
  std::vector<double> b_;  // panels_ of inner_ x kPanelWidth
  std::vector<double> c_;  // padded_rows_ x width_ running totals
  std::vector<ExponentRange> row_ranges_;
  std::vector<ExponentRange> column_ranges_;
};

}  // namespace

Matrix Multiply(const Matrix& a, const Matrix& b) {
  FlatProduct product(a, b);
  const double wanted = product.Work() / kWorkPerThread;
  const unsigned processors = UsableProcessors();
  return product.Compute(wanted < 1 ? 1 : (wanted < processors ? static_cast<unsigned>(wanted) : processors));
}

Matrix MultiplyOnThreads(const Matrix& a, const Matrix& b, unsigned threads) {
  FlatProduct product(a, b);
  return product.Compute(threads);
}

}  // namespace matrix
