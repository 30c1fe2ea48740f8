// The whole matinv dialogue on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "invert/inversion_dialogue.h"
#include "tests/fuzz/dialogue_input.h"

namespace {

// An inverse costs n^2 (n-1)! terms; beyond this a run takes too long to
// be worth its time here.
constexpr int kMaxSize = 7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  matrix::fuzzing::DialogueInput input(data, size);
  if (input.CountAfter(0) > kMaxSize) return -1;
  const int status = input.Run(matrix::RunInversion);
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
