// The final pause, driven through a pseudo-terminal that is the program's
// controlling terminal while its answers come from a pipe.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/program_runner.h"
#include "tests/pseudo_terminal.h"

namespace matrix::testing {
namespace {

class KeyPause : public NeedsPseudoTerminal {};

// A 1x1 by 1x1 product: 2 times 3.
const char kAnswers[] = "1\n1\n2\n1\n3\n";

void ExpectSameMode(const termios& before, const termios& after) {
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(before.c_cflag, after.c_cflag);
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc), 0);
}

std::string ReadFile(const char* name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void ExpectCompleted(const RunResult& result) {
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("|    6|\n"), std::string::npos) << result.output;
}

TEST_F(KeyPause, WaitsInRawModeUntilAKeyArrives) {
  TerminalSession session(MATMUL_PATH, kAnswers);
  const termios before = session.InitialMode();
  ASSERT_TRUE(session.WaitForRawMode());
  const termios during = session.Mode();
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_TRUE(session.StillRunningAfter(300));
  session.Type("x");
  ExpectCompleted(session.Wait());
  ExpectSameMode(before, session.Mode());
  EXPECT_EQ(session.Unread(), 0);
}

struct KeyCase {
  const char* name;
  const char* bytes;
};

TEST_F(KeyPause, AnyKeyEndsItAndNothingOfTheKeyIsLeft) {
  const KeyCase keys[] = {
      {"Ctrl+C", "\x03"},
      {"Ctrl+Z", "\x1a"},
      {"Ctrl+\\", "\x1c"},
      {"Enter", "\r"},
      {"up arrow", "\x1b[A"},
      {"application-mode arrow", "\x1bOB"},
      {"Ctrl+Delete", "\x1b[3;5~"},
      {"F1 on the Linux console", "\x1b[[A"},
      {"F12", "\x1b[24~"},
      {"Alt+x", "\x1bx"},
      {"lone Escape", "\x1b"},
      {"two-byte character", "\xc3\xa9"},
      {"three-byte character", "\xe2\x82\xac"},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    TerminalSession session(MATMUL_PATH, kAnswers);
    const termios before = session.InitialMode();
    ASSERT_TRUE(session.WaitForRawMode());
    session.Type(key.bytes);
    ExpectCompleted(session.Wait());
    ExpectSameMode(before, session.Mode());
    EXPECT_EQ(session.Unread(), 0);
  }
}

TEST_F(KeyPause, AKeyTypedAheadEndsItAtOnce) {
  TerminalSession session(MATMUL_PATH, kAnswers);
  const termios before = session.InitialMode();
  session.Type("k");
  ExpectCompleted(session.Wait());
  ExpectSameMode(before, session.Mode());
}

TEST_F(KeyPause, OnlyTheFirstKeyIsTaken) {
  TerminalSession session(MATMUL_PATH, kAnswers);
  ASSERT_TRUE(session.WaitForRawMode());
  session.Type("\x1b[Bab");
  ExpectCompleted(session.Wait());
  EXPECT_EQ(session.Unread(), 2);
}

// A signal that ends the process finds the terminal raw; the mode is put
// back before the process ends by that same signal.
TEST_F(KeyPause, EndingSignalsRestoreTheTerminal) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
    SCOPED_TRACE(signal_number);
    TerminalSession session(MATMUL_PATH, kAnswers);
    const termios before = session.InitialMode();
    ASSERT_TRUE(session.WaitForRawMode());
    session.Signal(signal_number);
    const RunResult result = session.Wait();
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, signal_number);
    ExpectSameMode(before, session.Mode());
  }
}

// Where the output goes to a pipe or a file, the terminal has seen none of
// it: a hint there says what the pause waits for, and spaces erase it when
// the key comes, or when a signal ends the wait, so the screen is left as
// it was. Where the output goes to the terminal, there is no hint.
TEST_F(KeyPause, AHintWhereTheTerminalHasSeenNoOutput) {
  const std::string hint = "\rmatmul: press a key to end", erased = "\r" + std::string(26, ' ') + "\r";
  for (const int ending : {0, SIGTERM}) {
    SCOPED_TRACE(ending == 0 ? "a key" : "a signal");
    TerminalSession session(MATMUL_PATH, kAnswers);
    ASSERT_TRUE(session.WaitForScreen(hint));
    if (ending == 0) {
      session.Type("x");
    } else {
      session.Signal(ending);
    }
    const RunResult result = session.Wait();
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(session.Screen(), hint + erased);
  }
  RunOptions at_terminal;
  at_terminal.output_to_errors = true;
  TerminalSession session({MATMUL_PATH}, kAnswers, Start::kSessionLeader, at_terminal);
  ASSERT_TRUE(session.WaitForRawMode());
  ASSERT_TRUE(session.WaitForScreen("|    6|"));
  session.Type("x");
  ASSERT_FALSE(session.Wait().timed_out);
  EXPECT_EQ(session.Screen().find("press a key"), std::string::npos) << session.Screen();
}

