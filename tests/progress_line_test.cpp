// The progress line of a long computation, watched on a pseudo-terminal that
// is the program's standard error: shown while the inverse is computed,
// erased before the result, and never part of standard output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/program_runner.h"

namespace matrix::testing {
namespace {

const std::vector<std::string> kOnOneProcessor = {"/usr/bin/taskset", "-c", "0", MATINV_PATH};

// A 12x12 matrix of two-decimal entries: about two seconds on one processor.
std::string LongInverse() {
  std::mt19937_64 random(11);
  std::uniform_int_distribution<int> hundredths(-999, 999);
  std::string input = "12\n";
  for (int e = 0; e < 144; ++e) input += std::to_string(hundredths(random) / 100.0) + "\n";
  return input;
}

// One row of a terminal that keeps the cursor at its right margin after
// the last column and starts a new row only at the next character, as
// xterm and the Linux console do; made narrower, it cuts the row. It tells
// what a person sees on the row, and whether any write needed a second.
class TerminalRow {
 public:
  explicit TerminalRow(std::size_t columns) : columns_(columns) {}

  void Feed(std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\r') {
        column_ = 0;
      } else if (column_ >= columns_) {
        wrapped_ = true;
      } else {
        if (cells_.size() <= column_) cells_.resize(column_ + 1, ' ');
        cells_[column_++] = c;
      }
    }
  }

  void Resize(std::size_t columns) {
    columns_ = columns;
    if (cells_.size() > columns) cells_.resize(columns);
    column_ = std::min(column_, columns);
  }

  bool Wrapped() const { return wrapped_; }
  bool Empty() const { return cells_.find_first_not_of(' ') == std::string::npos; }
  const std::string& Text() const { return cells_; }

 private:
  std::size_t columns_;
  std::size_t column_ = 0;
  std::string cells_;
  bool wrapped_ = false;
};

// Waits at most `seconds` for `text` to appear on the terminal past its
// first `from` bytes.
bool ShowsAfter(TerminalSession& session, std::size_t from, std::string_view text, int seconds) {
  for (int waited = 0; waited < seconds * 50; ++waited) {
    if (session.Screen().find(text, from) != std::string::npos) return true;
    usleep(20000);
  }
  return false;
}

// What the line's erasing leaves last on the terminal: a carriage return,
// spaces, a carriage return.
bool EndsErased(const std::string& screen) {
  const std::size_t last = screen.size() - 1;
  if (screen.empty() || screen[last] != '\r') return false;
  const std::size_t start = screen.find_last_not_of(' ', last - 1);
  return start != std::string::npos && start < last - 1 && screen[start] == '\r';
}

TEST(ProgressLine, ShownDuringALongInverseAndErasedBeforeTheResult) {
  const std::string input = LongInverse();
  TerminalSession session(kOnOneProcessor, input);
  ASSERT_TRUE(session.WaitForScreen("% done", 30));
  ASSERT_TRUE(session.WaitForRawMode(60));
  const std::string screen = session.Screen();
  EXPECT_NE(screen.find("\rmatinv: inverting 12x12, "), std::string::npos) << screen;
  EXPECT_TRUE(EndsErased(screen)) << screen;
  session.Type("x");
  const RunResult at_terminal = session.Wait();
  ASSERT_FALSE(at_terminal.timed_out);
  EXPECT_EQ(at_terminal.status, 0);

  // Standard error on a pipe instead: nothing there, and the same output.
  const RunResult on_pipe = RunProgram(MATINV_PATH, input);
  ASSERT_FALSE(on_pipe.timed_out);
  EXPECT_EQ(on_pipe.errors, "");
  EXPECT_EQ(on_pipe.status, 0);
  EXPECT_TRUE(on_pipe.output == at_terminal.output) << "the outputs differ";
  EXPECT_NE(on_pipe.output.find("|  "), std::string::npos);
}

TEST(ProgressLine, CtrlCDuringTheComputationErasesItFirst) {
  TerminalSession session(kOnOneProcessor, LongInverse());
  ASSERT_TRUE(session.WaitForScreen("% done", 30));
  session.Type("\x03");
  const RunResult result = session.Wait();
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_TRUE(EndsErased(session.Screen())) << session.Screen();
}

