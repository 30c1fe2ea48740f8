// The enumeration at the heart of the permutation expansion, as a template
// over the number type: the wide type, plain doubles, or a vector of lanes.
// On doubles and lanes it calls nothing outside itself, so a file may
// compile it for another instruction set without sharing any code with the
// rest of the program; every file that includes it gets its own copy.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/work_progress.h"
#include "invert/expansion/lane_vectors.h"

namespace matrix {
namespace {  // NOLINT(google-build-namespaces): one copy per instruction set

// Whether a Number is a vector of lanes, how many doubles one entry of it
// spans, and how it is read. Lanes are read without assuming any
// alignment: files built for different instruction sets would not agree on
// one.
template <typename Number>
constexpr bool kIsLanes = std::is_same_v<Number, LaneVector> || std::is_same_v<Number, PartVector>;

template <typename Number>
constexpr std::uint32_t Width() {
  if constexpr (std::is_same_v<Number, LaneVector>) {
    return kLanes;
  } else if constexpr (std::is_same_v<Number, PartVector>) {
    return kPartLanes;
  } else {
    return 1;
  }
}

// The terms of the last four rows below one prefix.
inline constexpr std::uint32_t kLastFourTerms = 24;

// Whether a total keeps terms rather than adding them, and takes the 24 of
// the last four rows at once: Put(terms) keeps terms[0], ..., terms[23], in
// their order and each with its sign, and returns the total after them.
template <typename Total, typename Number>
concept KeepsLastFour = requires(const Total total, const Number* terms) {
  { total.Put(terms) } -> std::same_as<Total>;
};

// A vector register of kDoubles doubles. Each width is its own
// specialization: a vector typedef that depends on a template parameter
// loses its vector type where it is passed on as a template argument.
template <std::uint32_t kDoubles>
struct Register;
template <>
struct Register<1> {
  typedef double Type __attribute__((vector_size(sizeof(double))));
};
template <>
struct Register<2> {
  typedef double Type __attribute__((vector_size(2 * sizeof(double))));
};
template <>
struct Register<4> {
  typedef double Type __attribute__((vector_size(4 * sizeof(double))));
};
template <>
struct Register<8> {
  typedef double Type __attribute__((vector_size(8 * sizeof(double))));
};

// Two chains of additions of the same terms side by side, from different
// starts, and the least and the greatest total the first goes through: each
// addition rounded as the literal chain's, a subtraction as the addition of
// the negated term.
template <typename Value>
struct ChainPair {
  Value first, second, lowest, highest;

  ChainPair operator+(Value term) const { return Through(first + term, second + term); }
  ChainPair operator-(Value term) const { return Through(first - term, second - term); }
  ChainPair Through(Value next, Value other) const {
    return {next, other, next < lowest ? next : lowest, next > highest ? next : highest};
  }
};

template <typename Total>
constexpr bool kIsChainPair = false;
template <typename Value>
constexpr bool kIsChainPair<ChainPair<Value>> = true;

// The rows below each segment of a pair of chains: each segment of their
// terms leaves what they reached, for the pieces of lane_pieces.h.
inline constexpr std::uint32_t kSegmentRows = 6;

template <typename Number>
Number Load(const double* entry) {
  if constexpr (kIsLanes<Number>) {
    Number lanes;
    __builtin_memcpy(&lanes, entry, sizeof lanes);
    return lanes;
  } else {
    return Number(*entry);
  }
}

// The permutations are enumerated depth first, each position taking the
// columns still free in increasing order: that is lexicographic order. A
// term's product is built left to right, so every prefix product is shared
// by all the terms that begin with it. Choosing the column of rank i among
// the free ones adds i inversions, so the parity travels down the recursion;
// a term's sign negates its product or turns its addition into a
// subtraction, both exact because rounding is symmetric. The total is of
// its own type, so that it may also keep the terms rather than add them.
// Lanes are computed kRegisterLanes at a time: as many doubles as one
// vector register of the instruction set the file is built for holds.
template <typename Number, typename Total = Number, std::uint32_t kRegisterLanes = 1>
class Expansion {
 public:
  // Entry (r, c) starts at entries[(r * n + c) * Width<Number>()]; `scratch`
  // holds n * (n + 1) numbers: the free columns of every row.
  Expansion(const double* entries, std::uint32_t n, std::uint32_t* scratch)
      : entries_(entries), n_(n), free_(scratch) {}

