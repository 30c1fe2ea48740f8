#include "invert/nonzero/walk_map.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace matrix {

namespace {

// The pattern of the same matrix with its rows in reverse order.
NonZeroPattern ReverseRows(const NonZeroPattern& pattern) {
  std::vector<std::uint32_t> starts, columns;
  starts.reserve(std::size_t{pattern.n} + 1);
  columns.reserve(pattern.columns.size());
  for (std::uint32_t r = pattern.n; r-- > 0;) {
    starts.push_back(static_cast<std::uint32_t>(columns.size()));
    columns.insert(columns.end(), pattern.columns.begin() + pattern.starts[r],
                   pattern.columns.begin() + pattern.starts[r + 1]);
  }
  starts.push_back(static_cast<std::uint32_t>(columns.size()));
  return PatternOfRows(pattern.n, std::move(starts), std::move(columns));
}

// A column a row may take from one of its sets: the set's index among all
// of its side's, the column, and the index of the set it leads to.
struct Move {
  std::uint32_t from = 0;
  std::uint32_t column = 0;
  std::size_t to = 0;
};

// One side's sets of columns, a layer a row: layer k's sets, those of the
// first k rows of its pattern, are sets[starts[k]] to sets[starts[k + 1] -
// 1], in increasing order, each the same set merged however it was
// reached; the moves from layer k are moves[move_starts[k]] to
// moves[move_starts[k + 1] - 1], in order of their set and column.
template <std::size_t kWords>
struct Side {
  using Set = ColumnSet<kWords>;

  explicit Side(const NonZeroPattern& side_pattern) : pattern(side_pattern) {}

  std::uint32_t Layers() const { return static_cast<std::uint32_t>(starts.size() - 1); }
  // The work the next layer takes.
  double NextSteps() const {
    const std::uint32_t r = Layers() - 1;
    return static_cast<double>(starts[r + 1] - starts[r]) * (pattern.starts[r + 1] - pattern.starts[r]);
  }
  // Adds the layer after the last.
  void Extend() {
    const std::uint32_t r = Layers() - 1;
    keyed.clear();
    for (std::size_t s = starts[r]; s < starts[r + 1]; ++s) {
      for (std::uint32_t k = pattern.starts[r]; k < pattern.starts[r + 1]; ++k) {
        const std::uint32_t c = pattern.columns[k];
        if (MayTake(pattern, r, sets[s], c)) {
          keyed.emplace_back(sets[s].With(c), moves.size());
          moves.push_back({static_cast<std::uint32_t>(s), c, 0});
        }
      }
    }
    move_starts.push_back(moves.size());
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      if (i == 0 || keyed[i].first != keyed[i - 1].first) sets.push_back(keyed[i].first);
      moves[keyed[i].second].to = sets.size() - 1;
    }
    starts.push_back(sets.size());
  }
  // Whether the last layer holds `set`, and where.
  bool Find(const Set& set, std::size_t& index) const {
    const auto begin = sets.begin() + static_cast<std::ptrdiff_t>(starts[Layers() - 1]);
    const auto found = std::lower_bound(begin, sets.end(), set);
    index = static_cast<std::size_t>(found - sets.begin());
    return found != sets.end() && *found == set;
  }
  // Keeps alive the sets of the earlier layers from which a move leads to
  // a set of the last layer marked alive.
  void MarkBackward() {
    for (std::size_t k = moves.size(); k-- > 0;) {
      if (alive[moves[k].to] != 0) alive[moves[k].from] = 1;
    }
  }

  const NonZeroPattern& pattern;
  std::vector<Set> sets = {Set{}};
  std::vector<std::size_t> starts = {0, 1};
  std::vector<std::size_t> move_starts = {0};
  std::vector<Move> moves;
  std::vector<char> alive;
  std::vector<std::pair<Set, std::size_t>> keyed;
};

// A step of the map: the state it leaves and its column, as one key in
// their order, the state it leads to and whether it adds an odd number of
// inversions.
struct Step {
  std::uint64_t key = 0;
  std::uint32_t to = 0;
  bool odd = false;
};

Step MakeStep(std::uint32_t from, std::uint32_t column, std::uint32_t to, bool odd) {
  return {(std::uint64_t{from} << 32) | column, to, odd};
}

// Whether taking column c where `taken` is taken adds an odd number of
// inversions: the free columns below c, c less the taken ones, in parity.
template <std::size_t kWords>
bool Odd(const ColumnSet<kWords>& taken, std::uint32_t c) {
  return ((c & 1) != 0) != taken.OddBelow(c);
}

