/*
 * Gathers text into a buffer, or passes it straight on for a terminal, and keeps the first write
 * error for good.
 */
#include "common/output_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace matrix {

OutputStream::OutputStream(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

void OutputStream::WriteThrough(const char* data, std::size_t size) {
  while (size > 0 && !Failed()) {
    const ssize_t written = write(fd_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns 0 sets no errno, so EIO makes Failed() true and ends the loop.
      error_ = written < 0 ? errno : EIO;
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void OutputStream::Write(std::string_view text) {
  if (terminal_) {
    WriteThrough(text.data(), text.size());
    return;
  }
  while (!text.empty()) {
    const std::size_t room = sizeof buffer_ - used_;
    const std::size_t part = text.size() < room ? text.size() : room;
    std::memcpy(buffer_ + used_, text.data(), part);
    used_ += part;
    text.remove_prefix(part);
    // Emptying a full buffer at once keeps `room` above zero: 5000 bytes into an empty one send
    // 4096 and leave 904.
    if (used_ == sizeof buffer_) Flush();
  }
}

void OutputStream::Flush() {
  WriteThrough(buffer_, used_);
  used_ = 0;
}

}  // namespace matrix
