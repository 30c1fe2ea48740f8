// The walk over the non-zero terms against the literal expansion, bit for
// bit: a matrix of up to 7 rows from the bytes, mostly zeros of both
// signs, the rest decimals, integers and entries far from 1 whose products
// leave the double range; the walk in the wide type, and in plain doubles
// where a scaling brings the matrix there and its sum stays finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "invert/expansion/double_range.h"
#include "invert/nonzero/nonzero_walk.h"
#include "tests/fuzz/matrix_from_bytes.h"
#include "tests/reference/reference_expansion.h"

namespace {

constexpr std::size_t kMaxOrder = 7;

// One entry from a byte: half of them zeros, the other half from its low
// bits and a scale from its high ones.
double EntryOf(std::uint8_t byte) {
  if (byte < 128) return byte % 2 == 0 ? 0.0 : -0.0;
  const double value = static_cast<double>(byte & 31) - 15.5;
  switch ((byte >> 5) & 3) {
    case 0:
      return value / 10;
    case 1:
      return value * 0x1p500;
    case 2:
      return value * 0x1p-540;
    default:
      return value;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const std::size_t n = data[0] % (kMaxOrder + 1);
  if (size < 1 + n * n) return -1;
  const auto [entries, a] = matrix::fuzz::MatrixFromBytes(data + 1, n, EntryOf);
  const auto order = static_cast<std::uint32_t>(n);
  const matrix::NonZeroPattern pattern = matrix::FindPattern(entries.data(), order);
  const matrix::WideNumber expected = matrix::reference::Determinant(a);
  const matrix::WalkMap map = matrix::MapWalk(pattern, 1e9);
  if (!map.complete || (map.terms == 0 && !expected.IsZero())) __builtin_trap();
  const matrix::WalkMap unmapped;
  for (const matrix::WalkMap* walked : {&map, &unmapped}) {
    if (!SameValue(expected, matrix::WalkWideDeterminant(entries.data(), pattern, *walked))) __builtin_trap();
    std::vector<double> scaled(entries.size());
    std::int64_t shift = 0;
    if (matrix::ScaleIntoDoubleRange(entries.data(), order, 1, scaled.data(), shift)) {
      const double total = matrix::WalkDeterminant(scaled.data(), pattern, *walked);
      if (matrix::IsFinite(total) && !SameValue(expected, matrix::WideNumber(total).TimesPowerOfTwo(-shift))) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
