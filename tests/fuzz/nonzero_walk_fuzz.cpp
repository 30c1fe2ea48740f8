// The walk over the non-zero terms against the literal expansion, bit for
// bit. Small matrices, up to 7 rows, one byte an entry: mostly zeros of
// both signs, the rest decimals, integers and entries far from 1 whose
// products leave the double range. Long sparse ones, 8 to 130 rows, from a
// few bytes: a bidiagonal, a cycle, an arrow or a permutation with a few
// more entries, its rows and columns scrambled or not, its rows scaled
// toward 1e+300 (in order) or 1e-300 so that terms leave the extended
// range. The walk
// in the wide type along its map and without one, and in plain doubles
// where a scaling brings the matrix there and its sum stays finite.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "invert/expansion/double_range.h"
#include "invert/nonzero/nonzero_walk.h"
#include "tests/fuzz/matrix_from_bytes.h"
#include "tests/reference/reference_expansion.h"

namespace {

constexpr std::size_t kMaxOrder = 7;
constexpr std::uint32_t kLongest = 130;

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

// A long sparse matrix from the bytes after the first: its rows, its
// shape, whether it is scrambled and how its rows are scaled, then a seed
// for the rest.
matrix::fuzz::BytesMatrix LongSparse(const std::uint8_t* data, std::size_t size) {
  const std::uint32_t shape = data[1] % 4;
  // An arrow has n terms, each reached through n rows: fewer rows keep the
  // literal expansion quick.
  const std::uint32_t n = 8 + data[0] % ((shape == 2 ? 40 : kLongest) - 7);
  std::seed_seq seed(data + 2, data + size);
  std::mt19937_64 random(seed);
  std::vector<std::uint32_t> rows(n), columns(n);
  std::iota(rows.begin(), rows.end(), 0u);
  std::iota(columns.begin(), columns.end(), 0u);
  // Rows scaled up, toward products that may overflow, stay in order:
  // scrambled, the literal expansion could leave none of its dead ends,
  // any of them perhaps overflowing, and take hours.
  const int direction = (data[1] >> 3) % 3;
  if ((data[1] & 4) != 0 && direction != 1) {
    std::shuffle(rows.begin(), rows.end(), random);
    std::shuffle(columns.begin(), columns.end(), random);
  }
  std::vector<std::uint32_t> permutation = columns;
  std::shuffle(permutation.begin(), permutation.end(), random);
  // Rows scaled by 2^0, by up to 2^±1000, or toward one side.
  std::vector<int> scales(n, 0);
  for (int& scale : scales) {
    scale = direction == 0 ? 0 : static_cast<int>(random() % 1001) * (direction == 1 ? 1 : -1);
  }
  std::vector<double> flat(std::size_t{n} * n, 0.0);
  const auto set = [&](std::uint32_t r, std::uint32_t c) {
    const double decimal = static_cast<double>(static_cast<int>(random() % 1999) - 999) / 100;
    flat[std::size_t{rows[r]} * n + columns[c]] = std::ldexp(decimal == 0 ? 0.5 : decimal, scales[rows[r]]);
  };
  for (std::uint32_t k = 0; k < n; ++k) {
    switch (shape) {
      case 0:
        set(k, k);
        if (k + 1 < n) set(k, k + 1);
        break;
      case 1:
        set(k, k);
        set(k, (k + 1) % n);
        break;
      case 2:
        set(0, k);
        set(k, 0);
        set(k, k);
        break;
      default:
        set(k, permutation[k]);
        if (random() % 8 == 0) set(k, static_cast<std::uint32_t>(random() % n));
        break;
    }
  }
  matrix::fuzz::BytesMatrix m{flat, matrix::Matrix()};
  for (std::uint32_t r = 0; r < n; ++r) {
    m.a.AppendNew();
    for (std::uint32_t c = 0; c < n; ++c) {
      m.a.Last().AppendNew();
      m.a.Last().Last() = flat[std::size_t{r} * n + c];
    }
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const bool small = data[0] < 192;
  const std::size_t rows = small ? data[0] % (kMaxOrder + 1) : 0;
  if (small ? size < 1 + rows * rows : size < 4) return -1;
  const auto [entries, a] =
      small ? matrix::fuzz::MatrixFromBytes(data + 1, rows, EntryOf) : LongSparse(data + 1, size - 1);
  const auto order = static_cast<std::uint32_t>(a.Count());
  const matrix::NonZeroPattern pattern = matrix::FindPattern(entries.data(), order);
  const matrix::WideNumber expected =
      small ? matrix::reference::Determinant(a) : matrix::reference::SparseDeterminant(a);
  const matrix::WalkMap map = matrix::MapWalk(pattern, small ? 1e9 : 1e5);
  if ((small && !map.complete) || (map.complete && map.terms == 0 && !expected.IsZero())) __builtin_trap();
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
