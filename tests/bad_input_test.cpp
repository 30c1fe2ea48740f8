// Both programs fed what no user should type, and run where their output
// cannot be written: no crash, nothing past the buffer, the documented text
// and an honest exit status.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/dialogue_expectations.h"

namespace matrix::testing {
namespace {

const std::string kFirstRows = "Number of rows in the first Matrix: ";
const std::string kSize = "Number of rows: ";
const std::string kFirstColumns = "Number of columns in the first Matrix: ";
const std::string kSecondColumns = "Number of columns in the second Matrix: ";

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

// Counts whose matrices cannot fit in the memory the process may have are
// refused as soon as they are read, not after gigabytes of answers: the
// prompts so far, one line naming the need, status 3. The limit makes sure
// they cannot fit on any machine.
TEST(BadInput, MatricesThatCannotFitAreRefusedAtOnce) {
  RunOptions limited;
#ifndef MATRIX_SANITIZED
  // Sanitizers reserve more address space than that; there the machine's
  // memory and swap are the limit.
  limited.address_space = std::size_t{8} << 30;
#endif
  limited.seconds = 10;
  std::string product_too_large = "10000\n1\n";
  for (int e = 0; e < 10000; ++e) product_too_large += "1\n";
  product_too_large += "100000000\n";
  struct Case {
    const char* program;
    std::string input;
    std::string output;   // the whole output, or for "" the end below
    std::string refusal;  // before the figure of bytes
    const char* unit;
  } cases[] = {
      {MATINV_PATH, "100000\n1\n", kSize, "matinv: a 100000x100000 matrix needs about ", "GB"},
      {MATMUL_PATH, "100000\n100000\n1\n", kFirstRows + kFirstColumns, "matmul: a 100000x100000 matrix needs about ",
       "GB"},
      {MATMUL_PATH, "2\n2\n1\n1\n1\n1\n2000000000\n",
       kFirstRows + kFirstColumns + "Please input an 2X2 matrix: \n" + EntryPrompts(2, 2) + kSecondColumns,
       "matmul: a 2x2000000000 matrix needs about ", "GB"},
      // The second matrix fits; the product, kept beside it, cannot.
      {MATMUL_PATH, product_too_large, "", "matmul: a 10000x100000000 matrix needs about ", "TB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    const RunResult result = RunProgram(c.program, c.input, limited);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 3);
    if (c.output.empty()) {
      EXPECT_TRUE(result.output.ends_with("Row10000 Col    1 Data = " + kSecondColumns));
    } else {
      EXPECT_EQ(result.output, c.output);
    }
    const std::regex refusal(c.refusal + "[0-9]+ " + c.unit + "; out of memory\n");
    EXPECT_TRUE(std::regex_match(result.errors, refusal)) << result.errors;
  }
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
      {MATMUL_PATH, "0\n", &full,
       "matmul: the number of rows in the first matrix must be at least 1; \"0\" reads as 0\n"
       "matmul: cannot write the output: No space left on device\n"},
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
