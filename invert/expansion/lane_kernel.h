// The lanes' determinants in plain doubles, built once for the baseline
// instruction set, once for AVX and once for AVX-512F, each chosen where
// the processor has its set. Every kernel performs the same operations in
// the same order, so all give the same bits.
#pragma once

#include <cstdint>
#include <span>

#include "engine/kernel_choice.h"
#include "engine/work_progress.h"
#include "invert/expansion/lane_vectors.h"

namespace matrix {

// Writes to totals[l] the determinant of matrix l of the `lanes` n x n
// matrices in `entries`, kLanes or kPartLanes of them, whose entry (r, c)
// is entries[(r * n + c) * lanes + l], computed in plain doubles.
// `scratch` holds n * (n + 1) numbers. With `progress`, the work is added
// there as it goes, at `cost_per_term` for a term in every lane.
using LaneKernel = void (*)(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint32_t* scratch,
                            double* totals, WorkProgress* progress, double cost_per_term);

void ExpandLanesBaseline(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint32_t* scratch,
                         double* totals, WorkProgress* progress, double cost_per_term);
void ExpandLanesAvx(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint32_t* scratch, double* totals,
                    WorkProgress* progress, double cost_per_term);
void ExpandLanesAvx512f(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint32_t* scratch,
                        double* totals, WorkProgress* progress, double cost_per_term);

// Every kernel, each after those whose sets its own includes; callers take
// the last of those this processor runs (FastestKernel).
inline constexpr NamedKernel<LaneKernel> kLaneKernels[] = {
    {"baseline", InstructionSet::kBaseline, ExpandLanesBaseline},
    {"avx", InstructionSet::kAvx, ExpandLanesAvx},
    {"avx512f", InstructionSet::kAvx512f, ExpandLanesAvx512f},
};

}  // namespace matrix
