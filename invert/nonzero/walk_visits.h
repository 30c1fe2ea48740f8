// What the walks over a matrix's non-zero terms share: when a total is
// settled, and the count of prefixes they tell their progress.
#pragma once

#include <cstdint>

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

}  // namespace matrix