  // From now on each subtree below the second row, (n - 2)! terms, or
  // below the twelfth row from the end where that is lower, 12! terms,
  // adds their cost at `cost_per_term` to `progress` as the additions pass
  // it: to its chain for a single determinant, to the shared work for
  // lanes. A large matrix so tells its progress a fraction of a second at
  // a time. Its accounting is inline atomic operations, so a kernel built
  // for another instruction set still shares no code with the rest.
  void ReportTo(WorkProgress* progress, double cost_per_term) {
    progress_ = progress;
    reported_row_ = n_ > kLargestReported + 2 ? n_ - kLargestReported : 2;
    subtree_cost_ = cost_per_term;
    for (std::uint32_t k = 2; k + reported_row_ <= n_; ++k) subtree_cost_ *= k;
  }

  // The determinant in every lane; `zero` and `one` are 0.0 and 1.0 in
  // every lane.
  Number Determinant(Number zero, Number one) { return AddTerms(zero, one, false); }

  // The terms of the whole matrix, each begun with `prefix` and negated if
  // `negative`, added to `total` in their order.
  Total AddTerms(Total total, Number prefix, bool negative) {
    for (std::uint32_t c = 0; c < n_; ++c) free_[c] = c;
    total = Descend(0, n_, prefix, negative, total);
    // A matrix too small to recurse below the reported row reports all of
    // its n (n - 1) subtrees there at the end.
    if (n_ >= 2 && n_ < reported_row_ + 5) Report(subtree_cost_ * n_ * (n_ - 1));
    return total;
  }

  // The terms below a prefix of the first `row` rows, row >= 1: `prefix`
  // their product, built left to right, `negative` their sign, and `free`
  // the n - row columns they leave, in increasing order; added to `total`
  // in their order, the same operations as AddTerms makes on them.
  Total AddBelow(Total total, std::uint32_t row, const std::uint32_t* free, Number prefix, bool negative) {
    std::uint32_t* own = FreeColumns(row);
    for (std::uint32_t c = 0; c < n_ - row; ++c) own[c] = free[c];
    return Descend(row, n_ - row, prefix, negative, total);
  }

  // For a pair of chains: from now on each segment, the terms below a
  // prefix of all but the last kSegmentRows rows, starts the range anew at
  // the first chain's total, and once added leaves each of the chains'
  // four values, one number a lane, at `segments` and on.
  void RecordSegmentsTo(double* segments) { segments_ = segments; }

 private:
  // Lanes a register's width at a time: kParts chunks of kRegisterLanes.
  static constexpr bool kPairedLanes = kIsLanes<Number> && std::is_same_v<Total, ChainPair<Number>>;
  static constexpr bool kLanesInRegisters =
      kIsLanes<Number> && (std::is_same_v<Total, Number> || kPairedLanes) && kRegisterLanes > 1;
  static constexpr std::uint32_t kParts = kLanesInRegisters ? Width<Number>() / kRegisterLanes : 1;
  using Chunk = typename Register<kRegisterLanes>::Type;
  static_assert(!kLanesInRegisters || Width<Number>() % kRegisterLanes == 0);
  // What a part adds up in registers: its totals, or both chains and the
  // range.
  using Sum = std::conditional_t<kPairedLanes, ChainPair<Chunk>, Chunk>;
  static constexpr std::uint32_t kSumChunks = kPairedLanes ? 4 : 1;

  Number At(std::uint32_t row, std::uint32_t column) const {
    return Load<Number>(entries_ + (std::size_t{row} * n_ + column) * Width<Number>());
  }

