// Each engine's list of kernels holds the wider ones wherever this
// processor runs them: every compiler the build takes makes them for
// x86-64. A list whose wider kernels went missing would still compute every
// bit right, only slower, so nothing else would notice.
#include "engine/kernel_choice.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/run_sum_kernel.h"
#include "invert/chain/block_terms_kernel.h"
#include "invert/expansion/lane_kernel.h"
#include "multiply/product_kernel.h"

namespace matrix {
namespace {

template <typename Kernel>
std::string Names(std::span<const NamedKernel<Kernel>> kernels) {
  std::string names;
  for (const auto& entry : kernels) names += std::string(names.empty() ? "" : " ") + entry.name;
  return names;
}

// The names of the kernels for `sets` this processor runs, in order.
std::string Runnable(std::initializer_list<std::pair<const char*, InstructionSet>> sets) {
  std::string names = "baseline";
#if defined(__x86_64__)
  for (const auto& [name, set] : sets) {
    if (ProcessorHas(set)) names += std::string(" ") + name;
  }
#else
  static_cast<void>(sets);
#endif
  return names;
}

TEST(KernelChoice, EachListHoldsWhatThisProcessorRuns) {
  const std::string lanes = Runnable({{"avx", InstructionSet::kAvx}, {"avx512f", InstructionSet::kAvx512f}});
  const std::string sums = Runnable({{"avx2", InstructionSet::kAvx2}, {"avx512f", InstructionSet::kAvx512f}});
  EXPECT_EQ(Names(AvailableRunSumKernels()), sums);
  EXPECT_EQ(Names(AvailableProductKernels()), Runnable({{"avx2", InstructionSet::kAvx2}}));
  EXPECT_EQ(Names(AvailableLaneKernels()), lanes);
  EXPECT_EQ(Names(AvailableBlockTermsKernels()), lanes);
}

}  // namespace
}  // namespace matrix
