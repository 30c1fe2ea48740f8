// A piece kernel's body. Every file that includes it gets its own copy,
// built for that file's instruction set.
#pragma once

#include "invert/expansion/expansion.h"
#include "invert/expansion/piece_kernel.h"

namespace matrix {
namespace {  // NOLINT(google-build-namespaces): one copy per instruction set

template <typename Lanes, std::uint32_t kRegisterLanes>
void ExpandPieceOf(const double* entries, std::uint32_t n, std::uint64_t piece, const double* starts,
                   std::uint32_t* scratch, double* segments) {
  constexpr std::uint32_t lanes = Width<Lanes>();
  Expansion<Lanes, ChainPair<Lanes>, kRegisterLanes> expansion(entries, n, scratch);
  expansion.RecordSegmentsTo(segments);
  // The piece's prefix: the rank of each row's column among the free ones
  // from its index, and its product left to right, as the enumeration
  // builds it.
  const std::uint32_t lead = n - kPieceRows;
  std::uint32_t ranks[kLargestPieceRows];
  std::uint64_t rest = piece;
  for (std::uint32_t r = lead; r-- > 0;) {
    ranks[r] = static_cast<std::uint32_t>(rest % (n - r));
    rest /= n - r;
  }
  std::uint32_t free[kLargestPieceRows];
  for (std::uint32_t c = 0; c < n; ++c) free[c] = c;
  Lanes prefix = Lanes{} + 1.0;
  bool negative = false;
  for (std::uint32_t r = 0; r < lead; ++r) {
    prefix = prefix * Load<Lanes>(entries + (std::size_t{r} * n + free[ranks[r]]) * lanes);
    negative = negative != (ranks[r] % 2 == 1);
    for (std::uint32_t c = ranks[r]; c + 1 < n - r; ++c) free[c] = free[c + 1];
  }
  const ChainPair<Lanes> chains{Load<Lanes>(starts), Load<Lanes>(starts + lanes), {}, {}};
  expansion.AddBelow(chains, lead, free, prefix, negative);
}

template <std::uint32_t kRegisterLanes>
void ExpandPieceWith(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint64_t piece,
                     const double* starts, std::uint32_t* scratch, double* segments) {
  if (lanes == kPartLanes) {
    ExpandPieceOf<PartVector, kRegisterLanes>(entries, n, piece, starts, scratch, segments);
  } else {
    ExpandPieceOf<LaneVector, kRegisterLanes>(entries, n, piece, starts, scratch, segments);
  }
}

}  // namespace
}  // namespace matrix
