// One check of a whole run of a program: its bytes and its status.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dialogue_cases.h"
#include "tests/program_runner.h"

namespace matrix::testing {

// Runs `program` on the case's input: it must end by itself, with the
// expected bytes, the expected status and what it must say on standard
// error, most often nothing.
inline void ExpectRuns(const char* program, const RunCase& c) {
  const RunResult result = RunProgram(program, c.input);
  ASSERT_FALSE(result.timed_out) << c.name;
  EXPECT_EQ(result.signal, 0) << c.name;
  EXPECT_EQ(result.output, c.expected) << c.name;
  EXPECT_EQ(result.status, c.status) << c.name;
  EXPECT_EQ(result.errors, c.errors) << c.name;
}

inline void ExpectRuns(const char* program, const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) ExpectRuns(program, c);
}

// Runs `program` on `input` on all processors and under `taskset -c 0`:
// both must complete with the same bytes. Returns the output.
inline std::string ExpectSameOnOneProcessorAndOnAll(const char* program, const std::string& input) {
  const RunResult all = RunProgram(program, input);
  const RunResult one = RunProgram({"/usr/bin/taskset", "-c", "0", program}, input);
  EXPECT_FALSE(all.timed_out);
  EXPECT_FALSE(one.timed_out);
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(one.status, 0);
  EXPECT_TRUE(all.output == one.output) << "the outputs differ";
  return all.output;
}

}  // namespace matrix::testing
