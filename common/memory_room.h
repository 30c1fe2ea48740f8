// Whether a matrix can fit at all, known once its counts are: one that
// cannot is refused at once, before gigabytes of answers are read into it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

namespace matrix {

// Bytes of a rows x columns matrix in the programs' container, under the
// allocator this process runs on: `least` it cannot take less than (each
// number's and row's block at its usable size, each slot), `most` it takes
// at worst (a word of header a block, a slot array's page rounding, one
// copy of it while it grows, the allocator's cache of freed copies).
struct MatrixBytes {
  std::uint64_t least;
  std::uint64_t most;
};
MatrixBytes BytesOfMatrix(std::int64_t rows, std::int64_t columns);

// What the system can give now, from the text of /proc/meminfo: the memory
// the kernel counts available without swapping and the swap still free;
// not `known` where the text lacks either.
struct SystemBytes {
  std::uint64_t memory = 0;
  std::uint64_t swap = 0;
  bool known = false;
};
SystemBytes AvailableBytes(std::string_view meminfo);

// "about 400 GB": `bytes` rounded up in the largest decimal unit it fills.
std::string AboutBytesText(std::uint64_t bytes);

// The refusal of a matrix that cannot fit; what() is the line to report,
// "a 100000x100000 matrix needs about 400 GB".
class MatrixTooLarge : public std::bad_alloc {
 public:
  MatrixTooLarge(std::int64_t rows, std::int64_t columns, std::uint64_t bytes);
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

struct MatrixShape {
  std::int64_t rows;
  std::int64_t columns;
};

// Throws MatrixTooLarge for the first of `matrices`, made one after the
// other and all kept, whose least bytes, with those before it and the
// second copy of its last row's slot array as that row grows, exceed what
// the process may still take. Only what surely cannot fit is refused.
void RefuseWhatCannotFit(std::initializer_list<MatrixShape> matrices);

}  // namespace matrix
