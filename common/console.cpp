#include "common/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "common/count_refusal.h"
#include "common/key_pause.h"
#include "common/number_text.h"

namespace matrix {

namespace {

// Writes `value` right-aligned in five characters, as printf's %5i writes
// it, and returns the end of what it wrote; `out` has room for 11.
char* PutIndex(char* out, int value) {
  if (value >= 0 && value < 100000) {
    // Every row and column number but those of vast matrices: the digits
    // from the right, spaces before them.
    char* const end = out + 5;
    char* digit = end;
    do {
      *--digit = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    std::fill(out, digit, ' ');
    return end;
  }
  char digits[11];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < 5) out = std::fill_n(out, 5 - length, ' ');
  return std::copy(digits, end, out);
}

char* Put(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

// Turns the right-aligned number in the five characters before `end` into
// the next one, which must still fit in five.
void CountUp(char* end) {
  char* digit = end - 1;
  while (*digit == '9') *digit-- = '0';
  *digit = *digit == ' ' ? '1' : static_cast<char>(*digit + 1);
}

// Columns below this keep their prompt's number in five characters, so the
// prompt of the next column is this one counted up.
constexpr int kColumnsCountedUp = 99999;

// Whether reading answers may show its progress: they come from a regular
// file, which ends when it ends, the progress goes to a terminal, and the
// prompts do not go to that same terminal.
bool ShowsReading(int input_fd, int output_fd, int error_fd) {
  struct stat input {};
  struct stat error {};
  struct stat output {};
  if (fstat(input_fd, &input) != 0 || !S_ISREG(input.st_mode)) return false;
  if (isatty(error_fd) != 1 || fstat(error_fd, &error) != 0) return false;
  return isatty(output_fd) != 1 || fstat(output_fd, &output) != 0 || output.st_rdev != error.st_rdev;
}

}  // namespace

Console::Console(int input_fd, int output_fd, int error_fd, const char* keyboard_path, std::string_view program)
    : input_(input_fd),
      output_(output_fd),
      error_fd_(error_fd),
      keyboard_path_(keyboard_path),
      program_(program),
      shows_reading_(ShowsReading(input_fd, output_fd, error_fd)),
      output_at_terminal_(isatty(output_fd) == 1) {}

int Console::ReadCount(std::string_view prompt) {
  Write(prompt);
  input_.ReadLine();
  return ParseCount(input_.Line());
}

int Console::RefuseCount(std::string_view counted) {
  // After the prompts, where both go to one terminal.
  output_.Flush();
  const std::string line = CountRefusal(program_, counted, input_.Line());
  // Nothing is left to do if standard error fails.
  [[maybe_unused]] const ssize_t ignored = write(error_fd_, line.data(), line.size());
  return kCountNotPositive;
}

double Console::ReadEntry(int row, int column) {
  char prompt[48];
  char* end = PutIndex(Put(prompt, "Row"), row);
  end = Put(PutIndex(Put(end, " Col"), column), " Data = ");
  return ReadNumber({prompt, static_cast<std::size_t>(end - prompt)});
}

double Console::ReadNumber(std::string_view prompt) {
  Write(prompt);
  input_.ReadLine();
  return ParseNumber(input_.Line());
}

Matrix Console::ReadMatrix(int rows, int columns) {
  WorkProgress progress;
  std::optional<ProgressLine> line;
  if (shows_reading_) {
    progress.Plan(static_cast<double>(rows) * columns, 0, 1);
    line.emplace(error_fd_, program_ + ": reading answers", progress);
  }
  Matrix matrix;
  for (std::int64_t r = 1; r <= rows; ++r) {
    matrix.AppendNew();
    Row& row = matrix.Last();
    // ReadEntry's prompts, the row's part written once and the column's
    // counted up: writing two numbers afresh for every entry costs about
    // as much as reading its answer.
    char prompt[48];
    char* const column_end = PutIndex(Put(PutIndex(Put(prompt, "Row"), static_cast<int>(r)), " Col"), 1);
    const std::string_view counted(prompt, static_cast<std::size_t>(Put(column_end, " Data = ") - prompt));
    for (std::int64_t c = 1; c <= columns; ++c) {
      row.AppendNew();
      if (c <= kColumnsCountedUp) {
        if (c > 1) CountUp(column_end);
        row.Last() = ReadNumber(counted);
      } else {
        row.Last() = ReadEntry(static_cast<int>(r), static_cast<int>(c));
      }
    }
    if (line) progress.Add(columns);
  }
  return matrix;
}

void Console::PrintMatrix(const Matrix& matrix, int columns, std::string_view left, std::string_view right) {
  char text[kMaxNumberText];
  for (std::uint32_t i = 0; i < matrix.Count(); ++i) {
    Write(left);
    const Row& row = matrix.At(i);
    for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(columns); ++j)
      Write({text, FormatNumber(row.At(j), text)});
    Write(right);
  }
}

void Console::WriteResultHeader() { Write("\nThe result is:\n"); }

void Console::Write(std::string_view text) { output_.Write(text); }

// What is written goes out before the wait, so a signal or a hang-up during
// it cannot lose the result.
void Console::WaitForKey() {
  output_.Flush();
  matrix::WaitForKey(keyboard_path_, output_at_terminal_ ? "" : program_ + ": press a key to end");
}

bool Console::FlushOutput() {
  output_.Flush();
  return !output_.Failed();
}

}  // namespace matrix
