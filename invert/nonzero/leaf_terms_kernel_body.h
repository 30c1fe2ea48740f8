// The body of the leaf terms' kernels, and of the same work in the wide
// type. Every file that includes it gets its own copy, built for that
// file's instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace matrix {
namespace {  // NOLINT(google-build-namespaces): one copy per instruction set

// A few terms at a time, each kept in a register while its factors come,
// in as many vector registers as the file's instruction set fills.
template <typename Number>
void MakeLeafTermsWith(Number prefix, const Number* lists, std::size_t count, std::uint32_t rows, Number* terms) {
  constexpr std::size_t kSideBySide = 8;
  std::size_t j = 0;
  for (; j + kSideBySide <= count; j += kSideBySide) {
    Number side[kSideBySide];
    for (std::size_t i = 0; i < kSideBySide; ++i) side[i] = prefix;
    for (std::uint32_t l = 0; l < rows; ++l) {
      for (std::size_t i = 0; i < kSideBySide; ++i) side[i] = side[i] * lists[l * count + j + i];
    }
    for (std::size_t i = 0; i < kSideBySide; ++i) terms[j + i] = side[i];
  }
  for (; j < count; ++j) {
    Number term = prefix;
    for (std::uint32_t l = 0; l < rows; ++l) term = term * lists[l * count + j];
    terms[j] = term;
  }
}

}  // namespace
}  // namespace matrix
