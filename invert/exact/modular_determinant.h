// Determinants of integer forms modulo primes, and an integer of at most
// 2^53 in magnitude recovered from two of its residues.
#pragma once

#include <cstdint>
#include <vector>

#include "invert/exact/integer_form.h"

namespace matrix {

// Primes below 2^31: the product of any two exceeds 2^61, far more than
// the 2^54 + 1 integers of magnitude at most 2^53, and no integer of that
// magnitude but 0 is a multiple of two of them.
inline constexpr std::uint32_t kPrimes[] = {2147483647u, 2147483629u, 2147483587u};

// 2^exponent modulo `prime`, for any exponent, negative ones included.
std::uint32_t PowerOfTwoModulo(std::int64_t exponent, std::uint32_t prime);

// det(m) modulo `prime`.
std::uint32_t DeterminantModulo(const IntegerForm& form, std::uint32_t prime);

// det(m) modulo `prime` and, where that is not 0, the adjugate of m modulo
// `prime` in `adjugate`, row by row: adjugate[i * n + j] is (-1)^(i+j)
// times the determinant of m without row j and column i.
std::uint32_t AdjugateModulo(const IntegerForm& form, std::uint32_t prime, std::vector<std::uint32_t>& adjugate);

// The integer x, |x| <= 2^53, with x = first mod kPrimes[p] and x = second
// mod kPrimes[q].
std::int64_t FromResidues(std::uint32_t first, std::uint32_t p, std::uint32_t second, std::uint32_t q);

}  // namespace matrix
