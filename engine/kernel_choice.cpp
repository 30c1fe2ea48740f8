/*
 * Answers from the compiler's builtin processor query, or a fixed no outside x86-64;
 * RunnableKernels cuts its table at the first no.
 */
#include "engine/kernel_choice.h"

namespace matrix {

bool ProcessorHas(InstructionSet set) {
  switch (set) {
    case InstructionSet::kBaseline:
      return true;
#if defined(__x86_64__)
    case InstructionSet::kAvx:
      return __builtin_cpu_supports("avx");
    case InstructionSet::kAvx2:
      return __builtin_cpu_supports("avx2");
    case InstructionSet::kAvx512f:
      return __builtin_cpu_supports("avx512f");
#else
    case InstructionSet::kAvx:
    case InstructionSet::kAvx2:
    case InstructionSet::kAvx512f:
      return false;
#endif
  }
  // Reached only by a value outside the enumerators, which counts as unsupported.
  return false;
}

}  // namespace matrix
