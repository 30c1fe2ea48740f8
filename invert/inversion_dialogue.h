// matinv's dialogue.
#pragma once

#include "common/console.h"

namespace matrix {

// The whole dialogue of matinv: a square matrix read, its inverse or the
// message that it has none printed, the pause. Returns the exit status.
int RunInversion(Console& console);

}  // namespace matrix
