#include "common/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace matrix {

namespace {

constexpr int kEndOfFileByte = 26;  // Ctrl+Z

}  // namespace

LineReader::LineReader(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

bool LineReader::Refill() {
  ssize_t got = 0;
  do {
    got = read(fd_, chunk_, sizeof chunk_);
  } while (got < 0 && errno == EINTR);
  // A terminal's end of input ends one answer; a failed read, and the end
  // of a file or pipe, end them all.
  if (got < 0 || (got == 0 && !terminal_)) ended_ = true;
  if (got <= 0) return false;
  chunk_next_ = 0;
  chunk_end_ = static_cast<std::size_t>(got);
  return true;
}

void LineReader::ReadLine() {
  if (ended_) return;
  // The line's characters so far, counting those past the buffer's room.
  std::size_t length = 0;
  char last = 0;
  bool any = false;
  bool newline = false;
  while (!newline) {
    if (chunk_next_ == chunk_end_ && !Refill()) break;
    const char* begin = chunk_ + chunk_next_;
    const char* end = chunk_ + chunk_end_;
    const auto* found = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    newline = found != nullptr;
    const char* line_end = newline ? found : end;
    if (!terminal_) {
      const auto* stop =
          static_cast<const char*>(std::memchr(begin, kEndOfFileByte, static_cast<std::size_t>(line_end - begin)));
      if (stop != nullptr) {
        // Nothing after a Ctrl+Z is read.
        line_end = stop;
        newline = false;
        ended_ = true;
      }
    }
    const auto size = static_cast<std::size_t>(line_end - begin);
    if (length < kLineBufferSize - 1) {
      std::memcpy(line_buffer_ + length, begin, std::min(size, kLineBufferSize - 1 - length));
    }
    if (size > 0) last = line_end[-1];
    length += size;
    any = any || size > 0 || newline;
    if (ended_) break;
    chunk_next_ = static_cast<std::size_t>(line_end - chunk_) + (newline ? 1 : 0);
  }
  if (!any) return;
  // A carriage return right before the newline is not part of the line.
  if (newline && length > 0 && last == '\r') --length;
  length_ = std::min(length, kLineBufferSize - 1);
  line_buffer_[length_] = '\0';
}

}  // namespace matrix