  // Adds the terms that begin with `prefix`, the product of the factors of
  // the rows before `row`, to `total` and returns it; the `count` columns
  // not yet taken are the row's free list, in increasing order. The total
  // travels by value so that a single chain of additions stays in registers.
  Total Descend(std::uint32_t row, std::uint32_t count, Number prefix, bool negative, Total total) {
    if constexpr (kIsChainPair<Total>) {
      // A segment, below which no other begins: the range starts anew at
      // its first total, and its four values follow the segments before.
      if (count == kSegmentRows && segments_ != nullptr) {
        double* out = segments_;
        segments_ = nullptr;
        total.lowest = total.first;
        total.highest = total.first;
        total = Descend(row, count, prefix, negative, total);
        for (const Number* value : {&total.first, &total.second, &total.lowest, &total.highest}) {
          __builtin_memcpy(out, value, sizeof(Number));
          out += Width<Number>();
        }
        segments_ = out;
        return total;
      }
    }
    const std::uint32_t* free = FreeColumns(row);
    // The last four rows are written out rather than recursed into. A total
    // that keeps the last four rows' terms at once takes matrices of four
    // rows or more, which never come down to fewer.
    if constexpr (KeepsLastFour<Total, Number>) {
      if (count == 6) return KeepLast<6>(row, free, prefix, negative, total);
      if (count == 5) return KeepLast<5>(row, free, prefix, negative, total);
      if (count == 4) return LastFour(row, free, prefix, negative, total);
    } else {
      if (count == 0) return negative ? total - prefix : total + prefix;
      // Eight parts' totals and prefixes alone would fill the sixteen
      // registers of the narrowest sets, so those keep the vector whole;
      // so do pairs of chains, four numbers a part, but in two parts.
      if constexpr (kLanesInRegisters && kParts <= 4 && kParts * kSumChunks <= 8) {
        if (count == 6 || count == 5) {
          total = count == 6 ? LanesLastSix(row, free, prefix, negative, total)
                             : LanesLastFive(row, free, prefix, negative, total);
          if (row == reported_row_) Report(subtree_cost_);
          return total;
        }
      }
      if (count == 4) return LastFour(row, free, prefix, negative, total);
      if (count == 3) {
        return LastRows<3>(row, free, [&](const auto& at) { return LastThree(at, prefix, negative, total); });
      }
    }
    std::uint32_t* rest = FreeColumns(row + 1);
    for (std::uint32_t i = 1; i < count; ++i) rest[i - 1] = free[i];
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i > 0) rest[i - 1] = free[i - 1];  // rest is now free without free[i]
      total = Descend(row + 1, count - 1, prefix * At(row, free[i]), negative != (i % 2 == 1), total);
      // A total that is not a number stays so whatever follows.
      if constexpr (requires { total.IsNaN(); }) {
        if (total.IsNaN()) return total;
      }
    }
    if (row == reported_row_) Report(subtree_cost_);
    return total;
  }

  // The terms of the last kCount rows, kept rather than added, handed
  // down through free lists of their own on the stack: through the
  // scratch lists, each list's narrow writes and wide reads made every
  // subtree wait.
  template <std::uint32_t kCount>
  Total KeepLast(std::uint32_t row, const std::uint32_t* free, Number prefix, bool negative, Total total) {
    if constexpr (kCount == 4) {
      return LastFour(row, free, prefix, negative, total);
    } else {
      for (std::uint32_t i = 0; i < kCount; ++i) {
        std::uint32_t rest[kCount - 1];
        Others(free, i, rest);
        total = KeepLast<kCount - 1>(row + 1, rest, prefix * At(row, free[i]), negative != (i % 2 == 1), total);
      }
      if (row == reported_row_) Report(subtree_cost_);
      return total;
    }
  }

  void Report(double cost) const {
    if (progress_ == nullptr) return;
    if constexpr (kIsLanes<Number>) {
      progress_->Add(cost);
    } else {
      progress_->AddToChain(cost);
    }
  }

  std::uint32_t* FreeColumns(std::uint32_t row) { return free_ + std::size_t{row} * n_; }

  // The kRest + 1 free columns but free[i], in order, as a list of their
  // own on the stack.
  template <std::size_t kRest>
  [[gnu::always_inline]] static void Others(const std::uint32_t* free, std::uint32_t i, std::uint32_t (&rest)[kRest]) {
    for (std::uint32_t c = 0; c < kRest; ++c) rest[c] = free[c < i ? c : c + 1];
  }

