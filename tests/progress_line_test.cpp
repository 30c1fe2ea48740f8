// The progress line of a long computation, watched on a pseudo-terminal that
// is the program's standard error: shown while the inverse is computed,
// erased before the result, and never part of standard output.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>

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

TEST(ProgressLine, NothingForAShortComputation) {
  TerminalSession session(MATINV_PATH, "2\n4\n7\n2\n6\n");
  ASSERT_TRUE(session.WaitForRawMode());
  session.Type("x");
  EXPECT_EQ(session.Wait().status, 0);
  EXPECT_EQ(session.Screen(), "");
}

}  // namespace
}  // namespace matrix::testing
