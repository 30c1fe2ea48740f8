// The literal determinant in polynomial time, for the matrices whose full
// permutation expansion provably rounds nowhere (integer_form.h): there it
// is the exact determinant, which elimination modulo primes finds.
#pragma once

#include <cstdint>
#include <span>

#include "engine/wide_number.h"
#include "invert/exact/integer_form.h"
#include "invert/exact/permanent_bound.h"

namespace matrix {

// Whether the expansion of the n x n matrix whose entry (r, c) is
// entries[r * n + c] provably rounds nowhere and leaves the wide type's
// normal range nowhere (term_bounds.h): kUnproven where not, kZero where
// moreover no term is non-zero, so that the determinant is +0. Its integer
// form goes to `form` where it does.
PermanentSize FindExactForm(const double* entries, std::uint32_t n, IntegerForm& form);

// The determinant of the matrix of a form FindExactForm accepted, as its
// literal expansion gives it: det(m) 2^-shift, +0 when it is zero.
WideNumber ExactDeterminant(const IntegerForm& form);

// A minor of the matrix of an integer form: e = i * n + j stands for the
// matrix without row j and column i, in either layout, whose expansion
// provably rounds nowhere under an integer form with shift `shift`.
struct ExactMinor {
  std::uint32_t entry = 0;
  std::int64_t shift = 0;
};

// The determinants of `minors` of the matrix of a form FindExactForm
// accepted, whose determinant is not zero, each as its literal expansion
// gives it, to results[k] for minors[k].
void ExactMinorDeterminants(const IntegerForm& form, std::span<const ExactMinor> minors, WideNumber* results);

}  // namespace matrix