  // Calls `body` with a reader of the entries of the `kRows` rows from
  // `row` in their free columns: at(r, c) for row + r and free[c]. Doubles
  // and lanes are read where they lie, as often as used, which costs no
  // more than a copy; other types are converted once, into a block.
  template <std::uint32_t kRows, typename Body>
  Total LastRows(std::uint32_t row, const std::uint32_t* free, const Body& body) const {
    if constexpr (std::is_same_v<Number, double> || kIsLanes<Number>) {
      return body([this, row, free](std::uint32_t r, std::uint32_t c) { return At(row + r, free[c]); });
    } else {
      Number block[kRows][kRows];
      for (std::uint32_t r = 0; r < kRows; ++r) {
        for (std::uint32_t c = 0; c < kRows; ++c) block[r][c] = At(row + r, free[c]);
      }
      return body([&block](std::uint32_t r, std::uint32_t c) { return block[r][c]; });
    }
  }

  // The 24 terms of the last four rows: the first of them takes each free
  // column i in turn, its rank flipping the sign, the other three the rest,
  // `step(i, rest, product, flip)` adding the six terms of the three with
  // `product` the prefix times the first row's entry and `flip` whether
  // their signs flip.
  template <typename Entry, typename Value, typename Step>
  static void ForEachFirstColumn(const Entry& at, Value prefix, bool negative, const Step& step) {
#pragma GCC unroll 4
    for (std::uint32_t i = 0; i < 4; ++i) {
      const auto rest = [&at, i](std::uint32_t r, std::uint32_t c) { return at(r + 1, kOthers[i][c]); };
      step(rest, prefix * at(0, i), negative != (i % 2 == 1));
    }
  }

  // A total that keeps the terms rather than adding them takes all 24 at
  // once. Lanes take the sign into the product of the first of the four
  // rows: negating a factor negates the product exactly, rounding being
  // symmetric, and adding a negated term is subtracting it, so each term
  // and total keeps its bits, and the kernel needs no copy of the last
  // rows for each sign.
  Total LastFour(std::uint32_t row, const std::uint32_t* free, Number prefix, bool negative, Total total) const {
    if constexpr (kLanesInRegisters) {
      return LanesLastFour(row, free, prefix, negative, total);
    } else {
      return LastRows<4>(row, free, [&](const auto& at) {
        if constexpr (KeepsLastFour<Total, Number>) {
          Number terms[kLastFourTerms];
          Kept kept{terms};
          ForEachFirstColumn(at, prefix, negative, [&kept](const auto& rest, Number product, bool flip) {
            kept = LastThree<false>(rest, flip ? -product : product, kept);
          });
          return total.Put(terms);
        } else {
          ForEachFirstColumn(at, prefix, negative, [&total](const auto& rest, Number product, bool flip) {
            if constexpr (kIsLanes<Number>) {
              total = LastThree<false>(rest, flip ? -product : product, total);
            } else {
              total = LastThree(rest, product, flip, total);
            }
          });
          return total;
        }
      });
    }
  }

  // The last six rows of the lanes, and the last five: the first of them
  // takes each free column in turn, the others the rest. The totals stay
  // in registers across all the subtrees; handed from one subtree to the
  // next as a whole vector, they went through the stack, and every store
  // and reload lengthened the chains of additions. Reaching each subtree of
  // five rows by a call of the recursion cost a tenth of its own time.
  // Six is kept rolled and reports each subtree, five is unrolled whole so
  // its totals never leave their registers.
  [[gnu::flatten]] Total LanesLastSix(std::uint32_t row, const std::uint32_t* free, Number prefix, bool negative,
                                      Total total) const {
    return InChunks(
        prefix, total, [&](const Chunk(&prefixes)[kParts], Sum(&totals)[kParts]) __attribute__((always_inline)) {
          EachColumn<6, false>(
              row, free, prefixes,
              negative, [&](const auto& rest, const auto& products, bool odd) __attribute__((always_inline)) {
                LanesLastFive(row + 1, rest, products, odd, totals);
                if (row + 1 == reported_row_) Report(subtree_cost_);
              });
        });
  }

  [[gnu::flatten]] Total LanesLastFive(std::uint32_t row, const std::uint32_t* free, Number prefix, bool negative,
                                       Total total) const {
    return InChunks(prefix, total, [&](const Chunk(&prefixes)[kParts], Sum(&totals)[kParts]) {
      LanesLastFive(row, free, prefixes, negative, totals);
    });
  }

