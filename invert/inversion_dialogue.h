// matinv's dialogue.
#pragma once

#include "common/console.h"
#include "invert/determinant_tasks.h"

namespace matrix {

// The whole dialogue of matinv: a square matrix read, its inverse or the
// message that it has none printed, the pause. Returns the exit status.
int RunInversion(Console& console);
// The same, the determinants shared with the threads of `remote` too.
int RunInversion(Console& console, const RemoteThreads* remote);

}  // namespace matrix
