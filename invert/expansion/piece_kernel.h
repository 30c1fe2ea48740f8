// A batch's expansion a piece at a time: the terms below one prefix of its
// leading rows, for every lane at once, added from two guessed starts
// rather than from the total before them, which is not known yet. Each
// segment of the piece, the terms below a prefix of all but its last
// kSegmentRows rows, leaves both chains' totals and the range the first
// chain went through, from which the literal totals follow once the start
// is known (lane_pieces.h). Built once for the baseline instruction set,
// once for AVX and once for AVX-512F; all give the same bits.
#pragma once

#include <cstdint>

#include "engine/kernel_choice.h"
#include "invert/expansion/lane_vectors.h"

namespace matrix {

// A piece is the terms of the last kPieceRows rows below one prefix of the
// rows before them; each of its segments those of the last kSegmentRows
// (expansion.h) below a prefix of the rows before those.
inline constexpr std::uint32_t kPieceRows = 10;
inline constexpr std::uint32_t kSegmentsPerPiece = 10 * 9 * 8 * 7;
inline constexpr double kPieceTerms = 3628800;
// The most rows a piece's matrices may have.
inline constexpr std::uint32_t kLargestPieceRows = 20;

// What a segment leaves for each lane: both chains' totals after it, and
// the least and the greatest total the first chain had from its start on.
enum SegmentField : std::uint32_t { kFirstEnd, kSecondEnd, kLowest, kHighest, kSegmentFields };

// Adds the terms of piece `piece`, below the piece-th prefix in
// lexicographic order of the first n - kPieceRows rows, of the `lanes` n x n matrices in
// `entries` (entry (r, c) of lane l at entries[(r * n + c) * lanes + l],
// n > kPieceRows), in their order, the first chain of lane l from
// starts[l] and the second from starts[lanes + l]. Segment j of the piece
// leaves field f of lane l at segments[(j * kSegmentFields + f) * lanes +
// l]. `scratch` holds n * (n + 1) numbers.
using PieceKernel = void (*)(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint64_t piece,
                             const double* starts, std::uint32_t* scratch, double* segments);

void ExpandPieceBaseline(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint64_t piece,
                         const double* starts, std::uint32_t* scratch, double* segments);
void ExpandPieceAvx(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint64_t piece,
                    const double* starts, std::uint32_t* scratch, double* segments);
void ExpandPieceAvx512f(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint64_t piece,
                        const double* starts, std::uint32_t* scratch, double* segments);

inline constexpr NamedKernel<PieceKernel> kPieceKernels[] = {
    {"baseline", InstructionSet::kBaseline, ExpandPieceBaseline},
    {"avx", InstructionSet::kAvx, ExpandPieceAvx},
    {"avx512f", InstructionSet::kAvx512f, ExpandPieceAvx512f},
};

}  // namespace matrix
