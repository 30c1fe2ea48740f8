// matmul's whole dialogue on answers from a file, its prompts and result to
// /dev/null: the read path alone (1000 x 1000 by 1000 x 1) and a large
// product with it (1000 x 1000 by 1000 x 1000).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "common/console.h"
#include "multiply/multiplication_dialogue.h"

namespace matrix {
namespace {

// Three-decimal answers as a user would type them.
void AppendEntries(std::string& answers, std::int64_t count, std::mt19937_64& random) {
  std::uniform_int_distribution<int> thousandths(-100000, 100000);
  for (std::int64_t i = 0; i < count; ++i) {
    char line[32];
    const int value = thousandths(random);
    std::snprintf(line, sizeof line, "%s%d.%03d\n", value < 0 ? "-" : "", std::abs(value) / 1000,
                  std::abs(value) % 1000);
    answers += line;
  }
}

// Arguments: the first matrix's rows and columns, the second's columns.
void BM_MultiplicationDialogue(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  const std::int64_t inner = state.range(1);
  const std::int64_t columns = state.range(2);
  std::mt19937_64 random(5);
  std::string answers = std::to_string(rows) + "\n" + std::to_string(inner) + "\n";
  AppendEntries(answers, rows * inner, random);
  answers += std::to_string(columns) + "\n";
  AppendEntries(answers, inner * columns, random);

  char name[] = "/tmp/dialogue_bench_answers_XXXXXX";
  const int fd = mkstemp(name);
  unlink(name);
  if (write(fd, answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) state.SkipWithError("write");
  const int sink = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    Console console(fd, sink, sink, "/nonexistent", "bench");
    benchmark::DoNotOptimize(RunMultiplication(console));
    console.FlushOutput();
  }
  close(sink);
  close(fd);
  state.counters["per_answer"] =
      benchmark::Counter(static_cast<double>(rows * inner + inner * columns),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["answers_per_second"] = benchmark::Counter(static_cast<double>(rows * inner + inner * columns),
                                                            benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_MultiplicationDialogue)
    ->ArgNames({"rows", "inner", "columns"})
    ->Args({1000, 1000, 1})
    ->Args({1000, 1000, 1000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace matrix
