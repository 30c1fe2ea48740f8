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

// The living states numbered row by row, row r's from row_firsts[r] on,
// each side's by its sets; at the meeting, the top's.
struct Numbering {
  std::vector<std::uint32_t> top_id, bottom_id, row_firsts;
  std::uint32_t states = 0;
};

// Extends the top side from the first row down and the bottom side from the
// last up, each where the next layer costs less, until together they take
// every row; false where that passes `budget` steps, counted in `steps`.
template <std::size_t kWords>
bool Meet(Side<kWords>& top, Side<kWords>& bottom, std::uint32_t n, double budget, double& steps) {
  while (top.Layers() + bottom.Layers() - 2 < n) {
    const bool downward = top.NextSteps() <= bottom.NextSteps();
    steps += downward ? top.NextSteps() : bottom.NextSteps();
    if (steps > budget) return false;
    (downward ? top : bottom).Extend();
  }
  return true;
}

// Marks alive the sets of either side that lead to a meeting, a set of the
// top's last layer whose columns left free are a set of the bottom's last,
// and returns the meetings, each the two sets' indices.
template <std::size_t kWords>
std::vector<std::pair<std::size_t, std::size_t>> MarkLiving(Side<kWords>& top, Side<kWords>& bottom, std::uint32_t n) {
  top.alive.assign(top.sets.size(), 0);
  bottom.alive.assign(bottom.sets.size(), 0);
  std::vector<std::pair<std::size_t, std::size_t>> meetings;
  for (std::size_t s = top.starts[top.Layers() - 1]; s < top.sets.size(); ++s) {
    std::size_t other = 0;
    if (!bottom.Find(top.sets[s].Complement(n), other)) continue;
    top.alive[s] = bottom.alive[other] = 1;
    meetings.emplace_back(s, other);
  }
  top.MarkBackward();
  bottom.MarkBackward();
  return meetings;
}

// Row r's states are, above the meeting, the top's layer r, and below it
// the sets of columns the bottom leaves free, from its layer n - r.
template <std::size_t kWords>
Numbering NumberStates(const Side<kWords>& top, const Side<kWords>& bottom, std::uint32_t n,
                       const std::vector<std::pair<std::size_t, std::size_t>>& meetings) {
  const std::uint32_t meeting = top.Layers() - 1;
  Numbering ids;
  ids.top_id.assign(top.sets.size(), 0);
  ids.bottom_id.assign(bottom.sets.size(), 0);
  ids.row_firsts.assign(std::size_t{n} + 2, 0);
  for (std::uint32_t r = 0; r <= n; ++r) {
    ids.row_firsts[r] = ids.states;
    const bool above = r <= meeting;
    const Side<kWords>& side = above ? top : bottom;
    const std::uint32_t layer = above ? r : n - r;
    for (std::size_t s = side.starts[layer]; s < side.starts[layer + 1]; ++s) {
      if (side.alive[s] != 0) (above ? ids.top_id : ids.bottom_id)[s] = ids.states++;
    }
  }
  ids.row_firsts[n + 1] = ids.states;
  for (const auto& [s, other] : meetings) ids.bottom_id[other] = ids.top_id[s];
  return ids;
}

// The living moves as steps in the map's order. The top's go down from the
// state they leave, in that order already, and before all the bottom's;
// the bottom's go up, from the set of the rows below a row to that set with
// the row's column, and are sorted.
template <std::size_t kWords>
std::vector<Step> StepsOf(const Side<kWords>& top, const Side<kWords>& bottom, std::uint32_t n, const Numbering& ids) {
  std::vector<Step> steps;
  for (const Move& move : top.moves) {
    if (top.alive[move.from] != 0 && top.alive[move.to] != 0) {
      steps.push_back(
          MakeStep(ids.top_id[move.from], move.column, ids.top_id[move.to], Odd(top.sets[move.from], move.column)));
    }
  }
  const std::size_t from_top = steps.size();
  for (const Move& move : bottom.moves) {
    if (bottom.alive[move.from] != 0 && bottom.alive[move.to] != 0) {
      steps.push_back(MakeStep(ids.bottom_id[move.to], move.column, ids.bottom_id[move.from],
                               Odd(bottom.sets[move.to].Complement(n), move.column)));
    }
  }
  std::sort(steps.begin() + static_cast<std::ptrdiff_t>(from_top), steps.end(),
            [](const Step& a, const Step& b) { return a.key < b.key; });
  return steps;
}

// Lays `steps` out in `map` and returns the paths into each state, the
// prefixes that reach it: a step leaves a state numbered before the one it
// leads to.
std::vector<double> LayOut(const std::vector<Step>& steps, std::uint32_t states, WalkMap& map) {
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
  return paths;
}

// The terms below each state, from the last row up; then as many leaf rows
// as their lists allow, and the prefixes and terms a walk visits.
void CountTerms(const std::vector<double>& paths, const std::vector<std::uint32_t>& row_firsts, std::uint32_t n,
                WalkMap& map) {
  const auto states = static_cast<std::uint32_t>(paths.size());
  map.below.assign(states, 0.0);
  map.below[states - 1] = 1;
  for (std::uint32_t s = states - 1; s-- > 0;) {
    for (std::uint32_t k = map.firsts[s]; k < map.firsts[s + 1]; ++k) map.below[s] += map.below[map.nexts[k]];
  }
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
}

// From both ends at once: a set of the top's last layer completes to a term
// exactly where the columns it leaves are a set of the bottom's; the sets
// of either side that lead to such a meeting are the map's states, the
// others dead ends.
template <std::size_t kWords>
WalkMap MapWalkWith(const NonZeroPattern& pattern, double budget) {
  const std::uint32_t n = pattern.n;
  WalkMap map;
  const NonZeroPattern reversed = ReverseRows(pattern);
  Side<kWords> top(pattern), bottom(reversed);
  if (!Meet(top, bottom, n, budget, map.steps)) return map;
  const auto meetings = MarkLiving(top, bottom, n);
  const Numbering ids = NumberStates(top, bottom, n, meetings);
  map.complete = true;
  if (ids.states == 0) {
    // No term: the empty prefix alone, leading nowhere.
    map.firsts = {0, 0};
    map.below = {0.0};
    return map;
  }
  const std::vector<double> paths = LayOut(StepsOf(top, bottom, n, ids), ids.states, map);
  CountTerms(paths, ids.row_firsts, n, map);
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
