// The dialogue both programs hold with the user: prompts and answers, the
// matrices typed entry by entry, the printed results and the final pause.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/element_list.h"
#include "common/line_reader.h"
#include "common/output_stream.h"
#include "common/progress_line.h"
#include "common/progress_log.h"
#include "engine/work_progress.h"

namespace matrix {

class Console {
 public:
  // Exit statuses of a run.
  static constexpr int kCompleted = 0;
  static constexpr int kCountNotPositive = 1;
  static constexpr int kOutputFailed = 2;  // the output could not be written
  static constexpr int kOutOfMemory = 3;

  // Answers come from `input_fd`, text goes to `output_fd`, a long
  // computation's progress to `error_fd`, and the final key press is read
  // from the terminal at `keyboard_path`. `program` names the program on
  // its progress lines.
  Console(int input_fd, int output_fd, int error_fd, const char* keyboard_path, std::string_view program);

  // Writes `prompt` as it is and reads the answer as a count.
  int ReadCount(std::string_view prompt);

  // Says on standard error that the answer ReadCount just read, to
  // `counted` ("the number of rows"), is below 1, and returns
  // kCountNotPositive, the run's status.
  int RefuseCount(std::string_view counted);

  // Asks for the entry at 1-based `row` and `column` and reads it as a
  // number.
  double ReadEntry(int row, int column);

  // Reads a matrix of `rows` by `columns` entries, row by row, left to
  // right. Both counts are at least 1. Answers read from a file for long
  // show the share read on a progress line, unless the prompts go to that
  // same terminal.
  Matrix ReadMatrix(int rows, int columns);

  // Writes each row of `matrix` as `left`, its first `columns` numbers side
  // by side, then `right`.
  void PrintMatrix(const Matrix& matrix, int columns, std::string_view left, std::string_view right);

  // "\nThe result is:\n", written before either program's result.
  void WriteResultHeader();

  void Write(std::string_view text);

  // The end-of-run pause, once everything written so far is out. Where the
  // output does not go to a terminal, the terminal has seen none of it: a
  // hint there says what the pause waits for.
  void WaitForKey();

  // A progress line for a computation that may take long, shown while the
  // result is returned; the dialogue's own text is not touched.
  ProgressLine ShowProgress(std::string_view doing, const WorkProgress& progress) const {
    return ProgressLine(error_fd_, doing, progress);
  }

  // The same once a minute as lines of their own on standard error, where
  // it is not a terminal (ProgressLog).
  std::unique_ptr<ProgressLog> LogProgress(std::string_view doing, const WorkProgress& progress) const {
    return std::make_unique<ProgressLog>(error_fd_, doing, progress, std::chrono::minutes(1));
  }

  // Writes out what output is still collected. False when any write of the
  // run has failed; OutputError() then tells why, as an errno value.
  bool FlushOutput();
  int OutputError() const { return output_.Error(); }

 private:
  // Writes `prompt` and reads the answer as a number.
  double ReadNumber(std::string_view prompt);

  LineReader input_;
  OutputStream output_;
  int error_fd_;
  const char* keyboard_path_;
  std::string program_;
  bool shows_reading_;
  bool output_at_terminal_;
};

}  // namespace matrix
