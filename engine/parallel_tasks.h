// Work spread over the processors the process may use. The computations hand out
// pieces whose results do not depend on which thread computes them, or in
// what order, so the number of threads never shows in a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace matrix {

// The processors of the process's CPU affinity mask (at least 1), so that
// `taskset -c 0` means one.
unsigned UsableProcessors();

// How many of `processors` threads a computation of about `nanoseconds` on
// one processor is worth: one for each fifth of a millisecond of work, so
// that a thread always takes over more than it costs to start, and at least
// the calling one.
unsigned ThreadsWorthStarting(double nanoseconds, unsigned processors);

// The stack a helper thread gets unless a computation asks for more: far
// more than any task's frames but a deep recursion's need, and far less of
// a limited address space than the system's default of 8 MB.
inline constexpr std::size_t kHelperStack = std::size_t{256} << 10;

// Runs task(0), ..., task(count - 1), each once, on at most `threads` threads,
// the calling one among them, and returns when all have ended; each helper
// thread has a stack of `stack` bytes. The calling thread takes task 0; the
// others are handed out in increasing order as threads come free. When the
// system refuses more threads, fewer do the work. A task that runs out of
// memory on a helper is run again on the calling thread once the others
// are done, so a task must leave nothing behind when it throws. Any other
// exception from a task, or one from the calling thread, stops the handing
// out and is rethrown here once every thread has stopped.
void RunTasks(std::uint32_t count, unsigned threads, const std::function<void(std::uint32_t)>& task,
              std::size_t stack = kHelperStack);

}  // namespace matrix
