// matmul run as a user would run it with answers piped in: the exact bytes
// it prints and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/dialogue_expectations.h"

namespace matrix::testing {
namespace {

const std::string kFirstRows = "Number of rows in the first Matrix: ";
const std::string kFirstColumns = "Number of columns in the first Matrix: ";
const std::string kSecondColumns = "Number of columns in the second Matrix: ";
const std::string kControlZ = "\x1a";

std::string Announce(const std::string& columns, const std::string& rows) {
  return "Please input an " + columns + "X" + rows + " matrix: \n";
}

// Everything matmul writes before the result rows of an r x n by n x m run.
std::string Dialogue(int r, int n, int m) {
  return kFirstRows + kFirstColumns + Announce(std::to_string(n), std::to_string(r)) + EntryPrompts(r, n) +
         kSecondColumns + Announce(std::to_string(m), std::to_string(n)) + EntryPrompts(n, m) + kHeader;
}

TEST(Matmul, PrintsTheFramedProduct) {
  const RunCase cases[] = {
      {"2x2 by 2x2", "2\n2\n1\n2\n3\n4\n2\n5\n6\n7\n8\n", Dialogue(2, 2, 2) + "|   19   22|\n|   43   50|\n", 0},
      {"2x2 by 2x1", "2\n2\n1\n2\n3\n4\n1\n5\n6\n", Dialogue(2, 2, 1) + "|   17|\n|   39|\n", 0},
      {"1x1 by 1x1", "1\n1\n2\n1\n3\n", Dialogue(1, 1, 1) + "|    6|\n", 0},
      {"sum of tenths", "1\n2\n1\n1\n1\n0.1\n0.2\n", Dialogue(1, 2, 1) + "|  0.3|\n", 0},
      {"wide entries run together", "1\n1\n1\n2\n0.333333333\n-0.166666666\n",
       Dialogue(1, 1, 2) + "|0.333333-0.166667|\n", 0},
      {"exponent form", "1\n1\n1\n1\n1.234567e6\n", Dialogue(1, 1, 1) + "|1.23457e+006|\n", 0},
      {"products cancel beyond the double range", "1\n2\n1e200\n1e200\n1\n1e200\n-1e200\n",
       Dialogue(1, 2, 1) + "|    0|\n", 0},
      {"partial sum beyond the double range", "1\n2\n1e308\n1e308\n1\n10\n-9\n", Dialogue(1, 2, 1) + "|1e+308|\n", 0},
      {"overflowing product", "1\n1\n1e200\n1\n1e200\n", Dialogue(1, 1, 1) + "|1.#INF|\n", 0},
      {"not-a-number entry", "1\n2\n1e999\n1\n1\n0\n-1e999\n", Dialogue(1, 2, 1) + "|-1.#IND|\n", 0},
      {"answers that are not numbers", "1\n1\nabc\n1\n4\n", Dialogue(1, 1, 1) + "|    0|\n", 0},
      {"signed zero prints unsigned", "1\n1\n-0\n1\n5\n", Dialogue(1, 1, 1) + "|    0|\n", 0},
      {"count with trailing text", " 1xyz\n+1\n2\n1.9\n3\n", Dialogue(1, 1, 1) + "|    6|\n", 0},
  };
  for (const auto& c : cases) ExpectRuns(MATMUL_PATH, c);
}

TEST(Matmul, EndsWithStatusOneAtACountBelowOne) {
  const RunCase cases[] = {
      {"first count zero", "0\n1\n1\n", kFirstRows, 1},
      {"first count negative", "-3\n", kFirstRows, 1},
      {"first count not a number", "abc\n2\n", kFirstRows, 1},
      {"first count wraps negative", "2147483648\n", kFirstRows, 1},
      {"second count zero", "2\n0\n", kFirstRows + kFirstColumns, 1},
      {"third count zero after the first matrix", "1\n2\n5\n6\n0\n7\n",
       kFirstRows + kFirstColumns + Announce("2", "1") + EntryPrompts(1, 2) + kSecondColumns, 1},
      {"third count not a number", "1\n1\n5\nx\n",
       kFirstRows + kFirstColumns + Announce("1", "1") + EntryPrompts(1, 1) + kSecondColumns, 1},
      {"no input at all", "", kFirstRows, 1},
  };
  for (const auto& c : cases) ExpectRuns(MATMUL_PATH, c);
}

TEST(Matmul, InputThatEndsEarlyRepeatsItsLastLine) {
  const RunCase cases[] = {
      // The last line 2.7 answers the third count as 2 and every entry as 2.7.
      {"last line without newline", "1\n1\n2.7", Dialogue(1, 1, 2) + "| 7.29 7.29|\n", 0},
      {"last line with newline", "1\n1\n2.7\n", Dialogue(1, 1, 2) + "| 7.29 7.29|\n", 0},
      {"last line read as a count of zero", "1\n1\n0.5\n",
       kFirstRows + kFirstColumns + Announce("1", "1") + EntryPrompts(1, 1) + kSecondColumns, 1},
      {"ends after the counts", "2\n1\n", Dialogue(2, 1, 1) + "|    1|\n|    1|\n", 0},
  };
  for (const auto& c : cases) ExpectRuns(MATMUL_PATH, c);
}

TEST(Matmul, CarriageReturnsAndControlZ) {
  const RunCase cases[] = {
      {"CRLF lines", "2\r\n2\r\n1\r\n2\r\n3\r\n4\r\n2\r\n5\r\n6\r\n7\r\n8\r\n",
       Dialogue(2, 2, 2) + "|   19   22|\n|   43   50|\n", 0},
      // Ctrl+Z ends the input: the 3 before it is the last line.
      {"control Z after a line", "1\n1\n3\n" + kControlZ + "2\n9\n9\n", Dialogue(1, 1, 3) + "|    9    9    9|\n", 0},
      {"control Z inside a line", "1\n1\n3" + kControlZ + "2\n9\n9\n", Dialogue(1, 1, 3) + "|    9    9    9|\n", 0},
      {"control Z at the start", kControlZ + "1\n1\n", kFirstRows, 1},
  };
  for (const auto& c : cases) ExpectRuns(MATMUL_PATH, c);
}

TEST(Matmul, OverLongLinesKeepTheirFirst1023Characters) {
  const std::string spaces(1022, ' ');
  const RunCase cases[] = {
      // The 9 beyond the first 1023 characters is dropped, not read as the next answer.
      {"rest of the line dropped", "1\n3" + spaces + "9\n1\n2\n3\n1\n1\n1\n1\n", Dialogue(1, 3, 1) + "|    6|\n", 0},
      {"digit at character 1023 kept", "1\n1\n" + spaces + "5\n1\n2\n", Dialogue(1, 1, 1) + "|   10|\n", 0},
      {"digit at character 1024 dropped", "1\n1\n4\n" + spaces + " 5\n",
       kFirstRows + kFirstColumns + Announce("1", "1") + EntryPrompts(1, 1) + kSecondColumns, 1},
      {"a megabyte line", "1\n1\n" + std::string(1 << 20, '7') + "\n1\n1\n", Dialogue(1, 1, 1) + "|1.#INF|\n", 0},
  };
  for (const auto& c : cases) ExpectRuns(MATMUL_PATH, c);
}

TEST(Matmul, OutputLongerThanItsBufferArrivesWhole) {
  std::string input = "1\n1\n2\n700\n";
  std::string row = "|";
  for (int k = 1; k <= 700; ++k) {
    input += std::to_string(k) + "\n";
    char text[16];
    std::snprintf(text, sizeof text, "%5d", 2 * k);
    row += text;
  }
  ExpectRuns(MATMUL_PATH, {"700 columns", input, Dialogue(1, 1, 700) + row + "|\n", 0});
}

// A product large enough to be spread over threads, with entries whose
// products often leave the double range among decimals, gives the same
// bytes on one processor as on all of them.
TEST(Matmul, TheSameBytesOnOneProcessorAndOnAll) {
  const int n = 240;
  std::mt19937_64 random(9);
  std::uniform_int_distribution<int> thousandths(-9999, 9999);
  std::uniform_int_distribution<int> exponent(-170, 160);
  std::string input = std::to_string(n) + "\n" + std::to_string(n) + "\n";
  for (int matrix = 0; matrix < 2; ++matrix) {
    for (int e = 0; e < n * n; ++e) {
      input += std::to_string(thousandths(random) / 1000.0);
      if (e % 3 == 0) {
        input += 'e';
        input += std::to_string(exponent(random));
      }
      input += "\n";
    }
    if (matrix == 0) input += std::to_string(n) + "\n";
  }
  const RunResult all = RunProgram(MATMUL_PATH, input);
  const RunResult one = RunProgram({"/usr/bin/taskset", "-c", "0", MATMUL_PATH}, input);
  ASSERT_FALSE(all.timed_out);
  ASSERT_FALSE(one.timed_out);
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(one.status, 0);
  const std::size_t header = all.output.find(kHeader);
  ASSERT_NE(header, std::string::npos);
  EXPECT_EQ(std::count(all.output.begin() + static_cast<std::ptrdiff_t>(header), all.output.end(), '\n'), n + 2);
  EXPECT_TRUE(all.output == one.output) << "the outputs differ";
}

}  // namespace
}  // namespace matrix::testing
