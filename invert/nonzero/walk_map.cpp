#include "invert/nonzero/walk_map.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace matrix {

namespace {

// A column a row may take from one of its states: the state's index among
// all sets, the column, and the set it leads to, first as the set, then by
// its index.
struct Move {
  std::uint32_t from = 0;
  std::uint32_t column = 0;
  std::uint64_t to = 0;
};

}  // namespace

// Forward, row by row, the sets of columns taken, each the same set merged
// however it was reached; backward, the states from which no move leads to
// a term are dropped, and the moves into them. Row r's sets are
// sets[set_starts[r]] to sets[set_starts[r + 1] - 1], in increasing order,
// and its moves moves[move_starts[r]] to moves[move_starts[r + 1] - 1], in
// order of their state and column.
WalkMap MapWalk(const NonZeroPattern& pattern, double budget) {
  const std::uint32_t n = pattern.n;
  WalkMap map;
  std::vector<std::uint64_t> sets = {0};
  std::vector<std::size_t> set_starts = {0, 1}, move_starts = {0};
  std::vector<Move> moves;
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::uint32_t first = pattern.starts[r], end = pattern.starts[r + 1];
    map.steps += static_cast<double>(set_starts[r + 1] - set_starts[r]) * (end - first);
    if (map.steps > budget) return map;
    for (std::size_t s = set_starts[r]; s < set_starts[r + 1]; ++s) {
      const std::uint64_t taken = sets[s];
      for (std::uint32_t k = first; k < end; ++k) {
        const std::uint32_t c = pattern.columns[k];
        if (MayTake(pattern, r, taken, c)) {
          moves.push_back({static_cast<std::uint32_t>(s), c, taken | (std::uint64_t{1} << c)});
        }
      }
    }
    move_starts.push_back(moves.size());
    // The next row's sets, each move pointed at its own.
    keyed.clear();
    for (std::size_t k = move_starts[r]; k < moves.size(); ++k) keyed.emplace_back(moves[k].to, k);
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      if (i == 0 || keyed[i].first != keyed[i - 1].first) sets.push_back(keyed[i].first);
      moves[keyed[i].second].to = sets.size() - 1;
    }
    set_starts.push_back(sets.size());
  }
  // alive[s]: whether a term completes the set s.
  std::vector<char> alive(sets.size(), 0);
  std::fill(alive.begin() + static_cast<std::ptrdiff_t>(set_starts[n]), alive.end(), 1);
  for (std::size_t k = moves.size(); k-- > 0;) {
    if (alive[moves[k].to] != 0) alive[moves[k].from] = 1;
  }
  // The living states numbered row by row, row r's from row_firsts[r] on.
  std::vector<std::uint32_t> id(sets.size(), 0), row_firsts(std::size_t{n} + 2, 0);
  std::uint32_t states = 0;
  for (std::uint32_t r = 0; r <= n; ++r) {
    row_firsts[r] = states;
    for (std::size_t s = set_starts[r]; s < set_starts[r + 1]; ++s) {
      if (alive[s] != 0) id[s] = states++;
    }
  }
  row_firsts[n + 1] = states;
  map.complete = true;
  map.firsts.push_back(0);
  if (states == 0) {
    // No term: the empty prefix alone, leading nowhere.
    map.firsts.push_back(0);
    map.below = {0.0};
    return map;
  }
  // The paths into each state, the prefixes that reach it.
  std::vector<double> paths(states, 0.0);
  paths[0] = 1;
  for (std::uint32_t r = 0; r < n; ++r) {
    std::size_t k = move_starts[r];
    for (std::size_t s = set_starts[r]; s < set_starts[r + 1]; ++s) {
      for (; k < move_starts[r + 1] && moves[k].from == s; ++k) {
        const Move& move = moves[k];
        if (alive[s] == 0 || alive[move.to] == 0) continue;
        const std::uint64_t bit = std::uint64_t{1} << move.column;
        // The free columns below c: c less the taken ones, in parity.
        const bool odd = ((move.column & 1) != 0) != (__builtin_parityll(sets[s] & (bit - 1)) != 0);
        map.columns.push_back(move.column);
        map.nexts.push_back(id[move.to]);
        map.odd.push_back(odd ? 1 : 0);
        paths[id[move.to]] += paths[id[s]];
      }
      if (alive[s] != 0) map.firsts.push_back(static_cast<std::uint32_t>(map.columns.size()));
    }
  }
  map.firsts.push_back(static_cast<std::uint32_t>(map.columns.size()));
  // The terms below each state, from the last row up.
  map.below.assign(states, 0.0);
  map.below[states - 1] = 1;
  for (std::uint32_t s = states - 1; s-- > 0;) {
    for (std::uint32_t k = map.firsts[s]; k < map.firsts[s + 1]; ++k) map.below[s] += map.below[map.nexts[k]];
  }
  // As many leaf rows as their lists allow.
  for (std::uint32_t rows = 1; rows <= n; ++rows) {
    double entries = 0;
    for (std::uint32_t s = row_firsts[n - rows]; s < row_firsts[n - rows + 1]; ++s) entries += map.below[s] * rows;
    if (entries > kMostLeafEntries) break;
    map.leaf_rows = rows;
  }
  const std::uint32_t top = n - map.leaf_rows;
  map.first_leaf = row_firsts[top];
  for (std::uint32_t s = 0; s < row_firsts[top + 1]; ++s) map.prefixes += paths[s];
  map.terms = paths[states - 1];
  return map;
}

}  // namespace matrix
