// A lane kernel's body: the expansion over vectors of lanes. Every file
// that includes it gets its own copy, built for that file's instruction
// set.
#pragma once

#include "invert/expansion/expansion.h"
#include "invert/expansion/lane_kernel.h"

namespace matrix {
namespace {  // NOLINT(google-build-namespaces): one copy per instruction set

// The lanes of a vector of type Lanes.
template <typename Lanes, std::uint32_t kRegisterLanes>
void ExpandVectorsOf(const double* entries, std::uint32_t n, std::uint32_t* scratch, double* totals,
                     WorkProgress* progress, double cost_per_term) {
  const Lanes zero = {};
  Expansion<Lanes, Lanes, kRegisterLanes> expansion(entries, n, scratch);
  expansion.ReportTo(progress, cost_per_term);
  const Lanes lanes = expansion.Determinant(zero, zero + 1.0);
  __builtin_memcpy(totals, &lanes, sizeof lanes);
}

// kRegisterLanes: the doubles one vector register of the file's
// instruction set holds.
template <std::uint32_t kRegisterLanes>
void ExpandLanesWith(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint32_t* scratch,
                     double* totals, WorkProgress* progress, double cost_per_term) {
  if (lanes == kPartLanes) {
    ExpandVectorsOf<PartVector, kRegisterLanes>(entries, n, scratch, totals, progress, cost_per_term);
  } else {
    ExpandVectorsOf<LaneVector, kRegisterLanes>(entries, n, scratch, totals, progress, cost_per_term);
  }
}

}  // namespace
}  // namespace matrix
