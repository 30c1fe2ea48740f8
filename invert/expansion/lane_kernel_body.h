// A lane kernel's body: the expansion over vectors of lanes. Every file
// that includes it gets its own copy, built for that file's instruction
// set.
#pragma once

#include "invert/expansion/expansion.h"
#include "invert/expansion/lane_kernel.h"

namespace matrix {
namespace {  // NOLINT(google-build-namespaces): one copy per instruction set

// kRegisterLanes: the doubles one vector register of the file's
// instruction set holds.
template <std::uint32_t kRegisterLanes>
void ExpandLanesWith(const double* entries, std::uint32_t n, std::uint32_t* scratch, double* totals,
                     WorkProgress* progress, double cost_per_term) {
  const LaneVector zero = {};
  Expansion<LaneVector, LaneVector, kRegisterLanes> expansion(entries, n, scratch);
  expansion.ReportTo(progress, cost_per_term);
  const LaneVector lanes = expansion.Determinant(zero, zero + 1.0);
  __builtin_memcpy(totals, &lanes, sizeof lanes);
}

}  // namespace
}  // namespace matrix
