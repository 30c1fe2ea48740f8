// What the walks over a matrix's non-zero terms share: when a total is
// settled, the count of prefixes they tell their progress, and the set of
// columns a prefix has taken where it may be wider than a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/step_costs.h"
#include "engine/wide_number.h"
#include "invert/nonzero/nonzero_walk.h"

namespace matrix {

// Whether no later term can change what `total` tells: a sum in plain
// doubles that is not finite is left for the wide type's, and a total that
// is not a number stays so.
inline bool Settled(double total) { return !IsFinite(total); }
inline bool Settled(WideNumber total) { return total.IsNaN(); }

// The prefixes a walk without a map visits, told to its report at
// kCostPerWalkedPrefix each, a few thousand at a time and at the end.
class VisitCount {
 public:
  explicit VisitCount(const WalkReport& report) : report_(report) {}

  void Visit() {
    if (++visited_ % kReportedPrefixes == 0) Flush();
  }
  // Adds the prefixes visited since the last report.
  void Flush() {
    if (report_.progress != nullptr) {
      (report_.progress->*report_.add)(static_cast<double>(visited_ - reported_) * kCostPerWalkedPrefix);
    }
    reported_ = visited_;
  }

 private:
  static constexpr std::uint64_t kReportedPrefixes = std::uint64_t{1} << 14;

  WalkReport report_;
  std::uint64_t visited_ = 0;
  std::uint64_t reported_ = 0;
};

// The columns a prefix of an n-row walk has taken, in words as a
// pattern's sets are, and the inversions taking one more adds.
class TakenColumns {
 public:
  explicit TakenColumns(std::uint32_t n) : words_(n <= 64 ? 1 : (std::size_t{n} + 63) / 64, 0) {}

  bool Has(std::uint32_t c) const { return ((words_[c / 64] >> (c % 64)) & 1) != 0; }
  void Flip(std::uint32_t c) { words_[c / 64] ^= std::uint64_t{1} << (c % 64); }
  // Whether taking c adds an odd number of inversions: the free columns
  // below it, c less the taken ones, in parity.
  bool Odd(std::uint32_t c) const {
    unsigned taken = 0;
    for (std::uint32_t w = 0; w < c / 64; ++w) taken ^= static_cast<unsigned>(__builtin_parityll(words_[w]));
    taken ^= static_cast<unsigned>(__builtin_parityll(words_[c / 64] & ((std::uint64_t{1} << (c % 64)) - 1)));
    return ((c & 1) != 0) != (taken != 0);
  }
  const std::uint64_t* Words() const { return words_.data(); }

 private:
  std::vector<std::uint64_t> words_;
};

}  // namespace matrix
