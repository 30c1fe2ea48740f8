// The literal left-to-right sum against every way the program computes it
// a run at a time, bit for bit: a starting total and terms decoded from
// the bytes, biased toward what decides a rounding (binade edges, exact
// halves of the total's grid, zeros of both signs, denormals, infinities,
// terms near 2^51 units of the grid, the lowest binade with a grid). The
// summaries are tried under several guesses of the binade, composed in
// both groupings, and each run-sum kernel is held to the others.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/ordered_sum.h"
#include "engine/run_sum_kernel.h"

namespace {

using matrix::RunSummary;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint64_t Word() {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | Byte();
    return word;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void Expect(bool holds) {
  if (!holds) __builtin_trap();
}

// The spacing of the doubles around `x`, for a finite normal x; 1 else.
double Spacing(double x) {
  if (!std::isnormal(x)) return 1;
  int exponent = 0;
  std::frexp(x, &exponent);
  return std::ldexp(1.0, exponent - 53);
}

// One number from the bytes, in units of `grid` where it is a count of
// them.
double Number(Bytes& bytes, double grid) {
  const std::uint8_t kind = bytes.Byte();
  const double sign = (kind & 0x80) != 0 ? -1 : 1;
  const auto small = static_cast<double>(static_cast<std::int8_t>(bytes.Byte()));
  switch (kind & 0x0f) {
    case 0:
      return std::bit_cast<double>(bytes.Word());
    case 1:
      return small * grid;
    case 2:
      return (small + 0.5) * grid;
    case 3:
      return sign * 0.0;
    case 4:
      return sign * std::ldexp(static_cast<double>(bytes.Byte() + 1), -1074 + bytes.Byte() % 40);
    case 5:
      return small > 0 ? sign * std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    case 6:
      return sign * (0x1p51 + small) * grid;
    case 7:
      return sign * std::ldexp(1.0, static_cast<int>(bytes.Byte()) * 8 - 1022);
    case 8:
      return sign * std::nextafter(std::ldexp(1.0, static_cast<int>(bytes.Byte()) * 8 - 1022), 0.0);
    case 9:
      return sign * std::ldexp(1.0 + small / 128, -970 + (bytes.Byte() % 8) - 4);
    case 10:
      return sign * (small / 4 + 0.25) * grid;
    default:
      return small * grid * (1 + static_cast<double>(bytes.Byte()) / 256);
  }
}

double Literal(double total, const double* terms, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) total = total + terms[i];
  return total;
}

// A summary is either refused, leaving the total as it was, or gives the
// literal sum.
void ExpectSummaryHolds(double total, const RunSummary& summary, double literal) {
  double added = total;
  if (matrix::AddSummarized(added, summary)) {
    Expect(Same(added, literal));
  } else {
    Expect(Same(added, total));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const double start = Number(bytes, 1.0);
  const double grid = Spacing(start);
  const double guess = Number(bytes, grid);
  std::vector<double> terms;
  while (!bytes.Empty() && terms.size() < 4 * matrix::kOrderedSumRun) terms.push_back(Number(bytes, grid));

  Expect(Same(matrix::AddInOrder(start, terms.data(), terms.size()), Literal(start, terms.data(), terms.size())));

  const auto kernels = matrix::RunnableKernels(matrix::kRunSumKernels);
  double total = start;
  for (std::size_t first = 0; first < terms.size(); first += matrix::kOrderedSumRun) {
    const double* run = terms.data() + first;
    const std::size_t count = std::min(matrix::kOrderedSumRun, terms.size() - first);
    const double literal = Literal(total, run, count);
    for (const double binade : {total, start, guess, literal, 0.0}) {
      const RunSummary summary = matrix::SummarizeRun(run, count, binade);
      Expect(Same(matrix::AddRun(total, summary, run, count), literal));
      ExpectSummaryHolds(total, summary, literal);
      // The run in three parts, composed either way round.
      const std::size_t one = count / 3, two = count - count / 3;
      const RunSummary a = matrix::SummarizeRun(run, one, binade);
      const RunSummary b = matrix::SummarizeRun(run + one, two - one, binade);
      const RunSummary c = matrix::SummarizeRun(run + two, count - two, binade);
      ExpectSummaryHolds(total, matrix::Compose(matrix::Compose(a, b), c), literal);
      ExpectSummaryHolds(total, matrix::Compose(a, matrix::Compose(b, c)), literal);
    }
    // Every kernel gives the baseline's sums wherever they are exact, on
    // every grid a kernel takes.
    if (!std::isnormal(Spacing(total))) {
      total = literal;
      continue;
    }
    const double inverse_spacing = 1 / Spacing(total);
    matrix::RunSums expected;
    kernels.front().kernel(run, 1, count, inverse_spacing, &expected);
    for (const auto& entry : kernels) {
      matrix::RunSums got;
      entry.kernel(run, 1, count, inverse_spacing, &got);
      const bool exact = expected.magnitude < 0x1p51;
      Expect(exact == (got.magnitude < 0x1p51) && expected.tie == got.tie);
      Expect(!exact || (Same(expected.k, got.k) && Same(expected.magnitude, got.magnitude)));
    }
    total = literal;
  }
  return 0;
}
