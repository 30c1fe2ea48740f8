#include "engine/ordered_sum.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace matrix {

namespace {

// Why a run may add as integers. Let the total t be a normal double in the
// binade [2^e, 2^(e+1)) (or its negative), so the doubles there are the
// multiples of u = 2^(e-52) and t = K0 u for an integer K0, 2^52 <= |K0| <
// 2^53. For a term x let q = x / u, exact as a scaling by a power of two
// (below the normal range it may round, but only when |q| < 2^-1022, whose
// nearest integer is 0 either way), and k = the integer nearest q. If q is
// not an odd multiple of 1/2 and |K0 + k| lies in [2^52 + 1, 2^53 - 1], the
// exact sum t + x = u (K0 + q) lies strictly inside the binade, where
// rounding to nearest picks the multiple of u nearest it: u (K0 + k). So
// the rounded total is again of the same form, and by induction every
// partial total of a run is u (K0 + k1 + ... + kj), provided each of them
// passes the same test. Every partial sum k1 + ... + kj lies between the
// sum of the run's negative k and the sum of its positive ones, which need
// no order: when those two bounds keep K0 inside the range, so do all the
// partial totals, and the run's end is u (K0 + the sum of all k).
constexpr double kLow = 4503599627370497.0;       // 2^52 + 1
constexpr double kHigh = 9007199254740991.0;      // 2^53 - 1
constexpr double kLargestK = 2251799813685248.0;  // 2^51: k beyond cannot keep K0 in range with room
// Adding and subtracting 1.5 * 2^52 rounds any |q| < 2^51 to the nearest
// integer, exactly.
constexpr double kRounder = 6755399441055744.0;

double PowerOfTwo(int exponent) { return std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52); }

struct RunBounds {
  double positive = 0;  // the sum of the positive k, exact while below 2^53
  double negative = 0;  // the sum of the negative k, likewise
  bool usable = true;   // no tie, no q too large, no not-a-number
};

// The k of a run's terms for the grid 1 / `inverse_spacing`, summed by sign
// in four independent sums. Each sum only grows in magnitude, so once one
// leaves the integers a double holds exactly it stays beyond every bound
// the check accepts.
RunBounds Bound(const double* terms, std::size_t count, double inverse_spacing) {
  double positive[4] = {0, 0, 0, 0};
  double negative[4] = {0, 0, 0, 0};
  bool usable = true;
  for (std::size_t i = 0; i < count; ++i) {
    const double q = terms[i] * inverse_spacing;
    const double k = (q + kRounder) - kRounder;
    const double rest = q - k;
    usable = usable && std::fabs(q) < kLargestK && rest != 0.5 && rest != -0.5;
    positive[i % 4] += k > 0 ? k : 0.0;
    negative[i % 4] += k < 0 ? k : 0.0;
  }
  RunBounds bounds;
  bounds.positive = (positive[0] + positive[1]) + (positive[2] + positive[3]);
  bounds.negative = (negative[0] + negative[1]) + (negative[2] + negative[3]);
  bounds.usable = usable;
  return bounds;
}

double AddLiterally(double total, const double* terms, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) total = total + terms[i];
  return total;
}

// One run from `total`: as integers where the proof above holds, else one
// addition at a time.
double AddRun(double total, const double* terms, std::size_t count) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(total);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  // A zero, a denormal or a non-finite total has no binade to work in, nor
  // does one so small that the grid's inverse would overflow.
  if (field == 0 || field == 0x7ff || field - 1023 < -970) return AddLiterally(total, terms, count);
  const int e = field - 1023;
  const double inverse_spacing = PowerOfTwo(52 - e);
  const RunBounds bounds = Bound(terms, count, inverse_spacing);
  const double k0 = total * inverse_spacing;
  if (bounds.usable) {
    const bool inside = total > 0 ? k0 + bounds.negative >= kLow && k0 + bounds.positive <= kHigh
                                  : k0 + bounds.positive <= -kLow && k0 + bounds.negative >= -kHigh;
    // Both sums are exact here, and so is their total with k0.
    if (inside) return ((k0 + bounds.positive) + bounds.negative) * PowerOfTwo(e - 52);
  }
  return AddLiterally(total, terms, count);
}

}  // namespace

double AddInOrder(double total, const double* terms, std::size_t count) {
  for (std::size_t start = 0; start < count; start += kOrderedSumRun) {
    total = AddRun(total, terms + start, count - start < kOrderedSumRun ? count - start : kOrderedSumRun);
  }
  return total;
}

}  // namespace matrix
