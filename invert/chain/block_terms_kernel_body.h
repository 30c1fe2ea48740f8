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

// A total that keeps the terms instead of adding them: each lane's in its
// part's place, in their order, each with its sign. The lane past the last
// part holds nothing and is not written.
struct PartWriter {
  double* next;

  friend PartWriter operator+(PartWriter writer, PartVector term) {
    for (std::uint32_t l = 0; l < kBlockRows; ++l) writer.next[l * kPartTerms] = term[l];
    return {writer.next + 1};
  }
  friend PartWriter operator-(PartWriter writer, PartVector term) {
    for (std::uint32_t l = 0; l < kBlockRows; ++l) writer.next[l * kPartTerms] = -term[l];
    return {writer.next + 1};
  }
};

// Part l begins with prefix * rows[l], the first row's factor, as every one
// of its terms does; choosing the column of rank l adds l inversions. Its
// sign goes into that product: negating a factor negates the product
// exactly, rounding being symmetric, so each term comes out with the sign
// the literal order gives it.
void MakeBlockTermsWith(const double* rows, double prefix, bool negative, double* terms) {
  double entries[kPartRows * kPartRows * kPartLanes] = {};
  PartVector prefixes = {};
  for (std::uint32_t l = 0; l < kBlockRows; ++l) {
    const double first = prefix * rows[l];
    prefixes[l] = negative != (l % 2 == 1) ? -first : first;
    for (std::uint32_t r = 0; r < kPartRows; ++r) {
      for (std::uint32_t c = 0; c < kPartRows; ++c) {
        entries[(r * kPartRows + c) * kPartLanes + l] = rows[(r + 1) * kBlockRows + (c < l ? c : c + 1)];
      }
    }
  }
  std::uint32_t scratch[kPartRows * (kPartRows + 1)];
  Expansion<PartVector, PartWriter>(entries, kPartRows, scratch).Run(PartWriter{terms}, prefixes, false);
}

}  // namespace
}  // namespace matrix
