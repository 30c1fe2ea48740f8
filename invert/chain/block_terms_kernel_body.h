// A block's terms as seven parts side by side, one per lane of a vector:
// part l is every term whose first row takes the block's l-th column. Each
// part is the expansion of the same six rows over the six columns left, so
// the lanes run in step. Every file that includes this gets its own copy.
#pragma once

#include "invert/chain/block_terms_kernel.h"
#include "invert/expansion/expansion.h"

namespace matrix {
namespace {  // NOLINT(google-build-namespaces): one copy per instruction set

constexpr std::uint32_t kPartRows = kBlockRows - 1;
constexpr std::size_t kPartTerms = kBlockTerms / kBlockRows;
static_assert(kBlockRows < kPartLanes && kPartTerms * kBlockRows == kBlockTerms);

static_assert(kPartLanes == 8 && kLastFourTerms % 8 == 0 && kPartTerms % kLastFourTerms == 0);

// out[l][s] = in[s][l]: eight vectors of eight lanes turned so that each
// lane's eight values lie side by side, in three rounds that swap blocks of
// one, two and four values between pairs of vectors.
void Transpose(const PartVector* in, PartVector* out) {
  PartVector a[8], b[8];
  for (int i = 0; i < 8; i += 2) {
    a[i] = __builtin_shufflevector(in[i], in[i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    a[i + 1] = __builtin_shufflevector(in[i], in[i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  for (int i : {0, 1, 4, 5}) {
    b[i] = __builtin_shufflevector(a[i], a[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    b[i + 2] = __builtin_shufflevector(a[i], a[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int i = 0; i < 4; ++i) {
    out[i] = __builtin_shufflevector(b[i], b[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    out[i + 4] = __builtin_shufflevector(b[i], b[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// A total that keeps the terms instead of adding them: each lane's in its
// part's place, in their order, each with its sign. They come 24 at a time,
// and each part's eight at a time are turned into one vector to write. The
// lane past the last part holds nothing and is not written.
struct PartWriter {
  double* next;

  PartWriter Put(const PartVector* terms) const {
    for (std::uint32_t eight = 0; eight < kLastFourTerms; eight += 8) {
      PartVector parts[8];
      Transpose(terms + eight, parts);
      for (std::uint32_t l = 0; l < kBlockRows; ++l) {
        __builtin_memcpy(next + l * kPartTerms + eight, &parts[l], sizeof parts[l]);
      }
    }
    return {next + kLastFourTerms};
  }
};

// Part l begins with prefix * rows[l], the first row's factor, as every one
// of its terms does; choosing the column of rank l adds l inversions. Its
// sign goes into that product: negating a factor negates the product
// exactly, rounding being symmetric, so each term comes out with the sign
// the literal order gives it. Part l's column c of a later row is the
// row's column c where c < l, else its column c + 1: each cell of the
// parts is one choice between two broadcast entries, made in whole
// vectors. Laid a double at a time, the cells took a quarter of the
// kernel's time, most of it wide reads waiting on narrow writes.
void MakeBlockTermsWith(const double* rows, double prefix, bool negative, double* terms) {
  typedef std::int64_t LaneIndex __attribute__((vector_size(kPartLanes * sizeof(std::int64_t))));
  constexpr LaneIndex kLane = {0, 1, 2, 3, 4, 5, 6, 7};
  const PartVector zero = {};
  PartVector entries[kPartRows * kPartRows];
  for (std::uint32_t r = 0; r < kPartRows; ++r) {
    const double* row = rows + std::size_t{r + 1} * kBlockRows;
    for (std::uint32_t c = 0; c < kPartRows; ++c) {
      // Broadcast as they are: adding them to zero would turn -0 into +0.
      const double a = row[c], b = row[c + 1];
      const PartVector left = {a, a, a, a, a, a, a, a}, right = {b, b, b, b, b, b, b, b};
      const PartVector cell = kLane > c ? left : right;
      entries[r * kPartRows + c] = kLane < kBlockRows ? cell : zero;
    }
  }
  PartVector prefixes = {};
  for (std::uint32_t l = 0; l < kBlockRows; ++l) {
    const double first = prefix * rows[l];
    prefixes[l] = negative != (l % 2 == 1) ? -first : first;
  }
  std::uint32_t scratch[kPartRows * (kPartRows + 1)];
  Expansion<PartVector, PartWriter>(reinterpret_cast<const double*>(entries), kPartRows, scratch)
      .AddTerms(PartWriter{terms}, prefixes, false);
}

}  // namespace
}  // namespace matrix
