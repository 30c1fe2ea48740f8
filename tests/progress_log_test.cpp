// The share done as lines of their own, where standard error is a pipe or a
// file, as a batch job's log.
#include "common/progress_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>

namespace matrix {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(ends_, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    close(ends_[0]);
    close(ends_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int In() const { return ends_[1]; }
  // What has come so far, waiting at most 20 s for `lines` lines.
  std::string Read(int lines) const {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::count(text.begin(), text.end(), '\n') < lines && std::chrono::steady_clock::now() < until) {
      pollfd ready = {ends_[0], POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t got = read(ends_[0], chunk, sizeof chunk);
      if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int ends_[2] = {-1, -1};
};

TEST(ProgressLog, WritesTheShareDoneAsLinesOfTheirOwn) {
  Pipe pipe;
  WorkProgress progress;
  progress.Plan(100, 0, 1);
  progress.Add(40);
  std::string text;
  {
    const ProgressLog log(pipe.In(), "matinv: inverting 16x16", progress, std::chrono::milliseconds(10));
    text = pipe.Read(2);
  }
  const std::regex line("(matinv: inverting 16x16, [0-9]+% done, about [0-9]+ s left\n){2,}");
  EXPECT_TRUE(std::regex_match(text + pipe.Read(0), line)) << text;
}

// A run within the first period, as every short one, leaves no line.
TEST(ProgressLog, ARunWithinItsFirstPeriodWritesNothing) {
  Pipe pipe;
  WorkProgress progress;
  progress.Plan(100, 0, 1);
  { const ProgressLog log(pipe.In(), "matinv: inverting 16x16", progress, std::chrono::hours(1)); }
  EXPECT_EQ(pipe.Read(0), "");
}

}  // namespace
}  // namespace matrix
