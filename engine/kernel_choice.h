// Kernels built for more than one instruction set and chosen at run time.
// Each computation lists its kernels once, each with the instruction set it
// needs; the processor is asked here and nowhere else. Every kernel of one
// list performs the same operations in the same order, so the choice never
// shows in a result.
#pragma once

#include <cstddef>
#include <span>

namespace matrix {

// The instruction sets a kernel file may be built for.
enum class InstructionSet { kBaseline, kAvx, kAvx2, kAvx512f };

// Whether this processor runs code built for `set`; only the baseline
// outside x86-64.
bool ProcessorHas(InstructionSet set);

template <typename Kernel>
struct NamedKernel {
  const char* name;
  InstructionSet needs;
  Kernel kernel;
};

// The kernels of `table` this processor can run: the longest run of its
// leading entries whose sets it has. A table starts with the baseline and
// lists each kernel after those whose sets its own includes, so that the
// fastest this processor runs is the last of them. Callers keep what they
// choose: the processor is asked each time.
template <typename Kernel, std::size_t kCount>
std::span<const NamedKernel<Kernel>> RunnableKernels(const NamedKernel<Kernel> (&table)[kCount]) {
  std::size_t count = 0;
  while (count < kCount && ProcessorHas(table[count].needs)) ++count;
  return std::span<const NamedKernel<Kernel>>(table, count);
}

// The fastest kernel of `table` this processor runs, the last it can.
template <typename Kernel, std::size_t kCount>
Kernel FastestKernel(const NamedKernel<Kernel> (&table)[kCount]) {
  return RunnableKernels(table).back().kernel;
}

}  // namespace matrix
