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
#include "tests/pseudo_terminal.h"

namespace matrix::testing {
namespace {

class ProgressLine : public NeedsPseudoTerminal {};

const std::vector<std::string> kOnOneProcessor = {"/usr/bin/taskset", "-c", "0", MATINV_PATH};

// The order of an inverse that lasts some seconds on one processor, well
// past the line's first second: 13x13 takes about twelve, where 12x12 now
// takes less than one; under a sanitizer 12x12 takes about fifteen, where
// 11x11 now takes little more than one, too few for a redraw after the
// terminal is resized.
#ifdef MATRIX_SANITIZED
constexpr int kLongOrder = 12;
#else
constexpr int kLongOrder = 13;
#endif
const std::string kInverting = "matinv: inverting " + std::to_string(kLongOrder) + "x" + std::to_string(kLongOrder);

// A matrix of that order, or another, with two-decimal entries.
std::string LongInverse(int order = kLongOrder) {
  std::mt19937_64 random(11);
  std::uniform_int_distribution<int> hundredths(-999, 999);
  std::string input = std::to_string(order) + "\n";
  for (int e = 0; e < order * order; ++e) input += std::to_string(hundredths(random) / 100.0) + "\n";
  return input;
}

// The rows of a terminal from the one the line is drawn on down, as a
// person sees them. A carriage return goes to the row's start, "\033[J"
// erases from the cursor to the end of the screen, and other bytes are
// written in place; after the last column the cursor stays at the right
// margin, as in xterm and the Linux console, and the next character would
// need another row. Made narrower, a terminal either cuts its rows (xterm,
// the Linux console) or rewraps each onto as many rows as it needs, the
// cursor staying with the character it was on (tmux and most others).
class TerminalScreen {
 public:
  enum class Narrowing { kCuts, kRewraps };

  explicit TerminalScreen(std::size_t columns) : columns_(columns), rows_(1) {}

  void Feed(std::string_view bytes) {
    constexpr std::string_view kEraseBelow = "\033[J";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      std::string& cells = rows_[row_];
      if (bytes[i] == '\r') {
        column_ = 0;
      } else if (bytes.substr(i, kEraseBelow.size()) == kEraseBelow) {
        cells.resize(std::min(cells.size(), column_));
        rows_.resize(row_ + 1);
        i += kEraseBelow.size() - 1;
      } else if (column_ >= columns_) {
        wrapped_ = true;
      } else {
        if (cells.size() <= column_) cells.resize(column_ + 1, ' ');
        cells[column_++] = bytes[i];
      }
    }
  }

  void Resize(std::size_t columns, Narrowing narrowing) {
    if (narrowing == Narrowing::kCuts) {
      for (std::string& cells : rows_) cells.resize(std::min(cells.size(), columns));
      column_ = std::min(column_, columns);
    } else {
      std::vector<std::string> rewrapped;
      std::size_t row = 0;
      for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (r == row_) row = rewrapped.size() + column_ / columns;
        for (std::size_t start = 0; start == 0 || start < rows_[r].size(); start += columns) {
          rewrapped.push_back(rows_[r].substr(start, columns));
        }
      }
      rewrapped.resize(std::max(rewrapped.size(), row + 1));
      rows_ = rewrapped;
      row_ = row;
      column_ %= columns;
    }
    columns_ = columns;
  }

  bool Wrapped() const { return wrapped_; }
  bool Empty() const {
    return std::all_of(rows_.begin(), rows_.end(),
                       [](const std::string& cells) { return cells.find_first_not_of(' ') == std::string::npos; });
  }
  // The rows, each ended by a bar.
  std::string Text() const {
    std::string text;
    for (const std::string& cells : rows_) text += cells + "|";
    return text;
  }

