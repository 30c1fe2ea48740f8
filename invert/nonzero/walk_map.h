// The walk over a matrix's non-zero terms drawn as a map before it is
// taken: row by row, each set of columns the rows so far may have taken
// that some completion still reaches, and from each the columns the next
// row may take. A walk along the map visits the prefixes of non-zero terms
// alone, no dead end, and decides nothing on the way.
#pragma once

#include <cstdint>
#include <vector>

#include "invert/nonzero/nonzero_pattern.h"

namespace matrix {

// The most factors the leaves' lists hold together.
inline constexpr double kMostLeafEntries = 1024;

struct WalkMap {
  // State 0 is the empty prefix, and every state comes after those of the
  // rows above it. State s's steps are firsts[s] to firsts[s + 1] - 1, in
  // increasing order of columns[k], the column its row takes; nexts[k] is
  // the state the step leads to, and odd[k] whether it adds an odd number
  // of inversions.
  std::vector<std::uint32_t> firsts;
  std::vector<std::uint32_t> columns;
  std::vector<std::uint32_t> nexts;
  std::vector<std::uint8_t> odd;
  // The last `leaf_rows` rows are the leaves: their states, from
  // `first_leaf` on, each with few enough terms below it to be written out
  // as lists, kMostLeafEntries factors in all.
  std::uint32_t leaf_rows = 0;
  std::uint32_t first_leaf = 0;
  // below[s]: the terms that complete state s, for a state of the leaves.
  std::vector<double> below;
  // The prefixes a walk along the map visits, the states of the rows above
  // the leaves' and of the leaves' own as often as paths reach them, and
  // its terms, the non-zero terms of the expansion: both exact while below
  // 2^53.
  double prefixes = 0;
  double terms = 0;
  // The work drawing the map took, or would have passed its bound with.
  double steps = 0;
  // False where drawing it would pass its bound on the work: the map is
  // then empty and the figures meaningless.
  bool complete = false;
};

// The map of the walk over `pattern`'s non-zero terms, drawn in at most
// about `budget` steps.
WalkMap MapWalk(const NonZeroPattern& pattern, double budget);

}  // namespace matrix