  [[gnu::always_inline]] void LanesLastFive(std::uint32_t row, const std::uint32_t* free,
                                            const Chunk (&prefixes)[kParts], bool negative,
                                            Sum (&totals)[kParts]) const {
    EachColumn<5, true>(
        row, free, prefixes,
        negative, [&](const auto& rest, const auto& products, bool odd) __attribute__((always_inline)) {
          LanesLastFour(row + 1, rest, products, odd, totals);
        });
  }

  // Row `row` of kCount free columns taking each in turn, unrolled or not,
  // and `below(rest, products, negative)` for the rows under it.
  template <std::uint32_t kCount, bool kUnrolled, typename Below>
  [[gnu::always_inline]] void EachColumn(std::uint32_t row, const std::uint32_t* free, const Chunk (&prefixes)[kParts],
                                         bool negative, const Below& below) const {
    const auto take = [&](std::uint32_t i) __attribute__((always_inline)) {
      std::uint32_t rest[kCount - 1];
      Chunk products[kParts];
      TakeColumn(row, free, i, prefixes, rest, products);
      below(rest, products, negative != (i % 2 == 1));
    };
    if constexpr (kUnrolled) {
#pragma GCC unroll 8
      for (std::uint32_t i = 0; i < kCount; ++i) take(i);
    } else {
#pragma GCC unroll 1
      for (std::uint32_t i = 0; i < kCount; ++i) take(i);
    }
  }

  // Row `row` taking free[i] of its kRest + 1 free columns: `rest` the
  // others, and `products` each part's prefix times the entry there.
  template <std::size_t kRest>
  [[gnu::always_inline]] void TakeColumn(std::uint32_t row, const std::uint32_t* free, std::uint32_t i,
                                         const Chunk (&prefixes)[kParts], std::uint32_t (&rest)[kRest],
                                         Chunk (&products)[kParts]) const {
    Others(free, i, rest);
    const double* cell = entries_ + (std::size_t{row} * n_ + free[i]) * Width<Number>();
#pragma GCC unroll 16
    for (std::uint32_t q = 0; q < kParts; ++q) products[q] = prefixes[q] * ChunkAt(cell, q);
  }

  // The same for lanes handed whole: a matrix of four rows, or the sets
  // too narrow for the level of five.
  Total LanesLastFour(std::uint32_t row, const std::uint32_t* free, Number prefix, bool negative, Total total) const {
    return InChunks(prefix, total, [&](const Chunk(&prefixes)[kParts], Sum(&totals)[kParts]) {
      LanesLastFour(row, free, prefixes, negative, totals);
    });
  }

  // `level(prefixes, totals)` on the prefix and the total a register's
  // width at a time, and the total it leaves.
  template <typename Level>
  [[gnu::always_inline]] static Total InChunks(Number prefix, Total total, const Level& level) {
    Chunk prefixes[kParts];
    Sum totals[kParts];
    __builtin_memcpy(prefixes, &prefix, sizeof prefixes);
    if constexpr (kPairedLanes) {
      for (std::uint32_t q = 0; q < kParts; ++q) {
        totals[q] = {ChunkOf(total.first, q), ChunkOf(total.second, q), ChunkOf(total.lowest, q),
                     ChunkOf(total.highest, q)};
      }
      level(prefixes, totals);
      for (std::uint32_t q = 0; q < kParts; ++q) {
        IntoChunk(total.first, q, totals[q].first);
        IntoChunk(total.second, q, totals[q].second);
        IntoChunk(total.lowest, q, totals[q].lowest);
        IntoChunk(total.highest, q, totals[q].highest);
      }
    } else {
      __builtin_memcpy(totals, &total, sizeof totals);
      level(prefixes, totals);
      __builtin_memcpy(&total, totals, sizeof totals);
    }
    return total;
  }

  // Part q of the lanes of `lanes`, and that part written.
  [[gnu::always_inline]] static Chunk ChunkOf(const Number& lanes, std::uint32_t q) {
    return ChunkAt(reinterpret_cast<const double*>(&lanes), q);
  }
  [[gnu::always_inline]] static void IntoChunk(Number& lanes, std::uint32_t q, Chunk chunk) {
    __builtin_memcpy(reinterpret_cast<double*>(&lanes) + std::size_t{q} * kRegisterLanes, &chunk, sizeof chunk);
  }

