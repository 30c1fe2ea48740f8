// matmul's dialogue.
#pragma once

#include "common/console.h"

namespace matrix {

// The whole dialogue of matmul: two matrices read, their product printed,
// the pause. Returns the exit status.
int RunMultiplication(Console& console);

}  // namespace matrix
