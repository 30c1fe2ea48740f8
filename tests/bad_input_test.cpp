// Both programs fed what no user should type, and run where their output
// cannot be written: no crash, nothing past the buffer, the documented text
// and an honest exit status.
#include <gtest/gtest.h>

#include <string>

#include "tests/dialogue_expectations.h"

namespace matrix::testing {
namespace {

const std::string kFirstRows = "Number of rows in the first Matrix: ";
const std::string kSize = "Number of rows: ";

TEST(BadInput, Table) {
  ExpectRuns(MATMUL_PATH, MatmulBadInput());
  ExpectRuns(MATINV_PATH, MatinvBadInput());
}

// A size whose inverse could never be finished still starts cleanly: it is
// stopped at the time bound with nothing gone wrong before.
TEST(BadInput, SizeTooLargeToFinish) {
  RunOptions brief;
  brief.seconds = 1;
  const RunResult result = RunProgram(MATINV_PATH, "40\n1.5\n", brief);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.errors, "");
}

TEST(BadInput, NoStandardInputAtAll) {
  RunOptions closed;
  closed.close_input = true;
  RunResult result = RunProgram(MATMUL_PATH, "", closed);
  EXPECT_EQ(result.output, kFirstRows);
  EXPECT_EQ(result.status, 1);
  result = RunProgram(MATINV_PATH, "", closed);
  EXPECT_EQ(result.output, kSize);
  EXPECT_EQ(result.status, 1);
}

// Output that cannot be written is a failure: one line on standard error
// and status 2, whatever the dialogue itself ended with.
TEST(UnwritableOutput, FullDiskAndClosedOutput) {
  RunOptions full;
  full.output_file = "/dev/full";
  RunOptions closed;
  closed.close_output = true;
  struct Case {
    const char* program;
    const char* input;
    const RunOptions* options;
    const char* message;
  } cases[] = {
      {MATMUL_PATH, "1\n1\n2\n1\n3\n", &full, "matmul: cannot write the output: No space left on device\n"},
      {MATMUL_PATH, "0\n", &full, "matmul: cannot write the output: No space left on device\n"},
      {MATINV_PATH, "2\n1\n2\n2\n4\n", &full, "matinv: cannot write the output: No space left on device\n"},
      {MATMUL_PATH, "1\n1\n2\n1\n3\n", &closed, "matmul: cannot write the output: Bad file descriptor\n"},
      {MATINV_PATH, "1\n2\n", &closed, "matinv: cannot write the output: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    const RunResult result = RunProgram(c.program, c.input, *c.options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 2) << c.program << ' ' << c.input;
    EXPECT_EQ(result.errors, c.message);
  }
}

}  // namespace
}  // namespace matrix::testing
