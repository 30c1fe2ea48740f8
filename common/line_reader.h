// Reads the answer lines of a run from an input descriptor into the one line
// buffer that every question shares.
#pragma once

#include <cstddef>
#include <string_view>

namespace matrix {

class LineReader {
 public:
  // The buffer holds a line of up to this many characters and its zero byte.
  static constexpr std::size_t kLineBufferSize = 1024;

  // Reads from `fd`, which stays owned by the caller. Whether it is a
  // terminal decides how its end and a Ctrl+Z byte are taken.
  explicit LineReader(int fd);

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads the next line into the buffer, without its newline and without a
  // carriage return right before that. Characters past the buffer's room are
  // dropped up to the newline. When input is at its end before a character
  // arrives, the buffer keeps the previous line. A file or a pipe stays at
  // its end once reached, and a Ctrl+Z byte ends it; at a terminal an end of
  // input (Ctrl+D) ends just this answer.
  void ReadLine();

  // The buffer's text: the last line read, empty before any.
  std::string_view Line() const { return {line_buffer_, length_}; }

 private:
  // Reads the next chunk of input; false at the end of input.
  bool Refill();

  int fd_;
  bool terminal_;
  bool ended_ = false;
  char line_buffer_[kLineBufferSize] = {};
  std::size_t length_ = 0;
  char chunk_[4096];
  std::size_t chunk_next_ = 0;
  std::size_t chunk_end_ = 0;
};

}  // namespace matrix
