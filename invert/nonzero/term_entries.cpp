#include "invert/nonzero/term_entries.h"

#include <algorithm>

namespace matrix {

namespace {

constexpr std::uint32_t kNone = ~std::uint32_t{0};

// A perfect matching of the rows to the columns through non-zero entries:
// each row first takes a free column of its own, then the rows left find
// augmenting paths. Empty where there is none.
class Matching {
 public:
  explicit Matching(const NonZeroPattern& pattern)
      : pattern_(pattern), row_of_(pattern.n, kNone), seen_(pattern.n, 0) {}

  // The row matched to each column, or empty.
  std::vector<std::uint32_t> Find() {
    const std::uint32_t n = pattern_.n;
    std::vector<std::uint32_t> unmatched;
    for (std::uint32_t r = 0; r < n; ++r) {
      const auto* first = pattern_.columns.data() + pattern_.starts[r];
      const auto* last = pattern_.columns.data() + pattern_.starts[r + 1];
      const auto* free = std::find_if(first, last, [&](std::uint32_t c) { return row_of_[c] == kNone; });
      if (free == last) {
        unmatched.push_back(r);
      } else {
        row_of_[*free] = r;
      }
    }
    for (const std::uint32_t r : unmatched) {
      ++search_;
      if (!Augment(r)) return {};
    }
    return std::move(row_of_);
  }

 private:
  bool Augment(std::uint32_t r) {
    for (std::uint32_t k = pattern_.starts[r]; k < pattern_.starts[r + 1]; ++k) {
      const std::uint32_t c = pattern_.columns[k];
      if (seen_[c] == search_) continue;
      seen_[c] = search_;
      if (row_of_[c] == kNone || Augment(row_of_[c])) {
        row_of_[c] = r;
        return true;
      }
    }
    return false;
  }

  const NonZeroPattern& pattern_;
  std::vector<std::uint32_t> row_of_;
  std::vector<std::uint64_t> seen_;
  std::uint64_t search_ = 0;
};

// The strongly connected component of each row in the graph with an edge
// from r to row_of[c] for each non-zero (r, c): Tarjan's, without
// recursion.
std::vector<std::uint32_t> Components(const NonZeroPattern& pattern, const std::vector<std::uint32_t>& row_of) {
  const std::uint32_t n = pattern.n;
  std::vector<std::uint32_t> index(n, kNone), low(n, 0), component(n, kNone), next(n, 0);
  std::vector<std::uint32_t> stack, path;
  std::uint32_t counter = 0, components = 0;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (index[root] != kNone) continue;
    path.push_back(root);
    index[root] = low[root] = counter++;
    next[root] = pattern.starts[root];
    stack.push_back(root);
    while (!path.empty()) {
      const std::uint32_t r = path.back();
      if (next[r] < pattern.starts[r + 1]) {
        const std::uint32_t s = row_of[pattern.columns[next[r]++]];
        if (index[s] == kNone) {
          index[s] = low[s] = counter++;
          next[s] = pattern.starts[s];
          stack.push_back(s);
          path.push_back(s);
        } else if (component[s] == kNone) {
          low[r] = std::min(low[r], index[s]);
        }
        continue;
      }
      path.pop_back();
      if (!path.empty()) low[path.back()] = std::min(low[path.back()], low[r]);
      if (low[r] != index[r]) continue;
      std::uint32_t s;
      do {
        s = stack.back();
        stack.pop_back();
        component[s] = components;
      } while (s != r);
      ++components;
    }
  }
  return component;
}

}  // namespace

std::vector<std::uint32_t> EntriesOnTerms(const NonZeroPattern& pattern) {
  const std::vector<std::uint32_t> row_of = Matching(pattern).Find();
  if (row_of.empty() && pattern.n > 0) return {};
  const std::vector<std::uint32_t> component = Components(pattern, row_of);
  std::vector<std::uint32_t> kept;
  for (std::uint32_t r = 0; r < pattern.n; ++r) {
    for (std::uint32_t k = pattern.starts[r]; k < pattern.starts[r + 1]; ++k) {
      if (component[row_of[pattern.columns[k]]] == component[r]) kept.push_back(k);
    }
  }
  return kept;
}

}  // namespace matrix
