#include "invert/expansion/lane_pieces.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/double_bits.h"
#include "engine/ordered_sum.h"
#include "engine/rough_determinant.h"
#include "invert/expansion/expansion.h"

namespace matrix {

namespace {

constexpr std::uint32_t Arrangements(std::uint32_t n, std::uint32_t rows) {
  return rows == 0 ? 1 : n * Arrangements(n - 1, rows - 1);
}
static_assert(kSegmentsPerPiece == Arrangements(kPieceRows, kPieceRows - kSegmentRows));
static_assert(kPieceTerms == Arrangements(kPieceRows, kPieceRows));

// Where the prefix of index `index` among those of the first `rows` rows
// of an n x n matrix lies: the rank of each row's column among the free
// ones, from the index as a number of mixed radix n, n - 1, ...; its
// columns left over, in increasing order, and its sign.
struct Prefix {
  std::uint32_t columns[kLargestPieceRows];
  std::uint32_t free[kLargestPieceRows];
  bool negative = false;
};

Prefix Locate(std::uint64_t index, std::uint32_t rows, std::uint32_t n) {
  std::uint32_t ranks[kLargestPieceRows];
  for (std::uint32_t r = rows; r-- > 0;) {
    ranks[r] = static_cast<std::uint32_t>(index % (n - r));
    index /= n - r;
  }
  Prefix prefix;
  for (std::uint32_t c = 0; c < n; ++c) prefix.free[c] = c;
  for (std::uint32_t r = 0; r < rows; ++r) {
    prefix.columns[r] = prefix.free[ranks[r]];
    prefix.negative = prefix.negative != (ranks[r] % 2 == 1);
    for (std::uint32_t c = ranks[r]; c + 1 < n - r; ++c) prefix.free[c] = prefix.free[c + 1];
  }
  return prefix;
}

double Entry(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint32_t lane, std::uint32_t r,
             std::uint32_t c) {
  return entries[(std::size_t{r} * n + c) * lanes + lane];
}

// The grid step of x's binade, for a second chain a step away; none where
// x has no grid, and the second chain is the first.
double GridStep(double x) {
  const int binade = BinadeOf(x);
  return binade < kLowestBinade ? 0.0 : PowerOfTwo(binade - kFractionBits);
}

bool SameBinade(double a, double b) {
  return BinadeOf(a) == BinadeOf(b) && BinadeOf(a) >= kLowestBinade && std::signbit(a) == std::signbit(b);
}

// A run of segments, given the first chain's start `first` and the
// second's `second` before it, added to `total` by the proof:
// - Let every total the first chain had along the run lie strictly inside
//   the binade [2^e, 2^(e+1)) of `total`, all of its sign, whose grid step
//   is s, as the run's range says. Then every exact sum x it rounded lies
//   in that binade too: were |x| below 2^e or at least 2^(e+1), it would
//   round to at most 2^e or at least 2^(e+1).
// - The second chain started d = second - first away. Where two exact sums
//   in one binade differ by k grid steps, their roundings differ by k steps
//   if k is even, and by k or k +- 1 if k is odd (ties only): so the chains
//   differ by at most |d| + s all along, and the second's totals lie within
//   w = |d| + s of the first's range.
// - The literal chain starts at total = start + D for the start of either
//   chain. Where D is a multiple of 2s and every total of that chain, widened
//   by s and moved by D, still lies inside the binade, each of its exact
//   sums x and x + D round alike: the binade's grid moved by an even number
//   of steps is itself, ties to even included. So every literal total is
//   the chain's moved by D, the last one too, exactly.
// All values compared are multiples of s below 2^(e+1) in magnitude, exact
// as doubles, or else beyond the bounds in their rounding too.
bool AddProved(double& total, double first, double second, const SegmentRun& run) {
  if (!IsFinite(run.first_end) || !IsFinite(run.second_end)) return false;
  // Started where the literal chain starts, the first chain is it.
  if (std::bit_cast<std::uint64_t>(total) == std::bit_cast<std::uint64_t>(first)) {
    total = run.first_end;
    return true;
  }
  if (!SameBinade(total, first) || !SameBinade(total, second)) return false;
  const int binade = BinadeOf(total);
  const double step = PowerOfTwo(binade - kFractionBits);
  double widen = 0, shift = total - first, end = run.first_end;
  if (std::fmod(shift, 2 * step) != 0) {
    shift = total - second;
    end = run.second_end;
    widen = std::abs(second - first) + step;
    if (std::fmod(shift, 2 * step) != 0) return false;
  }
  // The range by magnitude, of the total's sign.
  if (!SameBinade(run.lowest, run.highest) || std::signbit(run.lowest) != std::signbit(total)) return false;
  const bool negative = std::signbit(total);
  const double lowest = negative ? -run.highest : run.lowest;
  const double highest = negative ? -run.lowest : run.highest;
  const double moved = negative ? -shift : shift;
  const double bottom = PowerOfTwo(binade) + step, top = PowerOfTwo(binade + 1) - step;
  const bool inside = lowest - widen >= bottom && highest + widen <= top && lowest - widen + moved >= bottom &&
                      highest + widen + moved <= top;
  if (!inside) return false;
  total = end + shift;
  return true;
}

// `total` after the segments of the run, from lane `lane`'s own matrix in
// `lane_entries`, term by term in their literal order.
double AddAgain(double total, const double* lane_entries, std::uint32_t n, std::uint64_t piece, const SegmentRun& run,
                std::uint32_t* scratch) {
  Expansion<double> expansion(lane_entries, n, scratch);
  const std::uint32_t row = n - kSegmentRows;
  for (std::uint32_t segment = run.first_segment; segment < run.end_segment; ++segment) {
    const Prefix located = Locate(piece * kSegmentsPerPiece + segment, row, n);
    double product = 1.0;
    for (std::uint32_t r = 0; r < row; ++r) product = product * lane_entries[std::size_t{r} * n + located.columns[r]];
    total = expansion.AddBelow(total, row, located.free, product, located.negative);
  }
  return total;
}

}  // namespace

std::uint64_t PiecesOf(std::uint32_t n) {
  std::uint64_t count = 1;
  for (std::uint32_t k = kPieceRows + 1; k <= n; ++k) count *= k;
  return count;
}

std::vector<double> GuessPieceStarts(const double* entries, std::uint32_t lanes, std::uint32_t n) {
  const std::uint64_t pieces = PiecesOf(n);
  const std::uint32_t lead = n - kPieceRows;
  std::vector<double> guesses(pieces * lanes);
  double reached[kLanes] = {};
  double rows[kPieceRows * kPieceRows];
  for (std::uint64_t piece = 0; piece < pieces; ++piece) {
    const Prefix prefix = Locate(piece, lead, n);
    for (std::uint32_t lane = 0; lane < lanes; ++lane) {
      guesses[piece * lanes + lane] = reached[lane];
      double product = prefix.negative ? -1.0 : 1.0;
      for (std::uint32_t r = 0; r < lead; ++r) product *= Entry(entries, lanes, n, lane, r, prefix.columns[r]);
      for (std::uint32_t r = 0; r < kPieceRows; ++r) {
        for (std::uint32_t c = 0; c < kPieceRows; ++c) {
          rows[r * kPieceRows + c] = Entry(entries, lanes, n, lane, lead + r, prefix.free[c]);
        }
      }
      reached[lane] += product * RoughDeterminant(rows, kPieceRows);
    }
  }
  return guesses;
}

namespace {

// The same from the chains' starts, the first chain's of every lane, then
// the second's.
PieceResult ExpandPieceFrom(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint64_t piece,
                            const double* starts) {
  static const PieceKernel expand = FastestKernel(kPieceKernels);
  std::vector<std::uint32_t> scratch(std::size_t{n} * (n + 1));
  std::vector<double> segments(std::size_t{kSegmentsPerPiece} * kSegmentFields * lanes);
  expand(entries, lanes, n, piece, starts, scratch.data(), segments.data());
  PieceResult result;
  result.starts.push_back(0);
  for (std::uint32_t lane = 0; lane < lanes; ++lane) {
    const auto field = [&](std::uint32_t segment, SegmentField f) {
      return segments[(std::size_t{segment} * kSegmentFields + f) * lanes + lane];
    };
    SegmentRun run;
    for (std::uint32_t segment = 0; segment < kSegmentsPerPiece; ++segment) {
      const double lowest = field(segment, kLowest), highest = field(segment, kHighest);
      const bool joins = segment > 0 && SameBinade(std::min(run.lowest, lowest), std::max(run.highest, highest));
      if (segment > 0 && !joins) {
        result.runs.push_back(run);
        run = SegmentRun{.first_segment = segment, .lowest = lowest, .highest = highest};
      } else if (segment == 0) {
        run.lowest = lowest;
        run.highest = highest;
      } else {
        run.lowest = std::min(run.lowest, lowest);
        run.highest = std::max(run.highest, highest);
      }
      run.end_segment = segment + 1;
      run.first_end = field(segment, kFirstEnd);
      run.second_end = field(segment, kSecondEnd);
    }
    result.runs.push_back(run);
    result.starts.push_back(static_cast<std::uint32_t>(result.runs.size()));
  }
  return result;
}

}  // namespace

PieceResult ExpandPiece(const double* entries, std::uint32_t lanes, std::uint32_t n, std::uint64_t piece,
                        const double* guesses) {
  double starts[2 * kLanes];
  for (std::uint32_t lane = 0; lane < lanes; ++lane) {
    starts[lane] = guesses[lane];
    starts[lanes + lane] = guesses[lane] + GridStep(guesses[lane]);
  }
  return ExpandPieceFrom(entries, lanes, n, piece, starts);
}

// Lane k holds a matrix whose first piece is piece first + k of the
// matrix: the kernel reads row r < n - kPieceRows of piece 0 at column r,
// and the last rows at columns n - kPieceRows and on, so those are the
// entries the piece takes, its prefix's in its rows and its free columns
// in increasing order in the last rows. The kernel multiplies them in the
// same order, and enumerates the same terms with the same relative signs.
// Piece 0's prefix is positive: a piece whose prefix is negative is added
// as its negation, from negated starts, and negated back, exactly, as
// rounding is symmetric; only a zero's sign could differ, so a run that
// ends on a zero is added again.
std::vector<PieceResult> ExpandPiecesOfOne(const double* entries, std::uint32_t n, std::uint64_t first,
                                           std::uint32_t count, const double* guesses) {
  const std::uint32_t lanes = BatchLanes(count), lead = n - kPieceRows;
  std::vector<double> laid(std::size_t{n} * n * lanes);
  double starts[2 * kLanes] = {};
  bool negative[kLanes] = {};
  for (std::uint32_t k = 0; k < count; ++k) {
    const Prefix prefix = Locate(first + k, lead, n);
    negative[k] = prefix.negative;
    for (std::uint32_t r = 0; r < lead; ++r) {
      laid[(std::size_t{r} * n + r) * lanes + k] = entries[std::size_t{r} * n + prefix.columns[r]];
    }
    for (std::uint32_t r = lead; r < n; ++r) {
      for (std::uint32_t c = 0; c < kPieceRows; ++c) {
        laid[(std::size_t{r} * n + lead + c) * lanes + k] = entries[std::size_t{r} * n + prefix.free[c]];
      }
    }
    const double sign = negative[k] ? -1.0 : 1.0;
    starts[k] = sign * guesses[k];
    starts[lanes + k] = sign * (guesses[k] + GridStep(guesses[k]));
  }
  const PieceResult together = ExpandPieceFrom(laid.data(), lanes, n, 0, starts);
  std::vector<PieceResult> results(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    PieceResult& result = results[k];
    result.runs.assign(together.runs.begin() + together.starts[k], together.runs.begin() + together.starts[k + 1]);
    result.starts = {0, static_cast<std::uint32_t>(result.runs.size())};
    if (!negative[k]) continue;
    for (SegmentRun& run : result.runs) {
      run = {run.first_segment, run.end_segment, -run.highest, -run.lowest, -run.first_end, -run.second_end};
      if (run.first_end == 0) run.first_end = std::numeric_limits<double>::quiet_NaN();
      if (run.second_end == 0) run.second_end = std::numeric_limits<double>::quiet_NaN();
    }
  }
  return results;
}

namespace {

// A run's end segment and its first chain's range as one integer below
// 2^52, exact as a double: the range's binade and sign, and by magnitude
// the grid steps between its binade's edges and it, each rounded down to
// seven bits. The proof needs only a range that holds the chain's, and
// one that reaches a little nearer an edge proves a little less, never
// wrongly; a run ends where its chain leaves the binade, so its range
// often comes within a few steps of an edge, and those few are kept
// exactly. A range that is no binade stays none. The last bit says that
// the second chain's end is left out, as it is the first's moved as far
// as the run's start was: so it is nineteen times in twenty.
constexpr int kSegmentBits = 13;
constexpr int kBinadeBits = 11;
constexpr int kGapDigits = 7;
constexpr int kGapBits = 6 + kGapDigits;
static_assert(kSegmentsPerPiece < (1u << kSegmentBits));
static_assert(1023 - kLowestBinade + 1 < (1 << kBinadeBits));
static_assert(kSegmentBits + kBinadeBits + 1 + 2 * kGapBits + 1 <= 52);

// A gap of up to 2^52 steps, rounded down, as a shift and its leading
// digits, and back.
std::uint64_t PackedGap(std::uint64_t gap) {
  const int shift = std::max(0, static_cast<int>(std::bit_width(gap)) - kGapDigits);
  return static_cast<std::uint64_t>(shift) << kGapDigits | gap >> shift;
}
std::uint64_t UnpackedGap(std::uint64_t packed) {
  return (packed & ((1u << kGapDigits) - 1)) << (packed >> kGapDigits);
}

double PackedRun(const SegmentRun& run, bool moved) {
  std::uint64_t range = 0;
  if (SameBinade(run.lowest, run.highest)) {
    const bool negative = std::signbit(run.lowest);
    const double low = std::abs(negative ? run.highest : run.lowest);
    const double high = std::abs(negative ? run.lowest : run.highest);
    const int binade = BinadeOf(low);
    // Differences within the binade, in its steps: exact.
    const double power = PowerOfTwo(binade), per_step = PowerOfTwo(kFractionBits - binade);
    const auto below = static_cast<std::uint64_t>((low - power) * per_step);
    const std::uint64_t above =
        (std::uint64_t{1} << kFractionBits) - static_cast<std::uint64_t>((high - power) * per_step);
    range = ((PackedGap(above) << kGapBits | PackedGap(below)) << 1 | (negative ? 1 : 0)) << kBinadeBits |
            static_cast<std::uint64_t>(binade - kLowestBinade + 1);
  }
  const int bits = kSegmentBits + kBinadeBits + 1 + 2 * kGapBits;
  return static_cast<double>((moved ? std::uint64_t{1} << bits : 0) | range << kSegmentBits | run.end_segment);
}

// The run's end segment and range into `run`; whether its second end is
// left out.
bool UnpackRun(double number, SegmentRun& run) {
  auto packed = static_cast<std::uint64_t>(number);
  run.end_segment = static_cast<std::uint32_t>(packed & ((1u << kSegmentBits) - 1));
  packed >>= kSegmentBits;
  const auto code = static_cast<int>(packed & ((1u << kBinadeBits) - 1));
  packed >>= kBinadeBits;
  const bool negative = (packed & 1) != 0;
  packed >>= 1;
  const std::uint64_t below = UnpackedGap(packed & ((1u << kGapBits) - 1));
  packed >>= kGapBits;
  const std::uint64_t above = UnpackedGap(packed & ((1u << kGapBits) - 1));
  const bool moved = (packed >> kGapBits) != 0;
  if (code == 0) {
    run.lowest = 1;
    run.highest = -1;
    return moved;
  }
  const int binade = code - 1 + kLowestBinade;
  const double power = PowerOfTwo(binade), step = PowerOfTwo(binade - kFractionBits);
  // Each a multiple of the step inside the binade: exact.
  const double lowest = power + static_cast<double>(below) * step;
  const double highest = power + static_cast<double>((std::uint64_t{1} << kFractionBits) - above) * step;
  run.lowest = negative ? -highest : lowest;
  run.highest = negative ? -lowest : highest;
  return moved;
}

// The second end of a run after `before` in its lane, as far from the
// first as the ends before it were; finite, so the same on any machine.
bool Moved(const SegmentRun& before, double first_end, double& second_end) {
  second_end = first_end + (before.second_end - before.first_end);
  return IsFinite(second_end);
}

}  // namespace

// The lanes' count, each lane's end in the runs, then each run's end
// segment and range packed, its first chain's end, and its second's unless
// left out. A run's first segment is where the run before it in its lane
// ended, or 0.
void AppendPieceResult(const PieceResult& result, std::vector<double>& numbers) {
  numbers.push_back(static_cast<double>(result.starts.size()));
  for (const std::uint32_t start : result.starts) numbers.push_back(start);
  for (std::size_t lane = 0; lane + 1 < result.starts.size(); ++lane) {
    for (std::uint32_t k = result.starts[lane]; k < result.starts[lane + 1]; ++k) {
      const SegmentRun& run = result.runs[k];
      double second_end = 0;
      const bool moved = k > result.starts[lane] && Moved(result.runs[k - 1], run.first_end, second_end) &&
                         std::bit_cast<std::uint64_t>(second_end) == std::bit_cast<std::uint64_t>(run.second_end);
      numbers.insert(numbers.end(), {PackedRun(run, moved), run.first_end});
      if (!moved) numbers.push_back(run.second_end);
    }
  }
}

PieceResult PieceResultFrom(const double* numbers, std::size_t count) {
  PieceResult result;
  const auto starts = static_cast<std::size_t>(numbers[0]);
  for (std::size_t k = 0; k < starts; ++k) result.starts.push_back(static_cast<std::uint32_t>(numbers[1 + k]));
  std::size_t at = 1 + starts;
  for (std::size_t lane = 0; lane + 1 < starts; ++lane) {
    for (std::uint32_t k = result.starts[lane]; k < result.starts[lane + 1] && at + 2 <= count; ++k) {
      SegmentRun run{.first_segment = k == result.starts[lane] ? 0 : result.runs.back().end_segment};
      const bool moved = UnpackRun(numbers[at], run);
      run.first_end = numbers[at + 1];
      at += 2;
      if (!moved) {
        run.second_end = numbers[at++];
      } else {
        Moved(result.runs.back(), run.first_end, run.second_end);
      }
      result.runs.push_back(run);
    }
  }
  return result;
}

double AddPiece(double total, const PieceResult& result, std::uint64_t piece, std::uint32_t lane, std::uint32_t lanes,
                const double* guesses, const double* lane_entries, std::uint32_t n, std::uint32_t* scratch,
                CompositionCounts& counts) {
  double first = guesses[piece * lanes + lane];
  double second = first + GridStep(first);
  for (std::uint32_t k = result.starts[lane]; k < result.starts[lane + 1]; ++k) {
    const SegmentRun& run = result.runs[k];
    if (AddProved(total, first, second, run)) {
      ++counts.runs_proved;
    } else {
      total = AddAgain(total, lane_entries, n, piece, run, scratch);
      ++counts.runs_added_again;
      counts.segments_added_again += run.end_segment - run.first_segment;
    }
    first = run.first_end;
    second = run.second_end;
  }
  return total;
}

}  // namespace matrix
