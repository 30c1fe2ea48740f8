// The text form of counts and numbers: what an answer line reads as, and how
// a number is written. Pure functions of their arguments; nothing here
// depends on the process locale.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/strict_double.h"

namespace matrix {

// A count as atoi reads it: leading white space (space, \t, \n, \v, \f, \r),
// one optional sign, then decimal digits accumulated modulo 2^32 and read
// back as a signed 32-bit value. No digits gives 0.
int ParseCount(std::string_view text);

// A number as atof reads it: leading white space, an optional sign directly
// followed by digits with at most one '.', and an optional exponent (e, E, d
// or D, an optional sign, digits). The longest such prefix is read as the
// nearest double; the rest is ignored. No number gives 0. Magnitudes beyond
// double's range read as a signed infinity, tiny ones as a denormal or a
// signed zero.
double ParseNumber(std::string_view text);

// The longest text FormatNumber can produce: "-2.22507e-308" and its kin.
inline constexpr std::size_t kMaxNumberText = 13;

// Writes `value` the way the programs print every number: six significant
// digits, fixed or exponent notation (e, sign, three digits), trailing zeros
// removed, padded with spaces to five characters; zero is never signed and
// the non-finite values read 1.#INF, -1.#INF and -1.#IND. Returns the number
// of characters written to `out`, which must hold kMaxNumberText.
std::size_t FormatNumber(double value, char* out);

}  // namespace matrix
