#include "multiply/multiply.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "engine/exponent_range.h"
#include "engine/parallel_tasks.h"
#include "engine/wide_number.h"
#include "multiply/product_kernel.h"

namespace matrix {

namespace {

// Laying out the second operand is one task per kLayPanels panels, and
// noting the first's ranges one per kLayRows rows. Computing is one task
// per block of kTaskRows rows of the result, which copies its rows of the
// first operand together and walks the inner dimension in stretches of
// kStretch: a stretch of a panel stays in the first-level cache while the
// block's rows pass over it, and the block's stretch of the first operand
// in the second-level one.
constexpr std::uint32_t kLayRows = 64;
constexpr std::uint32_t kLayPanels = 4;
constexpr std::uint32_t kTaskRows = 4 * kPanelRows;
constexpr std::uint32_t kStretch = 256;

// Rough costs on one processor, in nanoseconds. They decide only how many
// threads run and what the progress line says, never a result.
constexpr double kCostPerEntryLaidOut = 5;
constexpr double kCostPerMultiplyAdd = 0.1;
constexpr double kCostPerWideMultiplyAdd = 8;
constexpr double kCostPerResultStored = 60;

// Whether plain doubles give the wide sum of the products of a row with
// ranges `row` and a column with `column`, wherever that sum ends finite.
// Every product is then a normal double, exactly the wide one, and the sums
// agree: a sum below the normal range is exact in both, and a product or
// sum that overflows leaves the total an infinity or not-a-number for good,
// as does a non-finite entry.
bool DoublesSuffice(const ExponentRange& row, const ExponentRange& column) {
  return row.Lowest() + column.Lowest() >= -1022;
}

// The second operand laid out for the kernels. Each block of the first
// operand's rows is laid out, and its running totals kept, only by the task
// that computes it, so neither the whole first operand nor the whole result
// is ever held twice.
class FlatProduct {
 public:
  FlatProduct(const Matrix& a, const Matrix& b)
      : a_matrix_(a),
        b_matrix_(b),
        rows_(a.Count()),
        inner_(b.Count()),
        columns_(inner_ > 0 ? b.At(0).Count() : 0),
        padded_rows_((rows_ + kPanelRows - 1) / kPanelRows * kPanelRows),
        panels_((columns_ + kPanelWidth - 1) / kPanelWidth),
        width_(panels_ * kPanelWidth),
        b_(std::make_unique_for_overwrite<double[]>(std::size_t{width_} * inner_)),
        row_ranges_(rows_),
        column_ranges_(columns_) {}

  // Laying the operands out, in nanoseconds on one processor.
  double LayingCost() const {
    return kCostPerEntryLaidOut * (static_cast<double>(rows_) + columns_) * static_cast<double>(inner_);
  }

  // Copies the second operand into the kernels' layout on `threads` threads
  // and notes the ranges of the rows and the columns.
  void Lay(unsigned threads) {
    const std::uint32_t row_tasks = (rows_ + kLayRows - 1) / kLayRows;
    const std::uint32_t panel_tasks = (panels_ + kLayPanels - 1) / kLayPanels;
    RunTasks(row_tasks + panel_tasks, threads, [&](std::uint32_t task) {
      if (task < row_tasks) {
        NoteRowRanges(task * kLayRows, std::min((task + 1) * kLayRows, rows_));
      } else {
        const std::uint32_t first = (task - row_tasks) * kLayPanels;
        for (std::uint32_t p = first; p < std::min(first + kLayPanels, panels_); ++p) LayPanel(p);
      }
    });
  }

  // Making the numbers of rows [begin, end) of the result, by default all
  // of them, in nanoseconds on one processor.
  double StoringCost(std::uint32_t begin = 0, std::uint32_t end = UINT32_MAX) const {
    end = std::min(end, rows_);
    return begin < end ? kCostPerResultStored * static_cast<double>(end - begin) * columns_ : 0;
  }

  // Computing rows [begin, end) of the result, by default all of them, in
  // nanoseconds on one processor; known once the operands are laid out.
  double ComputingCost(std::uint32_t begin = 0, std::uint32_t end = UINT32_MAX) const {
    end = std::min(end, rows_);
    if (begin >= end) return 0;
    std::size_t wide = 0;
    for (std::uint32_t i = begin; i < end; ++i) {
      for (std::uint32_t k = 0; k < columns_; ++k) wide += DoublesSuffice(row_ranges_[i], column_ranges_[k]) ? 0 : 1;
    }
    const double results = static_cast<double>(end - begin) * columns_;
    return results * kCostPerMultiplyAdd * inner_ + static_cast<double>(wide) * kCostPerWideMultiplyAdd * inner_;
  }

  // Computes the product on `threads` threads and returns it, adding each
  // block's share of StoringCost() + ComputingCost() to `progress` as it
  // ends. The result's rows are made first, empty, and each block's task
  // then makes its rows' numbers: each row is a list of its own, so no two
  // threads ever grow the same list.
  Matrix Compute(unsigned threads, WorkProgress* progress) {
    static const ProductKernel kernel = FastestKernel(kProductKernels);
    Matrix c;
    for (std::uint32_t i = 0; i < rows_; ++i) c.AppendNew();
    const std::uint32_t blocks = (padded_rows_ + kTaskRows - 1) / kTaskRows;
    RunTasks(blocks, threads, [&](std::uint32_t task) {
      const std::uint32_t begin = task * kTaskRows;
      const std::uint32_t end = std::min(begin + kTaskRows, padded_rows_);
      ComputeRows(begin, end, kernel, c);
      if (progress != nullptr) progress->Add(StoringCost(begin, end) + ComputingCost(begin, end));
    });
    return c;
  }