// Everything is written out before the pause begins, so a signal or a
// hang-up while it waits loses none of the result.
TEST_F(KeyPause, TheResultIsWrittenOutBeforeItWaits) {
  struct Program {
    const char* path;
    const char* answers;
  };
  const Program programs[] = {{MATMUL_PATH, kAnswers}, {MATINV_PATH, "2\n4\n7\n2\n6\n"}};
  for (const Program& program : programs) {
    // The bytes of a run with no terminal, whose pause returns at once.
    const std::string whole = RunProgram(program.path, program.answers).output;
    ASSERT_NE(whole.find("The result is:"), std::string::npos) << whole;
    for (const int ending : {SIGHUP, SIGTERM, 0}) {
      SCOPED_TRACE(std::string(program.path) +
                   (ending == 0 ? " at a hang-up" : " at signal " + std::to_string(ending)));
      char name[] = "/tmp/key_pause_output_XXXXXX";
      const int fd = mkstemp(name);
      ASSERT_GE(fd, 0);
      close(fd);
      RunOptions to_file;
      to_file.output_file = name;
      TerminalSession session({program.path}, program.answers, Start::kSessionLeader, to_file);
      ASSERT_TRUE(session.WaitForRawMode());
      if (ending == 0) {
        session.HangUp();
      } else {
        session.Signal(ending);
      }
      ASSERT_FALSE(session.Wait().timed_out);
      const std::string written = ReadFile(name);
      unlink(name);
      EXPECT_EQ(written, whole);
    }
  }
}

TEST_F(KeyPause, ReturnsWhenTheTerminalGoesAway) {
  TerminalSession session(MATMUL_PATH, kAnswers);
  ASSERT_TRUE(session.WaitForRawMode());
  session.HangUp();
  const RunResult result = session.Wait();
  ASSERT_FALSE(result.timed_out);
  // The hang-up ends it, as it ends any program at a vanished terminal.
  EXPECT_TRUE(result.status == 0 || result.signal == SIGHUP) << result.status << ' ' << result.signal;
}

// Stopped while it waits, by any of the job-control signals, the pause puts
// the terminal back first; continued, it sets it raw again and goes on
// waiting for its key.
TEST_F(KeyPause, StopsWithTheTerminalBackAndWaitsAgainWhenContinued) {
  for (const int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(signal_number);
    TerminalSession session({MATMUL_PATH}, kAnswers, Start::kForegroundJob);
    const termios before = session.InitialMode();
    ASSERT_TRUE(session.WaitForRawMode());
    session.Signal(signal_number);
    ASSERT_TRUE(session.WaitForStop());
    ExpectSameMode(before, session.Mode());
    session.Signal(SIGCONT);
    ASSERT_TRUE(session.WaitForRawMode());
    EXPECT_TRUE(session.StillRunningAfter(200));
    session.Type("x");
    ExpectCompleted(session.Wait());
    ExpectSameMode(before, session.Mode());
  }
}

// A run started in the background (matmul < answers &) stops when it
// reaches the pause instead of changing the mode under the shell; brought
// to the foreground it waits for its key and ends normally.
TEST_F(KeyPause, InTheBackgroundItStopsUntilBroughtToTheForeground) {
  TerminalSession session({MATMUL_PATH}, kAnswers, Start::kBackgroundJob);
  const termios before = session.InitialMode();
  ASSERT_TRUE(session.WaitForStop());
  ExpectSameMode(before, session.Mode());
  session.BringToForeground();
  ASSERT_TRUE(session.WaitForRawMode());
  session.Type("x");
  ExpectCompleted(session.Wait());
  ExpectSameMode(before, session.Mode());
}

}  // namespace
}  // namespace matrix::testing
