#include "common/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace matrix {

namespace {

constexpr char kEndOfFileByte = 26;  // Ctrl+Z

// A line's answer: its first characters, as many as the buffer holds.
std::string_view Answer(const char* begin, std::size_t length) {
  return {begin, std::min(length, LineReader::kLineBufferSize - 1)};
}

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
  next_ = chunk_;
  end_ = chunk_ + got;
  stop_ = end_;
  if (!terminal_) {
    const auto* stop = static_cast<const char*>(std::memchr(chunk_, kEndOfFileByte, static_cast<std::size_t>(got)));
    if (stop != nullptr) stop_ = stop;
  }
  return true;
}

void LineReader::ReadLine() {
  if (ended_) return;
  // The common case: the whole line, newline and all, is in the chunk and
  // before any Ctrl+Z. A failed or empty read later leaves the chunk as it
  // is, so the answer stays readable there.
  const auto* newline = static_cast<const char*>(std::memchr(next_, '\n', static_cast<std::size_t>(stop_ - next_)));
  if (newline != nullptr) {
    std::size_t length = static_cast<std::size_t>(newline - next_);
    // A carriage return right before the newline is not part of the line.
    if (length > 0 && newline[-1] == '\r') --length;
    line_ = Answer(next_, length);
    next_ = newline + 1;
    return;
  }
  ReadLineAcrossChunks();
}

void LineReader::ReadLineAcrossChunks() {
  // The line's characters so far, counting those past the buffer's room.
  std::size_t length = 0;
  char last = 0;
  bool any = false;
  bool newline = false;
  while (!newline) {
    if (next_ == end_) {
      // The previous answer may still stand, so it leaves the chunk first.
      if (!any && line_.data() != line_buffer_) {
        if (!line_.empty()) std::memmove(line_buffer_, line_.data(), line_.size());
        line_ = {line_buffer_, line_.size()};
      }
      if (!Refill()) break;
    }
    const auto* found = static_cast<const char*>(std::memchr(next_, '\n', static_cast<std::size_t>(stop_ - next_)));
    newline = found != nullptr;
    const char* line_end = newline ? found : stop_;
    const auto size = static_cast<std::size_t>(line_end - next_);
    if (length < kLineBufferSize - 1) {
      std::memcpy(line_buffer_ + length, next_, std::min(size, kLineBufferSize - 1 - length));
    }
    if (size > 0) last = line_end[-1];
    length += size;
    any = any || size > 0 || newline;
    if (line_end == stop_ && stop_ != end_) {
      // Nothing after a Ctrl+Z is read.
      ended_ = true;
      break;
    }
    next_ = line_end + (newline ? 1 : 0);
  }
  // With nothing read at all, the previous answer stands.
  if (!any) return;
  if (newline && length > 0 && last == '\r') --length;
  line_ = Answer(line_buffer_, length);
}

}  // namespace matrix
