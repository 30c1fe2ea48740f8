// Independent expansions computed side by side, one per lane of a vector,
// so their additions do not wait on each other. The vector types live only
// inside the kernels: their alignment follows the instruction set a file is
// built for, so between files the lanes travel as plain arrays of doubles.
#pragma once

#include <cstdint>

#include "engine/strict_double.h"

namespace matrix {

// The determinants of kLanes matrices at once.
inline constexpr std::uint32_t kLanes = 16;
typedef double LaneVector __attribute__((vector_size(kLanes * sizeof(double))));

// A narrower vector, for up to eight expansions of a few rows each: the
// parts of one block of terms.
inline constexpr std::uint32_t kPartLanes = 8;
typedef double PartVector __attribute__((vector_size(kPartLanes * sizeof(double))));

}  // namespace matrix
