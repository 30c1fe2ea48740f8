// Reading an r x 1 matrix appends r rows one at a time. The slot array
// grows by exactly one each time; growing it in place keeps the cost close
// to linear in r, where copying it whole on every append makes it
// quadratic.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/element_list.h"

namespace matrix {
namespace {

void BM_AppendRows(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    Matrix m;
    for (std::uint32_t r = 0; r < rows; ++r) {
      m.AppendNew();
      m.Last().AppendNew();
      m.Last().Last() = r;
    }
    benchmark::DoNotOptimize(m.Count());
  }
  state.counters["per_row"] =
      benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_AppendRows)->Arg(2000)->Arg(20000)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace matrix
