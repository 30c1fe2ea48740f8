#include "engine/ordered_sum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace matrix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Literal(double total, const std::vector<double>& terms) {
  for (const double x : terms) total = total + x;
  return total;
}

// The same bits, a not-a-number matching any other.
::testing::AssertionResult SameBits(double expected, double actual) {
  if (std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual) ||
      (std::isnan(expected) && std::isnan(actual))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hexfloat << expected << " expected, " << actual << " computed";
}

// A run's worth of `x` and more, so the sequence spans whole runs and a
// part of one.
std::vector<double> Repeated(double x, std::size_t count = kOrderedSumRun + 7) { return std::vector<double>(count, x); }

std::vector<double> Join(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(AddInOrder, BuiltToBreakIt) {
  const double grid_one = 0x1p52 + 1;  // a total whose grid has spacing 1
  const struct {
    const char* name;
    double total;
    std::vector<double> terms;
  } cases[] = {
      {"ties to even upward and downward", grid_one, Repeated(0.5)},
      {"ties from an even total", grid_one + 1, Repeated(0.5)},
      {"ties mixed with whole spacings", grid_one, Join(Repeated(1.5), Repeated(-2.5))},
      {"just off a tie", grid_one, Join(Repeated(std::nextafter(0.5, 1.0)), Repeated(std::nextafter(0.5, 0.0)))},
      {"crossing binades upward", 1.9, Repeated(0.013, 300)},
      {"crossing binades downward through zero", 1.0, Repeated(-0.0123, 300)},
      {"to exactly zero and on", 3.0, Join(Repeated(-1.5, 2), Repeated(0.25, 100))},
      {"cancelling to zero inside a run", 1e10, Join(Join(Repeated(1.0, 10), {-1e10 - 10}), Repeated(-0.0, 80))},
      {"from zero", 0.0, Repeated(0.1, 200)},
      {"from negative zero, negative zeros", -0.0, Repeated(-0.0)},
      {"from negative zero, then a value", -0.0, Join(Repeated(-0.0, 3), Repeated(1e-3))},
      {"denormal total and terms", 1e-310, Repeated(3e-320, 300)},
      {"the smallest denormals", 0.0, Repeated(std::numeric_limits<double>::denorm_min(), 200)},
      {"totals near the bottom of the grid's range", 0x1p-968, Repeated(0x1p-1000, 200)},
      {"terms far larger than the total", 1.0, Join(Repeated(1.0, 30), Join({1e300}, Repeated(1.0, 70)))},
      {"terms far smaller than the total", 1e20, Repeated(1e-20)},
      {"one huge term among small ones", 1e5, Join(Repeated(1e-3, 20), Join({1e25, -1e25}, Repeated(1e-3, 60)))},
      {"overflow to infinity", 1e308, Repeated(1e307)},
      {"infinity then its negative", 1.0, Join(Join(Repeated(1.0, 10), {kInf}), Join(Repeated(2.0, 10), {-kInf}))},
      {"a not-a-number", 1.0, Join(Repeated(0.5, 33), Join({kNaN}, Repeated(0.5, 40)))},
      {"negative totals", -0x1p52 - 3, Join(Repeated(-0.5), Repeated(0.5))},
      {"a total at a binade's bottom", 0x1p60, Join(Repeated(-1.0), Repeated(1.0))},
      {"a partial total just below a binade's bottom", grid_one, Join({-1.4}, Repeated(0.0))},
      {"a total at a binade's top", std::nextafter(0x1p60, 0.0), Join(Repeated(128.0), Repeated(-64.0))},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SameBits(Literal(c.total, c.terms), AddInOrder(c.total, c.terms.data(), c.terms.size()))) << c.name;
  }
}

// Long sequences of the kinds a determinant sums, and of kinds no
// determinant does, with every length of a last run.
TEST(AddInOrder, MatchesThePlainLoop) {
  std::mt19937_64 random(31);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, 40);
  std::uniform_int_distribution<int> halves(-64, 64);
  for (int round = 0; round < 60; ++round) {
    std::vector<double> terms(20000 + static_cast<std::size_t>(round));
    for (double& x : terms) {
      switch (round % 4) {
        case 0:  // products of decimals: a random walk of similar sizes
          x = std::round(normal(random) * 1e6) / 100;
          break;
        case 1:  // sizes across many binades
          x = std::ldexp(normal(random), exponent(random));
          break;
        case 2:  // half spacings of a total near 2^53: ties everywhere
          x = halves(random) * 0.5;
          break;
        default:  // a total that drifts across binades and through zero
          x = normal(random) + (round % 8 == 3 ? 0.3 : -0.3);
          break;
      }
    }
    const double start = round % 4 == 2 ? 0x1.8p52 : (round % 3 == 0 ? 0.0 : normal(random) * 1e4);
    const std::size_t count = terms.size() - static_cast<std::size_t>(round) * 7 % kOrderedSumRun;
    terms.resize(count);
    EXPECT_TRUE(SameBits(Literal(start, terms), AddInOrder(start, terms.data(), terms.size()))) << "round " << round;
  }
  // Every length up to a few runs.
  std::vector<double> terms(4 * kOrderedSumRun);
  for (double& x : terms) x = std::round(normal(random) * 1e4) / 8;
  for (std::size_t count = 0; count <= terms.size(); ++count) {
    const std::vector<double> part(terms.begin(), terms.begin() + static_cast<std::ptrdiff_t>(count));
    EXPECT_TRUE(SameBits(Literal(1e7, part), AddInOrder(1e7, part.data(), count))) << count << " terms";
  }
}