  // The last four rows of the lanes, a register's width at a time, every
  // part's six terms of a column beside the other parts', so that several
  // chains of additions are under way at once and every value stays in
  // registers.
  [[gnu::always_inline]] void LanesLastFour(std::uint32_t row, const std::uint32_t* free,
                                            const Chunk (&prefixes)[kParts], bool negative,
                                            Sum (&totals)[kParts]) const {
    // A row's start and a column's offset apiece, added where read: a
    // table of all sixteen cells would be built in vector registers, whose
    // narrow stores and wide loads through the stack make every read wait.
    const double* rows[4];
    std::size_t columns[4];
    for (std::uint32_t r = 0; r < 4; ++r) rows[r] = entries_ + std::size_t{row + r} * n_ * Width<Number>();
    for (std::uint32_t c = 0; c < 4; ++c) columns[c] = std::size_t{free[c]} * Width<Number>();
#pragma GCC unroll 4
    for (std::uint32_t i = 0; i < 4; ++i) {
#pragma GCC unroll 16
      for (std::uint32_t q = 0; q < kParts; ++q) {
        const auto at = [&rows, &columns, q](std::uint32_t r, std::uint32_t c) {
          return ChunkAt(rows[r] + columns[c], q);
        };
        const auto rest = [&at, i](std::uint32_t r, std::uint32_t c) { return at(r + 1, kOthers[i][c]); };
        const Chunk product = prefixes[q] * at(0, i);
        totals[q] = LastThree<false>(rest, (negative != (i % 2 == 1)) ? -product : product, totals[q]);
      }
    }
  }

  // Part q of the lanes of the cell at `cell`.
  static Chunk ChunkAt(const double* cell, std::uint32_t q) {
    Chunk chunk;
    __builtin_memcpy(&chunk, cell + std::size_t{q} * kRegisterLanes, sizeof chunk);
    return chunk;
  }

  template <typename Entry, typename Value, typename Sum>
  static Sum LastThree(const Entry& at, Value prefix, bool negative, Sum total) {
    return negative ? LastThree<true>(at, prefix, total) : LastThree<false>(at, prefix, total);
  }

  // The six terms of the last three rows, whose entries in the three free
  // columns are at(r, c), in their order and with their signs relative to
  // the prefix: + - - + + -.
  template <bool kNegative, typename Entry, typename Value, typename Sum>
  static Sum LastThree(const Entry& at, Value prefix, Sum total) {
    const auto add = [&total](Value term, bool negative) {
      total = negative != kNegative ? total - term : total + term;
    };
    const Value px = prefix * at(0, 0);
    const Value py = prefix * at(0, 1);
    const Value pz = prefix * at(0, 2);
    const Value t0 = px * at(1, 1) * at(2, 2), t1 = px * at(1, 2) * at(2, 1);
    const Value t2 = py * at(1, 0) * at(2, 2), t3 = py * at(1, 2) * at(2, 0);
    const Value t4 = pz * at(1, 0) * at(2, 1), t5 = pz * at(1, 1) * at(2, 0);
    add(t0, false);
    add(t1, true);
    add(t2, true);
    add(t3, false);
    add(t4, false);
    add(t5, true);
    return total;
  }

  // Terms kept in an array rather than added, each with its sign: adding a
  // term keeps it, subtracting it keeps its negation, which is exact.
  struct Kept {
    Number* next;
    Kept operator+(Number term) const {
      *next = term;
      return {next + 1};
    }
    Kept operator-(Number term) const {
      *next = -term;
      return {next + 1};
    }
  };

  // The most rows below a reported subtree.
  static constexpr std::uint32_t kLargestReported = 12;
  // The columns of the last four rows other than the first row's.
  static constexpr std::uint32_t kOthers[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

  const double* entries_;
  std::uint32_t n_;
  std::uint32_t* free_;
  WorkProgress* progress_ = nullptr;
  double* segments_ = nullptr;
  std::uint32_t reported_row_ = 2;
  double subtree_cost_ = 0;
};

}  // namespace
}  // namespace matrix
