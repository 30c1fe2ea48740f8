// A status line on the terminal while a long computation runs.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/work_progress.h"

namespace matrix {

// Shows "<doing>, 42% done, about 7 s left" on `fd` a few times a second,
// from a second after it is made, and erases it (carriage return, spaces,
// carriage return) when it is destroyed or when a signal ends the program
// meanwhile, so the screen ends as it would have without it. Nothing is
// written when `fd` is not a terminal, nor for a computation that ends
// within that second.
class ProgressLine {
 public:
  ProgressLine(int fd, std::string_view doing, const WorkProgress& progress);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  void Show();

  int fd_;
  std::string doing_;
  const WorkProgress& progress_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool finished_ = false;
  std::thread drawer_;
};

}  // namespace matrix
