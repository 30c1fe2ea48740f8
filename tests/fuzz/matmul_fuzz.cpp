// The whole matmul dialogue on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "multiply/multiplication_dialogue.h"
#include "tests/fuzz/dialogue_input.h"

namespace {

// Keeps each run short; larger sizes only repeat the same code.
constexpr long long kMaxEntries = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  matrix::fuzzing::DialogueInput input(data, size);
  const long long rows = input.CountAfter(0);
  const long long inner = rows >= 1 ? input.CountAfter(0) : 0;
  if (rows >= 1 && inner >= 1) {
    if (rows * inner > kMaxEntries) return -1;
    const long long columns = input.CountAfter(static_cast<std::size_t>(rows * inner));
    if (columns >= 1 && (inner * columns > kMaxEntries || rows * columns > kMaxEntries)) return -1;
  }
  const int status = input.Run(matrix::RunMultiplication);
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
