// Independent expansions computed side by side, one per lane of a vector,
// so their additions do not wait on each other. The vector types live only
// inside the kernels: their alignment follows the instruction set a file is
// built for, so between files the lanes travel as plain arrays of doubles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/step_costs.h"
#include "engine/strict_double.h"

namespace matrix {

// The determinants of kLanes matrices at once.
inline constexpr std::uint32_t kLanes = 16;
typedef double LaneVector __attribute__((vector_size(kLanes * sizeof(double))));

// A narrower vector, for up to eight expansions: the parts of one block of
// terms, or a batch of matrices that fills no more than half of kLanes.
inline constexpr std::uint32_t kPartLanes = 8;
typedef double PartVector __attribute__((vector_size(kPartLanes * sizeof(double))));

// The lanes a batch of `matrices`, at most kLanes, is computed in: the
// narrower vector where they fit, which takes two thirds of the time.
inline constexpr std::uint32_t BatchLanes(std::size_t matrices) { return matrices <= kPartLanes ? kPartLanes : kLanes; }

// What a term of a batch in `lanes` lanes costs, all its lanes together.
inline constexpr double BatchTermCost(std::uint32_t lanes) {
  return lanes * (lanes == kPartLanes ? kCostPerPartLaneTerm : kCostPerLaneTerm);
}

// The same for a term of such a batch expanded in pieces (lane_pieces.h).
inline constexpr double PieceTermCost(std::uint32_t lanes) {
  return lanes * (lanes == kPartLanes ? kCostPerPartPieceLaneTerm : kCostPerPieceLaneTerm);
}

}  // namespace matrix
