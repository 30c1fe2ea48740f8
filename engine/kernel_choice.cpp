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
#else
    case InstructionSet::kAvx:
    case InstructionSet::kAvx2:
      return false;
#endif
  }
  return false;
}

}  // namespace matrix
