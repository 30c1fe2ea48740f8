// What the end-to-end tests expect of a run: the texts both programs write,
// and one check of a whole run's bytes and status.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/program_runner.h"

namespace matrix::testing {

inline const std::string kHeader = "\nThe result is:\n";

// The entry prompts of a rows x columns matrix, padded as %5i pads.
inline std::string EntryPrompts(int rows, int columns) {
  std::string text;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      char prompt[64];
      std::snprintf(prompt, sizeof prompt, "Row%5i Col%5i Data = ", r, c);
      text += prompt;
    }
  }
  return text;
}

struct RunCase {
  const char* name;
  std::string input;
  std::string expected;  // everything on standard output
  int status;
};

// Runs `program` on the case's input: it must end by itself, with the
// expected bytes, the expected status and nothing on standard error.
inline void ExpectRuns(const char* program, const RunCase& c) {
  const RunResult result = RunProgram(program, c.input);
  ASSERT_FALSE(result.timed_out) << c.name;
  EXPECT_EQ(result.signal, 0) << c.name;
  EXPECT_EQ(result.output, c.expected) << c.name;
  EXPECT_EQ(result.status, c.status) << c.name;
  EXPECT_EQ(result.errors, "") << c.name;
}

}  // namespace matrix::testing
