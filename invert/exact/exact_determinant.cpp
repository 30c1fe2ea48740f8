#include "invert/exact/exact_determinant.h"

#include <vector>

#include "engine/term_bounds.h"
#include "invert/exact/modular_determinant.h"

namespace matrix {

namespace {

// An integer of magnitude at most 2^53 times 2^-shift: both exact.
WideNumber Scaled(std::int64_t determinant, std::int64_t shift) {
  return WideNumber(static_cast<double>(determinant)).TimesPowerOfTwo(-shift);
}

}  // namespace

PermanentSize FindExactForm(const double* entries, std::uint32_t n, IntegerForm& form) {
  if (n > kRowsAlwaysInRange && !BoundMatrixTerms(entries, n).as_if_unbounded) return PermanentSize::kUnproven;
  return ToIntegerForm(entries, n, form) ? BoundPermanent(form) : PermanentSize::kUnproven;
}

// |det(m)| is at most the permanent, at most 2^53: two residues fix it.
WideNumber ExactDeterminant(const IntegerForm& form) {
  const std::uint32_t first = DeterminantModulo(form, kPrimes[0]);
  const std::uint32_t second = DeterminantModulo(form, kPrimes[1]);
  return Scaled(FromResidues(first, 0, second, 1), form.shift);
}

// Minor k's determinant is that of m without row j and column i times
// 2^-MinorShift, and that of its own form times 2^-minors[k].shift: the
// adjugate's entry, moved from the one power of two to the other, is the
// residue of the latter, an integer of magnitude at most 2^53. The adjugate
// needs det(m) to be no multiple of the prime; being non-zero and at most
// 2^53, it is a multiple of at most one of the primes.
void ExactMinorDeterminants(const IntegerForm& form, std::span<const ExactMinor> minors, WideNumber* results) {
  const std::uint32_t n = form.n;
  std::vector<std::uint32_t> adjugates[2];
  std::uint32_t used[2] = {};
  std::uint32_t found = 0;
  for (std::uint32_t p = 0; p < std::size(kPrimes) && found < 2; ++p) {
    if (AdjugateModulo(form, kPrimes[p], adjugates[found]) != 0) used[found++] = p;
  }
  for (std::size_t k = 0; k < minors.size(); ++k) {
    const std::uint32_t i = minors[k].entry / n, j = minors[k].entry % n;
    std::uint32_t residues[2];
    for (std::uint32_t f = 0; f < 2; ++f) {
      const std::uint32_t prime = kPrimes[used[f]];
      std::uint32_t value = adjugates[f][std::size_t{i} * n + j];
      if ((i + j) % 2 == 1 && value != 0) value = prime - value;
      const std::int64_t move = minors[k].shift - MinorShift(form, j, i);
      residues[f] = static_cast<std::uint32_t>(std::uint64_t{value} * PowerOfTwoModulo(move, prime) % prime);
    }
    results[k] = Scaled(FromResidues(residues[0], used[0], residues[1], used[1]), minors[k].shift);
  }
}

}  // namespace matrix
