// A program's run from start to exit status: the standard streams, the
// terminal, and the endings a run may have besides its dialogue's own.
#pragma once

#include "common/console.h"

namespace matrix {

// Holds `dialogue` on the process's standard input and output with the
// controlling terminal for the pause, and returns the exit status. A run
// whose output could not be written, or that ran out of memory, says so in
// one line on standard error, prefixed with `program`, and ends with its own
// status rather than the dialogue's.
int RunOnStandardStreams(const char* program, int (*dialogue)(Console&));

}  // namespace matrix
