// The kernel lists: each holds, in order, every kernel this processor
// runs, and every kernel of a list gives the same bits as its reference on
// every kind of entry. A list that lost its wider kernels would still
// compute every bit right, only slower, so nothing else would notice.
#include "engine/kernel_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/ordered_sum.h"
#include "engine/run_sum_kernel.h"
#include "invert/chain/block_terms_kernel.h"
#include "invert/expansion/lane_kernel.h"
#include "invert/expansion/piece_kernel.h"
#include "invert/nonzero/leaf_terms_kernel.h"
#include "multiply/product_kernel.h"
#include "tests/entry_kinds.h"

namespace matrix {
namespace {

using testing::Entry;
using testing::Kind;
using testing::Same;

constexpr int kKinds = static_cast<int>(Kind::kCount);

template <typename Kernel>
std::vector<std::string> Names(std::span<const NamedKernel<Kernel>> kernels) {
  std::vector<std::string> names;
  for (const auto& entry : kernels) names.emplace_back(entry.name);
  return names;
}

// The names of the kernels for `sets` this processor runs, in order.
std::vector<std::string> Runnable(std::initializer_list<std::pair<const char*, InstructionSet>> sets) {
  std::vector<std::string> names = {"baseline"};
  for (const auto& [name, set] : sets) {
    if (ProcessorHas(set)) names.emplace_back(name);
  }
  return names;
}

TEST(KernelChoice, EachListHoldsWhatThisProcessorRuns) {
  const auto lanes = Runnable({{"avx", InstructionSet::kAvx}, {"avx512f", InstructionSet::kAvx512f}});
  EXPECT_EQ(Names(RunnableKernels(kRunSumKernels)),
            Runnable({{"avx2", InstructionSet::kAvx2}, {"avx512f", InstructionSet::kAvx512f}}));
  EXPECT_EQ(Names(RunnableKernels(kProductKernels)), Runnable({{"avx2", InstructionSet::kAvx2}}));
  EXPECT_EQ(Names(RunnableKernels(kLaneKernels)), lanes);
  EXPECT_EQ(Names(RunnableKernels(kBlockTermsKernels)), lanes);
  EXPECT_EQ(Names(RunnableKernels(kPieceKernels)), lanes);
  EXPECT_EQ(Names(RunnableKernels(kLeafTermsKernels)), Runnable({{"avx", InstructionSet::kAvx}}));
}

std::vector<double> Entries(std::size_t count, Kind kind, std::uint32_t factors, std::mt19937_64& random) {
  std::vector<double> entries(count);
  for (double& x : entries) x = Entry(kind, factors, random);
  return entries;
}

// Run sums: every length of run, ties, huge, infinite and not-a-number
// terms, up to a few vectors' widths of runs at once against each alone
// with the baseline. A sum that has left the exact integers makes a run
// unusable whatever its bits, so only that is compared for it.
std::vector<double> RunSumOutputs(std::size_t kernel, int trial) {
  std::mt19937_64 random(static_cast<std::uint64_t>(trial));
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_int_distribution<int> kind(0, 9);
  const std::size_t count = static_cast<std::size_t>(trial) % (kOrderedSumRun + 1);
  constexpr std::size_t kMostRuns = 19;
  const std::size_t runs = 1 + static_cast<std::size_t>(trial) % kMostRuns;
  std::vector<double> terms(count * runs);
  for (double& x : terms) {
    const int k = kind(random);
    x = k == 0 ? std::round(normal(random) * 8) / 2
               : (k == 1 ? INFINITY : (k == 2 && trial % 3 == 0 ? std::nan("") : 0.0));
    if (k > 2) x = normal(random) * (k == 9 ? 1e20 : 1e3);
  }
  const double inverse_spacing = std::ldexp(1.0, trial % 40 - 20);
  RunSums sums[kMostRuns];
  if (kernel == SIZE_MAX) {
    for (std::size_t run = 0; run < runs; ++run) {
      RunnableKernels(kRunSumKernels).front().kernel(terms.data() + run * count, 1, count, inverse_spacing, sums + run);
    }
  } else {
    RunnableKernels(kRunSumKernels)[kernel].kernel(terms.data(), runs, count, inverse_spacing, sums);
  }
  std::vector<double> outputs;
  for (std::size_t run = 0; run < runs; ++run) {
    const bool exact = sums[run].magnitude < 0x1p51;
    outputs.insert(outputs.end(), {exact ? 1.0 : 0.0, sums[run].tie ? 1.0 : 0.0, exact ? sums[run].k : 0,
                                   exact ? sums[run].magnitude : 0});
  }
  return outputs;
}

// Tiles of running totals, the first operand's rows a tile at a time.
std::vector<double> TileOutputs(std::size_t kernel, int trial) {
  std::mt19937_64 random(static_cast<std::uint64_t>(trial));
  constexpr std::size_t kDepth = 37;
  const std::vector<double> a = Entries(kPanelRows * kDepth, static_cast<Kind>(trial % kKinds), 2, random);
  const std::vector<double> b = Entries(kDepth * kPanelWidth, static_cast<Kind>((trial / kKinds) % kKinds), 2, random);
  std::vector<double> totals = Entries(std::size_t{kPanelRows} * kPanelWidth, Kind::kDecimals, 2, random);
  const ProductKernel& tile = RunnableKernels(kProductKernels)[kernel == SIZE_MAX ? 0 : kernel].kernel;
  for (std::size_t r = 0; r < kPanelRows; r += tile.rows) {
    tile.add_products(&a[r * kDepth], kDepth, b.data(), kDepth, &totals[r * kPanelWidth], kPanelWidth);
  }
  return totals;
}

// kLanes or kPartLanes matrices, each of another kind, so lanes that
// overflow sit beside lanes that do not.
std::vector<double> LaneOutputs(std::size_t kernel, int trial) {
  std::mt19937_64 random(static_cast<std::uint64_t>(trial));
  const auto n = static_cast<std::uint32_t>(trial % 9);
  const std::uint32_t lanes = trial / 9 % 2 == 0 ? kLanes : kPartLanes;
  std::vector<double> entries(std::size_t{n} * n * lanes);
  for (std::uint32_t lane = 0; lane < lanes; ++lane) {
    const auto kind = static_cast<Kind>((lane + static_cast<std::uint32_t>(trial)) % kKinds);
    for (std::size_t i = 0; i < std::size_t{n} * n; ++i) entries[i * lanes + lane] = Entry(kind, n, random);
  }
  std::vector<std::uint32_t> scratch(std::size_t{n} * (n + 1));
  std::vector<double> totals(kLanes);
  RunnableKernels(kLaneKernels)[kernel == SIZE_MAX ? 0 : kernel].kernel(entries.data(), lanes, n, scratch.data(),
                                                                        totals.data(), nullptr, 0);
  totals.resize(lanes);
  return totals;
}

// A piece of kLanes or kPartLanes 11x11 matrices, each lane of another
// kind, from starts of other kinds: every segment's chains and range, the
// baseline's the reference.
std::vector<double> PieceOutputs(std::size_t kernel, int trial) {
  constexpr std::uint32_t n = kPieceRows + 1;
  std::mt19937_64 random(static_cast<std::uint64_t>(trial));
  const std::uint32_t lanes = trial % 2 == 0 ? kLanes : kPartLanes;
  std::vector<double> entries(std::size_t{n} * n * lanes), starts(std::size_t{2} * lanes);
  for (std::uint32_t lane = 0; lane < lanes; ++lane) {
    const auto kind = static_cast<Kind>((lane + static_cast<std::uint32_t>(trial)) % kKinds);
    for (std::size_t i = 0; i < std::size_t{n} * n; ++i) entries[i * lanes + lane] = Entry(kind, n, random);
    starts[lane] = Entry(kind, 1, random);
    starts[lanes + lane] = Entry(kind, 1, random);
  }
  std::vector<std::uint32_t> scratch(std::size_t{n} * (n + 1));
  std::vector<double> segments(std::size_t{kSegmentsPerPiece} * kSegmentFields * lanes);
  RunnableKernels(kPieceKernels)[kernel == SIZE_MAX ? 0 : kernel].kernel(
      entries.data(), lanes, n, static_cast<std::uint64_t>(trial) % n, starts.data(), scratch.data(), segments.data());
  return segments;
}

// A block's terms against the literal order itself: the permutations in
// lexicographic order, each product begun with the prefix and taken row by
// row, negated for an odd number of inversions.
std::vector<double> BlockTermOutputs(std::size_t kernel, int trial) {
  constexpr std::uint32_t n = kBlockRows;
  std::mt19937_64 random(static_cast<std::uint64_t>(trial));
  const auto kind = static_cast<Kind>(trial % kKinds);
  const std::vector<double> rows = Entries(std::size_t{n} * n, kind, n + 3, random);
  const double prefix = Entry(kind, n + 3, random);
  const bool negative = trial / kKinds % 2 == 1;
  std::vector<double> terms;
  if (kernel != SIZE_MAX) {
    terms.assign(kBlockTerms, 0.5);
    RunnableKernels(kBlockTermsKernels)[kernel].kernel(rows.data(), prefix, negative, terms.data());
    return terms;
  }
  std::array<std::uint32_t, n> columns;
  std::iota(columns.begin(), columns.end(), 0u);
  do {
    double term = prefix;
    bool odd = negative;
    for (std::uint32_t r = 0; r < n; ++r) {
      term = term * rows[r * n + columns[r]];
      for (std::uint32_t s = r + 1; s < n; ++s) odd = odd != (columns[s] < columns[r]);
    }
    terms.push_back(odd ? -term : term);
  } while (std::next_permutation(columns.begin(), columns.end()));
  return terms;
}

// A leaf's terms against each product taken alone, factor by factor, for
// every count of terms around the kernels' groups of them.
std::vector<double> LeafTermOutputs(std::size_t kernel, int trial) {
  std::mt19937_64 random(static_cast<std::uint64_t>(trial));
  const auto kind = static_cast<Kind>(trial % kKinds);
  const std::size_t count = static_cast<std::size_t>(trial) / kKinds % 20;
  const auto rows = static_cast<std::uint32_t>(trial / kKinds / 20 % 6);
  const std::vector<double> lists = Entries(count * rows, kind, rows + 1, random);
  const double prefix = Entry(kind, rows + 1, random);
  std::vector<double> terms(count, 0.5);
  if (kernel != SIZE_MAX) {
    RunnableKernels(kLeafTermsKernels)[kernel].kernel(prefix, lists.data(), count, rows, terms.data());
    return terms;
  }
  for (std::size_t j = 0; j < count; ++j) {
    terms[j] = prefix;
    for (std::uint32_t l = 0; l < rows; ++l) terms[j] = terms[j] * lists[l * count + j];
  }
  return terms;
}

// One list: how many kernels it has, and a trial's outputs from kernel k,
// or from the reference for k = SIZE_MAX, on inputs that depend on the
// trial alone.
struct KernelList {
  const char* name;
  std::size_t kernels;
  int trials;
  std::function<std::vector<double>(std::size_t, int)> outputs;
};

// Every kernel of every list, whatever its instruction set, gives its
// reference's bits, zeros' signs included.
TEST(KernelChoice, EveryKernelGivesItsReferencesBits) {
  const KernelList lists[] = {
      {"run sums", RunnableKernels(kRunSumKernels).size(), 2000, RunSumOutputs},
      {"tiles", RunnableKernels(kProductKernels).size(), 4 * kKinds * kKinds, TileOutputs},
      {"lanes", RunnableKernels(kLaneKernels).size(), 400, LaneOutputs},
      {"block terms", RunnableKernels(kBlockTermsKernels).size(), 2 * kKinds, BlockTermOutputs},
      {"pieces", RunnableKernels(kPieceKernels).size(), 6, PieceOutputs},
      {"leaf terms", RunnableKernels(kLeafTermsKernels).size(), 20 * 6 * kKinds, LeafTermOutputs},
  };
  for (const KernelList& list : lists) {
    for (int trial = 0; trial < list.trials; ++trial) {
      const std::vector<double> expected = list.outputs(SIZE_MAX, trial);
      for (std::size_t kernel = 0; kernel < list.kernels; ++kernel) {
        const std::vector<double> got = list.outputs(kernel, trial);
        ASSERT_EQ(expected.size(), got.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < got.size(); ++i) differing += Same(expected[i], got[i]) ? 0 : 1;
        ASSERT_EQ(differing, 0u) << list.name << ", kernel " << kernel << ", trial " << trial;
      }
    }
  }
}

}  // namespace
}  // namespace matrix
