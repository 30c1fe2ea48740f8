// A long computation's share done as lines of their own, for a log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/work_progress.h"

namespace matrix {

// Writes "<doing>, 42% done, about 7 min left" on `fd` as a line of its
// own once every `period`, from one period after it is made until it is
// destroyed, where `fd` is not a terminal: what a batch job's log shows of
// a long run, where no line can be redrawn in place. A run that ends
// within the first period writes nothing.
class ProgressLog {
 public:
  ProgressLog(int fd, std::string_view doing, const WorkProgress& progress, std::chrono::milliseconds period);
  ~ProgressLog();
  ProgressLog(const ProgressLog&) = delete;
  ProgressLog& operator=(const ProgressLog&) = delete;

 private:
  void Write(double elapsed) const;

  int fd_;
  std::string doing_;
  const WorkProgress& progress_;
  std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread writer_;
};

}  // namespace matrix
