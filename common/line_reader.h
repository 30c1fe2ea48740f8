// Reads the answer lines of a run from an input descriptor. A line that
// lies whole in what one read brought is answered where it lies; one that
// does not is gathered in the line buffer that every question shares.
#pragma once

#include <cstddef>
#include <string_view>

namespace matrix {

class LineReader {
 public:
  // The buffer's size: an answer is at most this many characters less one.
  static constexpr std::size_t kLineBufferSize = 1024;

  // Reads from `fd`, which stays owned by the caller. Whether it is a
  // terminal decides how its end and a Ctrl+Z byte are taken.
  explicit LineReader(int fd);

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads the next line, without its newline and without a carriage return
  // right before that. Characters past the buffer's room are dropped up to
  // the newline. When input is at its end before a character arrives, the
  // previous line stands. A file or a pipe stays at its end once reached,
  // and a Ctrl+Z byte ends it; at a terminal an end of input (Ctrl+D) ends
  // just this answer.
  void ReadLine();

  // The last line read, empty before any. It stays valid until the next
  // ReadLine.
  std::string_view Line() const { return line_; }

 private:
  // Reads the next chunk of input; false at the end of input.
  bool Refill();
  // Reads a line that does not end inside the chunk, copying its parts into
  // the line buffer.
  void ReadLineAcrossChunks();

  int fd_;
  bool terminal_;
  bool ended_ = false;
  std::string_view line_;
  char line_buffer_[kLineBufferSize] = {};
  // Input is read in large chunks, and a line that lies wholly inside one
  // is answered from there without a copy. In a file or a pipe, where a
  // Ctrl+Z byte ends the input, stop_ is the first one in the chunk, or its
  // end.
  char chunk_[1 << 16];
  const char* next_ = chunk_;
  const char* end_ = chunk_;
  const char* stop_ = chunk_;
};

}  // namespace matrix
