#include "invert/expansion/lane_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "common/element_list.h"
#include "engine/double_bits.h"
#include "engine/ordered_sum.h"
#include "invert/expansion/double_range.h"
#include "invert/expansion/lane_kernel.h"
#include "tests/entry_kinds.h"
#include "tests/matrix_builder.h"
#include "tests/reference/reference_expansion.h"

namespace matrix {
namespace {

using testing::Entry;
using testing::Kind;
using testing::MakeMatrix;
using testing::Rows;
using testing::Same;

// `lanes` random matrices of `kind`, each brought into the double range,
// laid out as a batch; none where a kind is seldom brought there (such
// matrices are never batched).
std::vector<double> Batch(Kind kind, std::uint32_t lanes, std::uint32_t n, std::mt19937_64& random) {
  std::vector<double> entries(std::size_t{n} * n * lanes), own(std::size_t{n} * n);
  for (std::uint32_t lane = 0, tries = 0; lane < lanes; ++tries) {
    if (tries == 10 * lanes) return {};
    for (double& x : own) x = Entry(kind, n, random);
    std::int64_t shift = 0;
    if (!ScaleIntoDoubleRange(own.data(), n, 1, own.data(), shift)) continue;
    for (std::size_t i = 0; i < own.size(); ++i) entries[i * lanes + lane] = own[i];
    ++lane;
  }
  return entries;
}

std::vector<double> LaneTotals(const std::vector<double>& entries, std::uint32_t lanes, std::uint32_t n) {
  std::vector<std::uint32_t> scratch(std::size_t{n} * (n + 1));
  std::vector<double> totals(kLanes);
  FastestKernel(kLaneKernels)(entries.data(), lanes, n, scratch.data(), totals.data(), nullptr, 0);
  return totals;
}

// Lane `lane`'s total after every piece, in order.
double Compose(const std::vector<double>& entries, std::uint32_t lanes, std::uint32_t n, std::uint32_t lane,
               const std::vector<PieceResult>& pieces, const std::vector<double>& guesses, CompositionCounts& counts) {
  std::vector<double> own(std::size_t{n} * n);
  for (std::size_t i = 0; i < own.size(); ++i) own[i] = entries[i * lanes + lane];
  std::vector<std::uint32_t> scratch(std::size_t{n} * (n + 1));
  double total = 0;
  for (std::uint64_t piece = 0; piece < pieces.size(); ++piece) {
    total = AddPiece(total, pieces[piece], piece, lane, lanes, guesses.data(), own.data(), n, scratch.data(), counts);
  }
  return total;
}

// The guesses as made, and others further off: each is only a start the
// proof measures against the literal total, never a source of bits.
enum class Guesses { kMade, kZero, kGridSteps, kRelative };

std::vector<double> Guess(const std::vector<double>& entries, std::uint32_t lanes, std::uint32_t n, Guesses how) {
  std::vector<double> guesses = GuessPieceStarts(entries.data(), lanes, n);
  for (std::size_t i = lanes; i < guesses.size(); ++i) {
    double& g = guesses[i];
    switch (how) {
      case Guesses::kMade:
        break;
      case Guesses::kZero:
        g = 0;
        break;
      case Guesses::kGridSteps:
        g = g + static_cast<double>(i % 5) * std::ldexp(std::abs(g), -52);
        break;
      case Guesses::kRelative:
        g = g * (1 + 1e-6);
        break;
    }
  }
  return guesses;
}

CompositionCounts ExpectPiecesAreTheLanes(Kind kind, std::uint32_t lanes, std::uint32_t n, Guesses how,
                                          std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const std::vector<double> entries = Batch(kind, lanes, n, random);
  if (entries.empty()) return {};
  const std::vector<double> guesses = Guess(entries, lanes, n, how);
  std::vector<PieceResult> pieces;
  for (std::uint64_t piece = 0; piece < PiecesOf(n); ++piece) {
    pieces.push_back(ExpandPiece(entries.data(), lanes, n, piece, guesses.data() + piece * lanes));
  }
  const std::vector<double> expected = LaneTotals(entries, lanes, n);
  CompositionCounts counts;
  for (std::uint32_t lane = 0; lane < lanes; ++lane) {
    const double composed = Compose(entries, lanes, n, lane, pieces, guesses, counts);
    EXPECT_TRUE(Same(composed, expected[lane]))
        << "kind " << static_cast<int>(kind) << " guesses " << static_cast<int>(how) << " lane " << lane << ": "
        << composed << " against " << expected[lane];
  }
  return counts;
}

// The share of a batch's segments added again term by term.
double AddedAgain(const CompositionCounts& counts, std::uint32_t lanes, std::uint32_t n) {
  return static_cast<double>(counts.segments_added_again) /
         static_cast<double>(PiecesOf(n) * kSegmentsPerPiece * lanes);
}

TEST(LanePieces, ComposeToTheLanesBitsFromAnyGuesses) {
#ifdef MATRIX_SANITIZED
  const int kinds = 2;
#else
  const int kinds = static_cast<int>(Kind::kCount);
#endif
  for (int k = 0; k < kinds; ++k) {
    for (const Guesses how : {Guesses::kMade, Guesses::kZero, Guesses::kGridSteps, Guesses::kRelative}) {
      const CompositionCounts counts =
          ExpectPiecesAreTheLanes(static_cast<Kind>(k), kLanes, 11, how, 40 + static_cast<std::uint64_t>(k));
      // Where the guesses are far off, the runs are added again; where they
      // are as made, a few.
      if (how == Guesses::kZero && counts.runs_proved > 0) {
        EXPECT_GT(counts.runs_added_again, 0u) << k;
      }
      if (how == Guesses::kMade && static_cast<Kind>(k) == Kind::kDecimals) {
        EXPECT_GT(counts.runs_proved, 0u);
        EXPECT_LT(AddedAgain(counts, kLanes, 11), 0.1);
      }
    }
  }
}

TEST(LanePieces, NarrowerBatchesAndLargerMatricesToo) {
  ExpectPiecesAreTheLanes(Kind::kDecimals, kPartLanes, 11, Guesses::kMade, 7);
#ifndef MATRIX_SANITIZED
  const CompositionCounts counts = ExpectPiecesAreTheLanes(Kind::kDecimals, kLanes, 12, Guesses::kMade, 8);
  EXPECT_LT(AddedAgain(counts, kLanes, 12), 0.05);
#endif
}

// One matrix's pieces kLanes at a time, each a lane of its own, those
// below a negative prefix negated: the bits of its lane, from any guesses,
// in groups of 16 lanes and a last one of 8.
TEST(LanePieces, OneMatrixsPiecesTogetherAreItsLane) {
#ifdef MATRIX_SANITIZED
  const int kinds = 2;
#else
  const int kinds = static_cast<int>(Kind::kCount);
#endif
  for (const std::uint32_t n : {11u, 12u}) {
    for (int k = 0; k < kinds; ++k) {
      std::mt19937_64 random(60 + k + n);
      const std::vector<double> entries = Batch(static_cast<Kind>(k), kPartLanes, n, random);
      if (entries.empty()) continue;
      const double expected = LaneTotals(entries, kPartLanes, n)[0];
      std::vector<double> own(std::size_t{n} * n);
      for (std::size_t i = 0; i < own.size(); ++i) own[i] = entries[i * kPartLanes];
      std::vector<std::uint32_t> scratch(std::size_t{n} * (n + 1));
      for (const Guesses how : {Guesses::kMade, Guesses::kZero, Guesses::kGridSteps, Guesses::kRelative}) {
        const std::vector<double> guesses = Guess(own, 1, n, how);
        CompositionCounts counts;
        double total = 0;
        for (std::uint64_t first = 0; first < PiecesOf(n); first += kLanes) {
          const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kLanes, PiecesOf(n) - first));
          const std::vector<PieceResult> results = ExpandPiecesOfOne(own.data(), n, first, count, &guesses[first]);
          for (std::uint32_t j = 0; j < count; ++j) {
            total = AddPiece(total, results[j], first + j, 0, 1, guesses.data(), own.data(), n, scratch.data(), counts);
          }
        }
        EXPECT_TRUE(Same(total, expected)) << "kind " << k << " n " << n << " guesses " << static_cast<int>(how) << ": "
                                           << total << " against " << expected;
        if (how == Guesses::kMade && static_cast<Kind>(k) == Kind::kDecimals) {
          EXPECT_GT(counts.runs_proved, 0u);
        }
      }
    }
  }
}