 private:
  std::size_t columns_;
  std::vector<std::string> rows_;
  std::size_t row_ = 0;
  std::size_t column_ = 0;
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
// an erase to the end of the screen, a carriage return. The pause's hint,
// which follows where the output goes to a pipe as in these sessions, is
// left out.
bool EndsErased(std::string screen) {
  for (const std::string& hint : {std::string("\rmatinv: press a key to end"), "\r" + std::string(26, ' ') + "\r"}) {
    if (const std::size_t at = screen.find(hint); at != std::string::npos) screen.erase(at, hint.size());
  }
  return screen.ends_with("\r\033[J\r");
}

TEST_F(ProgressLine, ShownDuringALongInverseAndErasedBeforeTheResult) {
  const std::string input = LongInverse();
  TerminalSession session(kOnOneProcessor, input);
  ASSERT_TRUE(session.WaitForScreen("% done", 30));
  ASSERT_TRUE(session.WaitForRawMode(60));
  const std::string screen = session.Screen();
  EXPECT_NE(screen.find("\r" + kInverting + ", "), std::string::npos) << screen;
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

// A terminal nobody sized, 0 columns wide, counts as 80: the whole line.
// On a dumb one, as TERM says, the computation runs with nothing drawn.
TEST_F(ProgressLine, AnUnsizedTerminalCountsAsEightyAndADumbOneGetsNoLine) {
  {
    TerminalSession session(kOnOneProcessor, LongInverse());
    session.Resize(0, 0);
    ASSERT_TRUE(session.WaitForScreen("% done, about ", 30)) << session.Screen();
    session.Type("\x03");
    EXPECT_FALSE(session.Wait().timed_out);
  }
  std::vector<std::string> dumb = {"/usr/bin/env", "TERM=dumb"};
  dumb.insert(dumb.end(), kOnOneProcessor.begin(), kOnOneProcessor.end());
  TerminalSession session(dumb, LongInverse());
  // Past the first line's second and two redraws.
  ASSERT_TRUE(session.StillRunningAfter(1500));
  EXPECT_EQ(session.Screen(), "");
  session.Type("\x03");
  EXPECT_FALSE(session.Wait().timed_out);
}

TEST_F(ProgressLine, CtrlCDuringTheComputationErasesItFirst) {
  TerminalSession session(kOnOneProcessor, LongInverse());
  ASSERT_TRUE(session.WaitForScreen("% done", 30));
  session.Type("\x03");
  const RunResult result = session.Wait();
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_TRUE(EndsErased(session.Screen())) << session.Screen();
}

// 40 columns, then 30 mid-run: the line drops its estimate, then its
// share, and never takes a second row; Ctrl+C's erasing leaves the screen
// empty, whether the terminal cut the row or rewrapped it. The inverse is
// one order larger, so that it cannot end before the line is redrawn for
// the narrower terminal, however long a loaded machine keeps the test from
// resizing it. The narrow line is looked for only after the resizing: a
// line drawn before the share is known is as short.
TEST_F(ProgressLine, FitsANarrowTerminalAsItShrinks) {
  TerminalSession session(kOnOneProcessor, LongInverse(kLongOrder + 1));
  const std::string inverting =
      "matinv: inverting " + std::to_string(kLongOrder + 1) + "x" + std::to_string(kLongOrder + 1);
  session.Resize(24, 40);
  ASSERT_TRUE(session.WaitForScreen("% done", 30));
  const std::size_t resized = session.Screen().size();
  session.Resize(24, 30);
  // The first line drawn for 30 columns: `doing` alone.
  const std::string narrow_line = "\r" + inverting + "\033[J";
  ASSERT_TRUE(session.WaitForScreen(narrow_line, 30, resized)) << session.Screen();
  session.Type("\x03");
  const RunResult result = session.Wait();
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, SIGINT);
  const std::string screen = session.Screen();
  const std::size_t narrower = screen.find(narrow_line, resized);
  EXPECT_NE(screen.find("\r" + inverting + ", "), std::string::npos) << screen;
  EXPECT_EQ(screen.find(" left"), std::string::npos) << screen;
  for (const auto narrowing : {TerminalScreen::Narrowing::kCuts, TerminalScreen::Narrowing::kRewraps}) {
    TerminalScreen terminal(40);
    terminal.Feed(std::string_view(screen).substr(0, narrower));
    terminal.Resize(30, narrowing);
    terminal.Feed(std::string_view(screen).substr(narrower));
    EXPECT_FALSE(terminal.Wrapped()) << screen;
    EXPECT_TRUE(terminal.Empty()) << terminal.Text();
  }
}

// Ctrl+Z erases the line before the job stops; continued in the background
// it writes nothing; brought back it draws again, and Ctrl+C erases it. The
// inverse is one order larger, so no part of it can end while it is in the
// background, where it would leave nothing to draw.
TEST_F(ProgressLine, StoppedInTheBackgroundAndBack) {
  TerminalSession session(kOnOneProcessor, LongInverse(kLongOrder + 1), Start::kForegroundJob);
  ASSERT_TRUE(session.WaitForScreen("% done", 30));
  session.Type("\x1a");
  ASSERT_TRUE(session.WaitForStop());
  const std::string stopped = session.Screen();
  TerminalScreen terminal(80);
  terminal.Feed(stopped);
  EXPECT_TRUE(terminal.Empty()) << terminal.Text();

  session.ContinueInBackground();
  // Three redraws' time.
  EXPECT_TRUE(session.StillRunningAfter(750));
  EXPECT_EQ(session.Screen(), stopped);

  session.BringToForeground();
  EXPECT_TRUE(ShowsAfter(session, stopped.size(), "% done", 30)) << session.Screen();
  session.Type("\x03");
  const RunResult result = session.Wait();
  ASSERT_FALSE(result.timed_out);
  // The job's shell reports a job a signal ended as the shells do.
  EXPECT_EQ(result.status, 128 + SIGINT);
  terminal.Feed(std::string_view(session.Screen()).substr(stopped.size()));
  EXPECT_TRUE(terminal.Empty()) << terminal.Text();
}

// Answers read from a file for more than a second show the share read: here
// the prompts go to a pipe nobody empties, so reading stalls early.
TEST_F(ProgressLine, ShowsTheShareOfALongFileRead) {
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
  TerminalScreen terminal(80);
  terminal.Feed(session.Screen());
  EXPECT_FALSE(terminal.Wrapped());
  EXPECT_TRUE(terminal.Empty()) << terminal.Text();
}

// Nothing but the pause's hint, drawn and erased.
TEST_F(ProgressLine, NothingForAShortComputation) {
  TerminalSession session(MATINV_PATH, "2\n4\n7\n2\n6\n");
  ASSERT_TRUE(session.WaitForRawMode());
  session.Type("x");
  EXPECT_EQ(session.Wait().status, 0);
  EXPECT_EQ(session.Screen(), "\rmatinv: press a key to end\r" + std::string(26, ' ') + "\r");
}

}  // namespace
}  // namespace matrix::testing
