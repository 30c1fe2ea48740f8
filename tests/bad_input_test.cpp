// Both programs fed what no user should type, and run where their output
// cannot be written: no crash, nothing past the buffer, the documented text
// and an honest exit status.
#include <gtest/gtest.h>

#include <string>

#include "tests/dialogue_expectations.h"

namespace matrix::testing {
namespace {

const std::string kFirstRows = "Number of rows in the first Matrix: ";
const std::string kFirstColumns = "Number of columns in the first Matrix: ";
const std::string kSize = "Number of rows: ";
const std::string kOneByOne =
    kFirstRows + kFirstColumns + "Please input an 1X1 matrix: \nRow    1 Col    1 Data = " +
    "Number of columns in the second Matrix: Please input an 1X1 matrix: \nRow    1 Col    1 Data = " + kHeader;

struct BadInput {
  const char* program;
  RunCase run;
};

TEST(BadInput, Table) {
  const std::string noise("\xde\xad\xbe\xef\x00\x01\x7f\x80\xff\n\x1b[A\x9b\x85\xa0", 16);
  const std::string noise_line("\x01\x02\xfe\x00\x1b[A\xc3\x28\x7f\r\r", 12);
  const BadInput cases[] = {
      {MATMUL_PATH, {"NUL before a count", std::string("\0003\n", 3), kFirstRows, 1}},
      {MATMUL_PATH, {"NUL inside an entry", std::string("1\n1\n7\0005\n1\n3\n", 12), kOneByOne + "|   21|\n", 0}},
      {MATMUL_PATH, {"noise for a count", noise, kFirstRows, 1}},
      {MATMUL_PATH, {"noise for entries", "1\n1\n" + noise_line + "\n1\n" + noise_line, kOneByOne + "|    0|\n", 0}},
      {MATINV_PATH, {"noise for matinv", noise, kSize, 1}},
      {MATMUL_PATH, {"count 2^31", "2147483648\n", kFirstRows, 1}},
      {MATINV_PATH, {"count 2^31 for matinv", "2147483648\n", kSize, 1}},
      {MATMUL_PATH, {"twenty nines, then zero", "99999999999999999999\n0\n", kFirstRows + kFirstColumns, 1}},
      {MATMUL_PATH, {"2^32 + 1 reads as 1", "4294967297\n1\n2\n1\n3\n", kOneByOne + "|    6|\n", 0}},
      {MATINV_PATH,
       {"input ends inside a line", "1\n0.2", kSize + "Row    1 Col    1 Data = " + kHeader + "|      5  |\n", 0}},
      {MATINV_PATH,
       {"a megabyte line for matinv", "1\n" + std::string(1 << 20, '4') + "\n",
        kSize + "Row    1 Col    1 Data = " + kHeader + "|      0  |\n", 0}},
  };
  for (const auto& c : cases) ExpectRuns(c.program, c.run);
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
