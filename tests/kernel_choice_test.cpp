// Each engine's list of kernels holds the wider ones wherever this
// processor runs them: every compiler the build takes makes them for
// x86-64. A list whose wider kernels went missing would still compute every
// bit right, only slower, so nothing else would notice.
#include "engine/kernel_choice.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(KernelChoice, EachListHoldsWhatThisProcessorRuns) {
#if defined(__x86_64__)
  const std::string avx = ProcessorHas(InstructionSet::kAvx) ? "baseline avx" : "baseline";
  const std::string avx2 = ProcessorHas(InstructionSet::kAvx2) ? "baseline avx2" : "baseline";
#else
  const std::string avx = "baseline";
  const std::string avx2 = "baseline";
#endif
  EXPECT_EQ(Names(AvailableRunSumKernels()), avx2);
  EXPECT_EQ(Names(AvailableProductKernels()), avx2);
  EXPECT_EQ(Names(AvailableLaneKernels()), avx);
  EXPECT_EQ(Names(AvailableBlockTermsKernels()), avx);
}

}  // namespace
}  // namespace matrix
