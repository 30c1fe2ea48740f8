#include "common/line_reader.h"

#include <unistd.h>

#include <cerrno>

namespace matrix {

namespace {

constexpr int kEndOfFileByte = 26;  // Ctrl+Z

}  // namespace

LineReader::LineReader(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

int LineReader::NextByte() {
  if (chunk_next_ == chunk_end_) {
    ssize_t got = 0;
    do {
      got = read(fd_, chunk_, sizeof chunk_);
    } while (got < 0 && errno == EINTR);
    // A terminal's end of input ends one answer; a failed read, and the end
    // of a file or pipe, end them all.
    if (got < 0 || (got == 0 && !terminal_)) ended_ = true;
    if (got <= 0) return -1;
    chunk_next_ = 0;
    chunk_end_ = static_cast<std::size_t>(got);
  }
  return static_cast<unsigned char>(chunk_[chunk_next_++]);
}

void LineReader::ReadLine() {
  if (ended_) return;
  std::size_t length = 0;
  bool any = false;
  bool carriage_return = false;  // one held back until we see what follows
  const auto store = [&](char c) {
    if (length < kLineBufferSize - 1) line_buffer_[length++] = c;
  };
  for (;;) {
    const int c = NextByte();
    if (c < 0) break;
    if (c == kEndOfFileByte && !terminal_) {
      ended_ = true;
      break;
    }
    any = true;
    if (c == '\n') {
      carriage_return = false;
      break;
    }
    if (carriage_return) store('\r');
    carriage_return = c == '\r';
    if (!carriage_return) store(static_cast<char>(c));
  }
  if (!any) return;
  if (carriage_return) store('\r');
  line_buffer_[length] = '\0';
  length_ = length;
}

}  // namespace matrix
