// The exact path against the literal expansion, bit for bit: a small
// matrix from the bytes, of integers, halves, quarters, zeros of both signs
// and a few far from 1; where the exact path takes its determinant, it
// must be the literal one, and so must every entry of the inverse.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "invert/exact/exact_determinant.h"
#include "invert/inverse.h"
#include "tests/fuzz/matrix_from_bytes.h"
#include "tests/reference/reference_expansion.h"

namespace {

constexpr std::size_t kMaxOrder = 6;

// One entry from a byte: its low bits an integer from -8 to 7, its high
// ones a scale.
double EntryOf(std::uint8_t byte) {
  const double integer = static_cast<double>(byte & 15) - 8;
  switch (byte >> 4) {
    case 0:
      return -0.0;
    case 1:
      return integer / 2;
    case 2:
      return integer / 4;
    case 3:
      return integer * 0x1p600;
    case 4:
      return integer * 0x1p-600;
    case 5:
      return byte % 2 == 0 ? 0x1p-1074 : 3 * 0x1p-1074;
    default:
      return integer;
  }
}

bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const std::size_t n = 1 + data[0] % kMaxOrder;
  if (size < 1 + n * n) return -1;
  const auto [entries, a] = matrix::fuzz::MatrixFromBytes(data + 1, n, EntryOf);
  matrix::IntegerForm form;
  const auto order = static_cast<std::uint32_t>(n);
  if (matrix::FindExactForm(entries.data(), order, form) != matrix::PermanentSize::kUnproven &&
      !SameValue(matrix::ExactDeterminant(form), matrix::reference::Determinant(a))) {
    __builtin_trap();
  }
  const matrix::Matrix expected = matrix::reference::Inverse(a);
  const matrix::Matrix got = matrix::Inverse(a);
  if (expected.Count() != got.Count()) __builtin_trap();
  for (std::uint32_t i = 0; i < got.Count(); ++i) {
    for (std::uint32_t j = 0; j < order; ++j) {
      if (!Same(expected.At(i).At(j), got.At(i).At(j))) __builtin_trap();
    }
  }
  return 0;
}
