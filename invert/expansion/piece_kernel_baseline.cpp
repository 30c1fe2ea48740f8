// The baseline piece kernel.
#include "invert/expansion/piece_kernel.h"
#include "invert/expansion/piece_kernel_body.h"

namespace matrix {

// Runs the shared body with two lanes a register; `lanes` equal to kPartLanes picks PartVector,
// any other value LaneVector.
void ExpandPieceBaseline(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint64_t piece,
                         const double* starts, std::uint32_t* scratch, double* segments) {
  ExpandPieceWith<2>(entries, lanes, n, piece, starts, scratch, segments);
}

}  // namespace matrix
