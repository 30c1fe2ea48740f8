// The entries of a matrix that lie on some non-zero term of its expansion:
// a walk over its non-zero terms needs no other.
//
// Why. A non-zero term is a perfect matching of the rows to the columns
// through non-zero entries. Given one, M, another non-zero entry (r, c)
// lies on some perfect matching exactly where it lies on a cycle that
// alternates between entries outside M and entries of M (swapping along
// the cycle gives that matching). In the graph with an edge from row r to
// the row M matches to column c, for every non-zero (r, c), such a cycle is
// a cycle through r and that row: both in one strongly connected component
// (Dulmage and Mendelsohn). An entry on no non-zero term has a zero factor
// on every term through it.
#pragma once

#include <cstdint>
#include <vector>

#include "invert/nonzero/nonzero_pattern.h"

namespace matrix {

// The indices k into pattern.columns of the entries that lie on some
// non-zero term, in increasing order: none where no term is non-zero. In
// time of about the non-zero entries times the augmenting paths a
// matching needs.
std::vector<std::uint32_t> EntriesOnTerms(const NonZeroPattern& pattern);

}  // namespace matrix