 private:
  void NoteRowRanges(std::uint32_t begin, std::uint32_t end) {
    for (std::uint32_t i = begin; i < end; ++i) {
      const Row& row = a_matrix_.At(i);
      for (std::uint32_t j = 0; j < inner_; ++j) row_ranges_[i].Include(row.At(j));
    }
  }

  // Rows [begin, end) of the first operand into `flat`, row after row,
  // zeros past its last row.
  void LayRows(std::uint32_t begin, std::uint32_t end, double* flat) const {
    for (std::uint32_t i = begin; i < end; ++i, flat += inner_) {
      if (i >= rows_) {
        std::fill_n(flat, inner_, 0.0);
        continue;
      }
      const Row& row = a_matrix_.At(i);
      for (std::uint32_t j = 0; j < inner_; ++j) flat[j] = row.At(j);
    }
  }

  // Panel p of the second operand: its columns' entries row after row,
  // zeros past its last column.
  void LayPanel(std::uint32_t p) {
    double* panel = &b_[std::size_t{p} * inner_ * kPanelWidth];
    const std::uint32_t first = p * kPanelWidth;
    const std::uint32_t count = std::min(kPanelWidth, columns_ - first);
    for (std::uint32_t j = 0; j < inner_; ++j) {
      const Row& row = b_matrix_.At(j);
      double* flat = panel + std::size_t{j} * kPanelWidth;
      for (std::uint32_t q = 0; q < count; ++q) {
        flat[q] = row.At(first + q);
        column_ranges_[first + q].Include(flat[q]);
      }
      std::fill(flat + count, flat + kPanelWidth, 0.0);
    }
  }

  // Rows [begin, end) of the result, a multiple of the kernel's tile height,
  // into `c`: the totals from zero through every stretch, then the entries
  // that need it again in the wide range, then the rows' numbers.
  void ComputeRows(std::uint32_t begin, std::uint32_t end, const ProductKernel& kernel, Matrix& c) const {
    const auto a = std::make_unique_for_overwrite<double[]>(std::size_t{end - begin} * inner_);
    LayRows(begin, end, a.get());
    const auto totals = std::make_unique<double[]>(std::size_t{end - begin} * width_);
    for (std::uint32_t j = 0; j < inner_; j += kStretch) {
      const std::uint32_t depth = std::min(kStretch, inner_ - j);
      for (std::uint32_t p = 0; p < panels_; ++p) {
        const double* panel = &b_[(std::size_t{p} * inner_ + j) * kPanelWidth];
        for (std::uint32_t i = 0; i < end - begin; i += kernel.rows) {
          kernel.add_products(&a[std::size_t{i} * inner_ + j], inner_, panel, depth,
                              &totals[std::size_t{i} * width_ + std::size_t{p} * kPanelWidth], width_);
        }
      }
    }
    // Out of memory part way, the rows are left empty again, for the task
    // to run anew.
    try {
      for (std::uint32_t i = begin; i < std::min(end, rows_); ++i) {
        const double* a_row = &a[std::size_t{i - begin} * inner_];
        double* row_totals = &totals[std::size_t{i - begin} * width_];
        Row& row = c.At(i);
        for (std::uint32_t k = 0; k < columns_; ++k) {
          double total = row_totals[k];
          if (!DoublesSuffice(row_ranges_[i], column_ranges_[k]) || !IsFinite(total)) total = WideEntry(a_row, k);
          row.AppendNew();
          row.Last() = total;
        }
      }
    } catch (const std::bad_alloc&) {
      for (std::uint32_t i = begin; i < std::min(end, rows_); ++i) c.At(i).Clear();
      throw;
    }
  }

  // The entry of row `a_row` of the first operand and column k, with every
  // operation in the wide range.
  double WideEntry(const double* a_row, std::uint32_t k) const {
    const double* b_column = &b_[std::size_t{k / kPanelWidth} * inner_ * kPanelWidth + k % kPanelWidth];
    WideNumber total;
    for (std::uint32_t j = 0; j < inner_; ++j) {
      total = total + WideNumber(b_column[std::size_t{j} * kPanelWidth]) * WideNumber(a_row[j]);
    }
    return total.ToDouble();
  }

  const Matrix& a_matrix_;
  const Matrix& b_matrix_;
  std::uint32_t rows_;
  std::uint32_t inner_;
  std::uint32_t columns_;
  std::uint32_t padded_rows_;
  std::uint32_t panels_;
  std::uint32_t width_;
  std::unique_ptr<double[]> b_;  // panels_ of inner_ x kPanelWidth
  std::vector<ExponentRange> row_ranges_;
  std::vector<ExponentRange> column_ranges_;
};

}  // namespace

Matrix Multiply(const Matrix& a, const Matrix& b, WorkProgress* progress) {
  FlatProduct product(a, b);
  const unsigned processors = UsableProcessors();
  product.Lay(ThreadsWorthStarting(product.LayingCost(), processors));
  const double cost = product.StoringCost() + product.ComputingCost();
  const unsigned threads = ThreadsWorthStarting(cost, processors);
  if (progress != nullptr) progress->Plan(cost, 0, threads);
  return product.Compute(threads, progress);
}

Matrix MultiplyOnThreads(const Matrix& a, const Matrix& b, unsigned threads) {
  FlatProduct product(a, b);
  product.Lay(threads);
  return product.Compute(threads, nullptr);
}

}  // namespace matrix
