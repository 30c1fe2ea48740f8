// A square matrix from a fuzzer's bytes, one byte an entry, row by row: as
// the container holds it and as the flat array the determinants read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/element_list.h"

namespace matrix::fuzz {

struct BytesMatrix {
  std::vector<double> entries;
  Matrix a;
};

// The n x n matrix whose entry (r, c) is entry_of(bytes[r * n + c]).
template <typename EntryOf>
BytesMatrix MatrixFromBytes(const std::uint8_t* bytes, std::size_t n, EntryOf entry_of) {
  BytesMatrix m{std::vector<double>(n * n), Matrix()};
  for (std::size_t r = 0; r < n; ++r) {
    m.a.AppendNew();
    for (std::size_t c = 0; c < n; ++c) {
      m.entries[r * n + c] = entry_of(bytes[r * n + c]);
      m.a.Last().AppendNew();
      m.a.Last().Last() = m.entries[r * n + c];
    }
  }
  return m;
}

}  // namespace matrix::fuzz
