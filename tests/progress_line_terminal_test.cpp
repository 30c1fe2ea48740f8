// The progress line on a pseudo-terminal, drawn from the work other threads
// add meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/progress_line.h"
#include "engine/work_progress.h"
#include "tests/pseudo_terminal.h"

namespace matrix {
namespace {

using matrix::testing::NeedsPseudoTerminal;
class ProgressLineOnATerminal : public NeedsPseudoTerminal {};

std::string ReadAll(int fd) {
  std::string text;
  pollfd ready = {fd, POLLIN, 0};
  while (poll(&ready, 1, 100) == 1) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Four threads add work for a second and a half while the line shows it;
// when the line goes, the last bytes on the terminal erase it.
// Each unit up to where the next reads better, and words where no figure
// would be believed.
TEST(TimeLeftText, InWordsAPersonReadsAtAGlance) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.2, "about 1 s"},
      {88.5, "about 89 s"},
      {90, "about 2 min"},
      {5399, "about 90 min"},
      {5400, "about 2 h"},
      {47.5 * 3600, "about 48 h"},
      {48 * 3600, "about 2 days"},
      {700 * 86400.0, "about 700 days"},
      {3e9, "about 96 years"},
      {1e10, "more than a century"},
      {1e300, "more than a century"},
      {INFINITY, "more than a century"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeLeftText(c.seconds), c.text) << c.seconds;
}

TEST_F(ProgressLineOnATerminal, DrawnWhileThreadsWorkAndErasedAtTheEnd) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const winsize size = {24, 80, 0, 0};
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  WorkProgress progress;
  progress.Plan(4e9, 0, 4);
  {
    const ProgressLine line(terminal, "testing", progress);
    std::vector<std::thread> workers;
    workers.reserve(4);
    for (int t = 0; t < 4; ++t) {
      workers.emplace_back([&progress] {
        for (int step = 0; step < 150; ++step) {
          progress.Add(1e6);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
  }
  const std::string screen = ReadAll(master);
  EXPECT_NE(screen.find("\rtesting, "), std::string::npos) << screen;
  EXPECT_NE(screen.find("% done, about "), std::string::npos) << screen;
  // A carriage return, an erase to the end of the screen, a carriage return.
  EXPECT_TRUE(screen.ends_with("\r\033[J\r")) << screen;
  close(terminal);
  close(master);
}

// The line of a terminal that does not say its width, and of one TERM
// calls dumb, after a second and a half of work.
std::string ScreenOf(bool sized, const char* term) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  if (sized) {
    const winsize size = {24, 30, 0, 0};
    EXPECT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  }
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(terminal, 0);
  const char* old_term = std::getenv("TERM");
  const std::string kept = old_term != nullptr ? old_term : "";
  setenv("TERM", term, 1);
  WorkProgress progress;
  progress.Plan(1e9, 0, 1);
  {
    const ProgressLine line(terminal, "testing a line of thirty-six columns", progress);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    progress.Add(1e8);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  if (old_term != nullptr) {
    setenv("TERM", kept.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
  std::string screen = ReadAll(master);
  close(terminal);
  close(master);
  return screen;
}

// A terminal that reports no width counts as 80 columns: the whole line
// fits, where 30 columns take `doing` alone. TERM=dumb gets no line.
TEST_F(ProgressLineOnATerminal, AnUnknownWidthCountsAsEightyAndADumbTerminalGetsNone) {
  EXPECT_NE(ScreenOf(false, "xterm").find("\rtesting a line of thirty-six columns, "), std::string::npos);
  EXPECT_EQ(ScreenOf(true, "xterm").find("\rtesting a line of thirty-six columns, "), std::string::npos);
  EXPECT_EQ(ScreenOf(false, "dumb"), "");
}

TEST(ProgressLineAtAPipe, NothingWhenNotATerminal) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  WorkProgress progress;
  progress.Plan(1e9, 0, 1);
  {
    const ProgressLine line(pipe_ends[1], "testing", progress);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  }
  close(pipe_ends[1]);
  EXPECT_EQ(ReadAll(pipe_ends[0]), "");
  close(pipe_ends[0]);
}

}  // namespace
}  // namespace matrix