// A run summarized for a binade guessed elsewhere: right, one off either
// way, far off, or none at all, it adds to the same bits.
TEST(AddRun, AnyGuessGivesTheLiteralSum) {
  std::mt19937_64 random(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_int_distribution<std::size_t> length(0, kOrderedSumRun);
  for (int round = 0; round < 4000; ++round) {
    const double total = std::ldexp(normal(random), round % 7 == 0 ? 0 : 30);
    std::vector<double> terms(length(random));
    for (double& x : terms) x = round % 5 == 0 ? std::round(normal(random) * 64) / 2 : normal(random) * 1e3;
    for (const double guess : {total, total * 2, total / 2, total * 0x1p40, 0.0, kInf, -total}) {
      const RunSummary summary = SummarizeRun(terms.data(), terms.size(), guess);
      EXPECT_TRUE(SameBits(Literal(total, terms), AddRun(total, summary, terms.data(), terms.size())))
          << "round " << round << ", guess " << guess;
    }
  }
}

// Runs composed into one summary: where it says it applies, it gives the
// literal sum of the whole sequence in one step; sequences that cross a
// binade, meet a tie or start elsewhere are refused, never misadded.
TEST(Compose, ASequenceOfRunsAddsAtOnce) {
  std::mt19937_64 random(8);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_int_distribution<std::size_t> length(1, kOrderedSumRun);
  int added_at_once = 0;
  for (int round = 0; round < 3000; ++round) {
    // A total near a binade's edge half the time, so that crossings are
    // common; terms as a determinant's, or half spacings.
    const double total =
        std::ldexp(round % 2 == 0 ? 1.0 + std::fabs(normal(random)) * 1e-9 : 1.5, 40) * (round % 3 == 0 ? -1 : 1);
    const double scale = round % 5 == 0 ? 1.0 : 1e3;
    std::vector<double> terms;
    RunSummary whole;
    for (int run = 0; run < 1 + round % 9; ++run) {
      std::vector<double> part(length(random));
      for (double& x : part) x = round % 7 == 0 ? std::round(normal(random) * 8) / 8192 : normal(random) * scale;
      const RunSummary summary = SummarizeRun(part.data(), part.size(), total);
      whole = run == 0 ? summary : Compose(whole, summary);
      terms.insert(terms.end(), part.begin(), part.end());
    }
    double sum = total;
    if (AddSummarized(sum, whole)) {
      ++added_at_once;
      EXPECT_TRUE(SameBits(Literal(total, terms), sum)) << "round " << round;
    } else {
      EXPECT_TRUE(SameBits(total, sum)) << "round " << round;
    }
    // A summary made for another binade never applies.
    double other = total * 4;
    EXPECT_FALSE(AddSummarized(other, whole)) << "round " << round;
  }
  // Most sequences away from the edge do add at once.
  EXPECT_GT(added_at_once, 1000);
}

// The second run leaves the binade only from where the first one ended:
// each run alone stays inside, so only bounds shifted by the first run's
// sum see it. The grid's spacing is 1 at 2^52 and 2 from 2^53.
TEST(Compose, SeesASecondRunLeaveFromWhereTheFirstEnded) {
  const struct {
    const char* name;
    double total;
    std::vector<double> first, second;
  } cases[] = {
      {"a dip below the binade's bottom", 0x1p52 + 8, {-3.3, -3.3}, {-1.3, -1.3, 5.6}},
      {"a rise above the binade's top", 0x1p53 - 9, {3.3, 3.3}, {1.6, 1.6, -5.6}},
  };
  for (const auto& c : cases) {
    const RunSummary whole = Compose(SummarizeRun(c.first.data(), c.first.size(), c.total),
                                     SummarizeRun(c.second.data(), c.second.size(), c.total));
    double sum = c.total;
    if (AddSummarized(sum, whole)) {
      EXPECT_TRUE(SameBits(Literal(Literal(c.total, c.first), c.second), sum)) << c.name;
    }
  }
}

// Many runs summarized at once, and composed at once, give what each run
// summarized alone and composed one by one gives.
TEST(RunSummaries, ManyAtOnceAreEachAlone) {
  std::mt19937_64 random(13);
  std::normal_distribution<double> normal(0.0, 1.0);
  constexpr std::size_t kCount = 56;
  for (const std::size_t runs : {1, 15, 16, 17, 40}) {
    std::vector<double> terms(kCount * runs);
    for (double& x : terms) x = std::round(normal(random) * 64) / 4;
    for (const double guess : {1e6, -3e9, 0.0, 1e300}) {
      std::vector<RunSummary> many(runs);
      SummarizeRuns(terms.data(), runs, kCount, guess, many.data());
      RunSummary composed;
      for (std::size_t run = 0; run < runs; ++run) {
        const RunSummary alone = SummarizeRun(terms.data() + run * kCount, kCount, guess);
        EXPECT_EQ(alone.binade, many[run].binade);
        EXPECT_EQ(alone.usable, many[run].usable);
        EXPECT_TRUE(SameBits(alone.sum, many[run].sum) && SameBits(alone.low, many[run].low) &&
                    SameBits(alone.high, many[run].high))
            << runs << " runs, guess " << guess << ", run " << run;
        composed = run == 0 ? alone : Compose(composed, alone);
      }
      const RunSummary all = Compose(many.data(), runs);
      EXPECT_EQ(composed.usable, all.usable);
      EXPECT_TRUE(SameBits(composed.sum, all.sum) && SameBits(composed.low, all.low) &&
                  SameBits(composed.high, all.high));
    }
  }
}

}  // namespace
}  // namespace matrix