// 40 columns, then 30 mid-run: the line drops its estimate, then its
// share, and never takes a second row; the last bytes leave the row empty.
TEST(ProgressLine, FitsANarrowTerminalAsItShrinks) {
  TerminalSession session(kOnOneProcessor, LongInverse());
  session.Resize(24, 40);
  ASSERT_TRUE(session.WaitForScreen("% done", 30));
  session.Resize(24, 30);
  // The first line drawn for 30 columns: `doing` alone.
  ASSERT_TRUE(session.WaitForScreen("\rmatinv: inverting 12x12 ", 30));
  ASSERT_TRUE(session.WaitForRawMode(60));
  const std::string screen = session.Screen();
  const std::size_t narrower = screen.find("\rmatinv: inverting 12x12 ");
  EXPECT_NE(screen.find("\rmatinv: inverting 12x12, "), std::string::npos) << screen;
  EXPECT_EQ(screen.find(" left"), std::string::npos) << screen;
  TerminalRow row(40);
  row.Feed(std::string_view(screen).substr(0, narrower));
  row.Resize(30);
  row.Feed(std::string_view(screen).substr(narrower));
  EXPECT_FALSE(row.Wrapped()) << screen;
  EXPECT_TRUE(row.Empty()) << row.Text();
  session.Type("x");
  EXPECT_EQ(session.Wait().status, 0);
}

// Ctrl+Z erases the line before the job stops; continued in the background
// it writes nothing; brought back it draws again and finishes.
TEST(ProgressLine, StoppedInTheBackgroundAndBack) {
  TerminalSession session(kOnOneProcessor, LongInverse(), Start::kForegroundJob);
  ASSERT_TRUE(session.WaitForScreen("% done", 30));
  session.Type("\x1a");
  ASSERT_TRUE(session.WaitForStop());
  const std::string stopped = session.Screen();
  TerminalRow row(80);
  row.Feed(stopped);
  EXPECT_TRUE(row.Empty()) << row.Text();

  session.ContinueInBackground();
  // Three redraws' time.
  EXPECT_TRUE(session.StillRunningAfter(750));
  EXPECT_EQ(session.Screen(), stopped);

  session.BringToForeground();
  EXPECT_TRUE(ShowsAfter(session, stopped.size(), "% done", 30)) << session.Screen();
  ASSERT_TRUE(session.WaitForRawMode(60));
  row.Feed(std::string_view(session.Screen()).substr(stopped.size()));
  EXPECT_TRUE(row.Empty()) << row.Text();
  session.Type("x");
  const RunResult result = session.Wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("The result is:"), std::string::npos);
}

// Answers read from a file for more than a second show the share read: here
// the prompts go to a pipe nobody empties, so reading stalls early.
TEST(ProgressLine, ShowsTheShareOfALongFileRead) {
  char name[] = "/tmp/progress_line_answers_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::string answers = "200000\n1\n";
  for (int e = 0; e < 200000; ++e) answers += "1\n";
  answers += "1\n1\n";
  ASSERT_EQ(write(fd, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  close(fd);
  RunOptions from_file;
  from_file.input_file = name;
  TerminalSession session({MATMUL_PATH}, "", Start::kSessionLeader, from_file);
  const bool shown = session.WaitForScreen("% done, about ", 30);
  unlink(name);
  EXPECT_TRUE(shown) << session.Screen();
  EXPECT_NE(session.Screen().find("\rmatmul: reading answers, "), std::string::npos);
  session.Signal(SIGTERM);
  EXPECT_EQ(session.Wait().signal, SIGTERM);
  TerminalRow row(80);
  row.Feed(session.Screen());
  EXPECT_FALSE(row.Wrapped());
  EXPECT_TRUE(row.Empty()) << row.Text();
}

TEST(ProgressLine, NothingForAShortComputation) {
  TerminalSession session(MATINV_PATH, "2\n4\n7\n2\n6\n");
  ASSERT_TRUE(session.WaitForRawMode());
  session.Type("x");
  EXPECT_EQ(session.Wait().status, 0);
  EXPECT_EQ(session.Screen(), "");
}

}  // namespace
}  // namespace matrix::testing
