// The literal sum of a sequence of doubles, left to right with every
// addition rounded, computed a run of terms at a time: while the running
// total provably stays inside one binade, the additions of a run round
// exactly as integer additions on the total's grid would, and those need no
// order.
#pragma once

#include <cstddef>

#include "engine/strict_double.h"

namespace matrix {

// How many terms AddInOrder takes as one run.
inline constexpr std::size_t kOrderedSumRun = 64;

// ((total + terms[0]) + terms[1]) + ... + terms[count - 1], each addition
// rounded to the nearest double, ties to even: the bits the plain loop
// gives, for every input, infinities, not-a-numbers and signed zeros
// included.
double AddInOrder(double total, const double* terms, std::size_t count);

}  // namespace matrix
