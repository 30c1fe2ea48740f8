// The piece kernel built with AVX-512F enabled; nothing here is shared with
// other files, so no AVX-512 instruction can reach a processor that lacks it.
#include "invert/expansion/piece_kernel.h"
#include "invert/expansion/piece_kernel_body.h"

namespace matrix {

void ExpandPieceAvx512f(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint64_t piece,
                        const double* starts, std::uint32_t* scratch, double* segments) {
  ExpandPieceWith<8>(entries, lanes, n, piece, starts, scratch, segments);
}

}  // namespace matrix
