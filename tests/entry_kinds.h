// Random entries of every kind that can change a computed result: the
// property tests hold the computations to the literal algorithms on all of
// them.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace matrix::testing {

enum class Kind {
  kDecimals,       // two-decimal entries as typed
  kSmallIntegers,  // many exact cancellations and zero results
  kSparse,         // zeros of both signs
  kInfinities,     // terms that are infinite or not a number
  kMidProduct,     // products that leave the double range and come back
  kDenormals,      // denormal entries and products that round into them
  kRangeEdge,      // magnitudes around where doubles stop sufficing
  kSumOverflow,    // terms in range whose running total is not
  kScaledLines,    // decimals times 2^±400 by row and by column: out of the
                   // double range, but brought back by scaling lines
  kCount
};

// Whether a computed result is the reference's: the same bits, the sign of
// zero included, except that any not-a-number matches any other.
inline bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// One entry of `kind` for a computation whose terms are products of
// `factors` entries (the order of a determinant, 2 for a matrix product).
inline double Entry(Kind kind, std::uint32_t factors, std::mt19937_64& random) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::uniform_int_distribution<int> die(0, 9);
  std::uniform_real_distribution<double> unit(-1, 1);
  const double sign = die(random) < 5 ? -1 : 1;
  switch (kind) {
    case Kind::kDecimals:
      return std::round(unit(random) * 1000) / 100;
    case Kind::kSmallIntegers:
      return std::uniform_int_distribution<int>(-3, 3)(random);
    case Kind::kSparse:
      return die(random) < 6 ? sign * 0.0 : std::round(unit(random) * 10);
    case Kind::kInfinities:
      if (die(random) == 0) return sign * kInf;
      return die(random) < 3 ? 0.0 : unit(random);
    case Kind::kMidProduct: {
      const double big[] = {1e200, 1e-200, 1e308, 1e-308, 3e150, 7e-160, 1, 0};
      return sign * big[die(random) % 8] * (1 + unit(random) / 8);
    }
    case Kind::kDenormals: {
      const double small[] = {0x1p-1074, 1e-310, 2.5e-320, 1e300, 1e-300, 1, 0.5, 0};
      return sign * small[die(random) % 8] * (die(random) < 5 ? 1 : 3);
    }
    case Kind::kRangeEdge: {
      const int limit = factors > 0 ? static_cast<int>(1100 / factors) : 1;
      return sign * std::ldexp(1 + std::abs(unit(random)), std::uniform_int_distribution<int>(-limit, limit)(random));
    }
    case Kind::kSumOverflow:
      return sign * 1.99 * std::ldexp(1.0, factors > 0 ? static_cast<int>(1020 / factors) - 1 : 0);
    case Kind::kScaledLines:
      return std::ldexp(std::round(unit(random) * 1000) / 100, std::uniform_int_distribution<int>(-400, 400)(random));
    case Kind::kCount:
      break;
  }
  return 0;
}

// A rows x columns matrix of entries of `kind`. Lines of kScaledLines share
// their scale: entry (r, c) is a decimal times 2^(ρr + γc), half the lines
// unscaled, the others scaled by up to 2^±400.
inline std::vector<std::vector<double>> RandomMatrix(Kind kind, std::uint32_t rows, std::uint32_t columns,
                                                     std::uint32_t factors, std::mt19937_64& random) {
  std::vector<std::vector<double>> m(rows, std::vector<double>(columns));
  if (kind != Kind::kScaledLines) {
    for (auto& row : m) {
      for (double& x : row) x = Entry(kind, factors, random);
    }
    return m;
  }
  std::uniform_int_distribution<int> scale(-400, 400);
  std::vector<int> row_scale(rows), column_scale(columns);
  for (int& s : row_scale) s = random() % 2 == 0 ? 0 : scale(random);
  for (int& s : column_scale) s = random() % 2 == 0 ? 0 : scale(random);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      m[r][c] = std::ldexp(Entry(Kind::kDecimals, factors, random), row_scale[r] + column_scale[c]);
    }
  }
  return m;
}

}  // namespace matrix::testing