// A piece crosses between processes as numbers and comes back whole:
// every lane's runs, each run's segments and ends to the bit, however many
// runs a lane has, after numbers already in the message; its range holds
// the sent one, in the same binade, and comes at most 1/64 nearer each
// edge of it, and a range that is no binade is none.
bool InOneBinade(double a, double b) {
  return BinadeOf(a) == BinadeOf(b) && BinadeOf(a) >= kLowestBinade && std::signbit(a) == std::signbit(b);
}

// A range's distances to its binade's edges by magnitude, below and above.
std::pair<double, double> Gaps(const SegmentRun& run) {
  const double power = std::ldexp(1.0, BinadeOf(run.lowest));
  const double low = std::min(std::abs(run.lowest), std::abs(run.highest));
  const double high = std::max(std::abs(run.lowest), std::abs(run.highest));
  return {low - power, 2 * power - high};
}

TEST(LanePieces, APieceComesBackWholeFromItsNumbers) {
  constexpr std::uint32_t n = 11;
  std::size_t longest = 0, ranges = 0, none = 0, shorter = 0;
  for (const std::uint32_t lanes : {kPartLanes, kLanes}) {
    for (const Kind kind : {Kind::kDecimals, Kind::kSmallIntegers, Kind::kSparse}) {
      std::mt19937_64 random(70 + lanes);
      const std::vector<double> entries = Batch(kind, lanes, n, random);
      if (entries.empty()) continue;
      const std::vector<double> guesses = Guess(entries, lanes, n, Guesses::kRelative);
      for (std::uint64_t piece = 0; piece < PiecesOf(n); ++piece) {
        const PieceResult sent = ExpandPiece(entries.data(), lanes, n, piece, guesses.data() + piece * lanes);
        std::vector<double> numbers{42};
        AppendPieceResult(sent, numbers);
        const PieceResult back = PieceResultFrom(numbers.data() + 1, numbers.size() - 1);
        shorter += numbers.size() < 2 + sent.starts.size() + 3 * sent.runs.size() ? 1 : 0;
        ASSERT_EQ(back.starts, sent.starts);
        ASSERT_EQ(back.runs.size(), sent.runs.size());
        for (std::size_t k = 0; k < sent.runs.size(); ++k) {
          const SegmentRun &a = sent.runs[k], &b = back.runs[k];
          EXPECT_EQ(b.first_segment, a.first_segment) << "run " << k;
          EXPECT_EQ(b.end_segment, a.end_segment) << "run " << k;
          EXPECT_TRUE(Same(b.first_end, a.first_end) && Same(b.second_end, a.second_end)) << "run " << k;
          if (!InOneBinade(a.lowest, a.highest)) {
            EXPECT_FALSE(InOneBinade(b.lowest, b.highest)) << "run " << k;
            ++none;
            continue;
          }
          const auto [below, above] = Gaps(a);
          const auto [below_back, above_back] = Gaps(b);
          EXPECT_TRUE(InOneBinade(b.lowest, b.highest) && InOneBinade(a.lowest, b.lowest) && b.lowest <= a.lowest &&
                      b.highest >= a.highest && below_back >= below - below / 64 && above_back >= above - above / 64)
              << "run " << k << ": " << a.lowest << " to " << a.highest << " back as " << b.lowest << " to "
              << b.highest;
          ++ranges;
        }
        for (std::uint32_t lane = 0; lane < lanes; ++lane) {
          longest = std::max<std::size_t>(longest, sent.starts[lane + 1] - sent.starts[lane]);
        }
      }
    }
  }
  EXPECT_GT(longest, 1u);
  EXPECT_GT(ranges, 0u);
  EXPECT_GT(none, 0u);
  EXPECT_GT(shorter, 0u);
}

// The lanes themselves are the literal algorithm's bits: one lane held to
// it directly, through its piece.
TEST(LanePieces, ALaneIsTheLiteralDeterminant) {
  constexpr std::uint32_t n = 11;
  std::mt19937_64 random(3);
  const std::vector<double> entries = Batch(Kind::kDecimals, kPartLanes, n, random);
  const std::vector<double> guesses = GuessPieceStarts(entries.data(), kPartLanes, n);
  std::vector<PieceResult> pieces;
  for (std::uint64_t piece = 0; piece < PiecesOf(n); ++piece) {
    pieces.push_back(ExpandPiece(entries.data(), kPartLanes, n, piece, guesses.data() + piece * kPartLanes));
  }
  CompositionCounts counts;
  const double composed = Compose(entries, kPartLanes, n, 5, pieces, guesses, counts);
  Rows rows(n, std::vector<double>(n));
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) rows[r][c] = entries[(std::size_t{r} * n + c) * kPartLanes + 5];
  }
  EXPECT_TRUE(SameValue(WideNumber(composed), reference::Determinant(MakeMatrix(rows))));
}

}  // namespace
}  // namespace matrix
