// A status line on the terminal while a long computation runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

#include "engine/work_progress.h"

namespace matrix {

// How the line words `seconds` left: "about 7 s", "about 3 min", "about 2
// h", "about 5 days", "about 40 years", and "more than a century" beyond.
std::string TimeLeftText(double seconds);

// The share done the line shows after `elapsed` seconds with `left` to go,
// in whole percent, 99 at most.
int ShareDone(double elapsed, double left);

// Shows "<doing>, 42% done, about 7 s left" on `fd` a few times a second,
// from a second after it is made, and erases it (carriage return, erase to
// the end of the screen, carriage return) when it is destroyed, so the
// screen ends as it would have without it. Nothing is written when `fd` is
// not a terminal or one TERM calls dumb, nor for a computation that ends
// within that second.
//
// The line always fits in one row of the terminal as wide as it is at each
// redraw, less one column, a terminal that does not say counting as 80 wide:
// where it would not, the estimate goes, then the share, and where even `doing`
// would not, nothing is shown. It is drawn only while the process is in the
// terminal's foreground. A signal that ends the program, or stops it from the
// keyboard, finds the line erased first; once continued in the foreground, the
// line comes back at the next redraw.
class ProgressLine {
 public:
  ProgressLine(int fd, std::string_view doing, const WorkProgress& progress);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  // The drawing thread's whole life.
  void Show();
  // Sleeps until `milliseconds` have passed or something wakes it; true
  // when the line is finished.
  bool Sleep(int milliseconds);
  // Redraws the line for `elapsed` seconds into the computation.
  void Draw(double elapsed);
  // Writes `text` from the row's start in place of the previous line, and
  // leaves the cursor at the row's start.
  void Replace(std::string_view text);
  bool InForeground() const;

  int fd_;
  std::string doing_;
  const WorkProgress& progress_;
  // Wakes the drawing thread: written by the destructor and by the signal
  // handlers.
  int wake_[2] = {-1, -1};
  std::atomic<bool> finished_{false};
  // Whether a line is on the terminal now.
  bool drawn_ = false;
  std::thread drawer_;
};

}  // namespace matrix
