#include "common/progress_log.h"

#include <unistd.h>

#include <cstdio>

#include "common/progress_line.h"

namespace matrix {

ProgressLog::ProgressLog(int fd, std::string_view doing, const WorkProgress& progress, std::chrono::milliseconds period)
    : fd_(fd), doing_(doing), progress_(progress), period_(period) {
  if (isatty(fd) == 1) return;
  writer_ = std::thread([this] {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    for (auto next = start + period_; !finished_.wait_until(lock, next, [this] { return done_; }); next += period_) {
      Write(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  });
}

ProgressLog::~ProgressLog() {
  if (!writer_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  finished_.notify_all();
  writer_.join();
}

// The line's share and estimate, once known, as the progress line words
// them; the line in one write, so that it stays whole among others.
void ProgressLog::Write(double elapsed) const {
  std::string line = doing_;
  const double left = progress_.SecondsLeft(elapsed);
  if (left >= 0) line += ", " + std::to_string(ShareDone(elapsed, left)) + "% done, " + TimeLeftText(left) + " left";
  line += '\n';
  [[maybe_unused]] const ssize_t ignored = write(fd_, line.data(), line.size());
}

}  // namespace matrix