// From both ends at once: the top side takes the rows from the first down,
// the bottom side the rows from the last up, each extended where the next
// layer costs less, until together they take every row. A set of the top's
// last layer completes to a term exactly where the columns it leaves are a
// set of the bottom's; the sets of either side that lead to such a meeting
// are the map's states, the others dead ends. Row r's states are, above
// the meeting, the top's layer r, and below it the sets of columns the
// bottom leaves free, from its layer n - r.
template <std::size_t kWords>
WalkMap MapWalkWith(const NonZeroPattern& pattern, double budget) {
  const std::uint32_t n = pattern.n;
  WalkMap map;
  const NonZeroPattern reversed = ReverseRows(pattern);
  Side<kWords> top(pattern), bottom(reversed);
  while (top.Layers() + bottom.Layers() - 2 < n) {
    const bool downward = top.NextSteps() <= bottom.NextSteps();
    map.steps += downward ? top.NextSteps() : bottom.NextSteps();
    if (map.steps > budget) return map;
    (downward ? top : bottom).Extend();
  }
  const std::uint32_t meeting = top.Layers() - 1;
  top.alive.assign(top.sets.size(), 0);
  bottom.alive.assign(bottom.sets.size(), 0);
  // Each meeting: a set of the top's last layer and the bottom's set of the
  // columns it leaves.
  std::vector<std::pair<std::size_t, std::size_t>> meetings;
  for (std::size_t s = top.starts[meeting]; s < top.sets.size(); ++s) {
    std::size_t other = 0;
    if (!bottom.Find(top.sets[s].Complement(n), other)) continue;
    top.alive[s] = bottom.alive[other] = 1;
    meetings.emplace_back(s, other);
  }
  top.MarkBackward();
  bottom.MarkBackward();
  // The living states numbered row by row, row r's from row_firsts[r] on;
  // at the meeting, the top's.
  std::vector<std::uint32_t> top_id(top.sets.size(), 0), bottom_id(bottom.sets.size(), 0);
  std::vector<std::uint32_t> row_firsts(std::size_t{n} + 2, 0);
  std::uint32_t states = 0;
  for (std::uint32_t r = 0; r <= n; ++r) {
    row_firsts[r] = states;
    const bool above = r <= meeting;
    const Side<kWords>& side = above ? top : bottom;
    const std::uint32_t layer = above ? r : n - r;
    for (std::size_t s = side.starts[layer]; s < side.starts[layer + 1]; ++s) {
      if (side.alive[s] == 0) continue;
      (above ? top_id : bottom_id)[s] = states++;
    }
  }
  row_firsts[n + 1] = states;
  for (const auto& [s, other] : meetings) bottom_id[other] = top_id[s];
  map.complete = true;
  if (states == 0) {
    // No term: the empty prefix alone, leading nowhere.
    map.firsts = {0, 0};
    map.below = {0.0};
    return map;
  }
  // The top's moves go down from the state they leave, in the order of the
  // steps, and before all the bottom's; the bottom's go up, from the set of
  // the rows below a row to that set with the row's column, and are put in
  // order.
  std::vector<Step> steps;
  for (const Move& move : top.moves) {
    if (top.alive[move.from] != 0 && top.alive[move.to] != 0) {
      steps.push_back(MakeStep(top_id[move.from], move.column, top_id[move.to], Odd(top.sets[move.from], move.column)));
    }
  }
  const std::size_t from_top = steps.size();
  for (const Move& move : bottom.moves) {
    if (bottom.alive[move.from] != 0 && bottom.alive[move.to] != 0) {
      steps.push_back(MakeStep(bottom_id[move.to], move.column, bottom_id[move.from],
                               Odd(bottom.sets[move.to].Complement(n), move.column)));
    }
  }
  std::sort(steps.begin() + static_cast<std::ptrdiff_t>(from_top), steps.end(),
            [](const Step& a, const Step& b) { return a.key < b.key; });
  // The paths into each state, the prefixes that reach it: a step leaves
  // a state numbered before the one it leads to.
  std::vector<double> paths(states, 0.0);
  paths[0] = 1;
  map.firsts.assign(std::size_t{states} + 1, 0);
  for (const Step& step : steps) {
    const auto from = static_cast<std::uint32_t>(step.key >> 32);
    map.columns.push_back(static_cast<std::uint32_t>(step.key));
    map.nexts.push_back(step.to);
    map.odd.push_back(step.odd ? 1 : 0);
    ++map.firsts[from + 1];
    paths[step.to] += paths[from];
  }
  for (std::uint32_t s = 0; s < states; ++s) map.firsts[s + 1] += map.firsts[s];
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
  const std::uint32_t leaves = n - map.leaf_rows;
  map.first_leaf = row_firsts[leaves];
  for (std::uint32_t s = 0; s < row_firsts[leaves + 1]; ++s) map.prefixes += paths[s];
  map.terms = paths[states - 1];
  return map;
}

}  // namespace

WalkMap MapWalk(const NonZeroPattern& pattern, double budget) {
  switch (pattern.words) {
    case 1:
      return MapWalkWith<1>(pattern, budget);
    case 2:
      return MapWalkWith<2>(pattern, budget);
    case 3:
      return MapWalkWith<3>(pattern, budget);
    default:
      return MapWalkWith<4>(pattern, budget);
  }
}

}  // namespace matrix
