#pragma once

#include <cstdint>

#include "engine/strict_double.h"

namespace matrix {

// Independent determinants computed side by side, one per lane, so their
// additions do not wait on each other. The vector type lives only inside
// the kernels: its alignment follows the instruction set a file is built
// for, so between files the lanes travel as plain arrays of doubles.
inline constexpr std::uint32_t kLanes = 16;
typedef double LaneVector __attribute__((vector_size(kLanes * sizeof(double))));

// The parts of one block of a shared chain side by side, one per lane: the
// terms whose first row takes each of the block's seven columns.
inline constexpr std::uint32_t kPartLanes = 8;
typedef double PartVector __attribute__((vector_size(kPartLanes * sizeof(double))));

}  // namespace matrix
