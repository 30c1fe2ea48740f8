#include "common/console.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "common/key_pause.h"
#include "common/number_text.h"

namespace matrix {

namespace {

// Appends `value` right-aligned in five characters, as printf's %5i writes it.
void AppendIndex(std::string& text, int value) {
  char digits[16];
  const auto length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  if (length < 5) text.append(5 - length, ' ');
  text.append(digits, length);
}

}  // namespace

Console::Console(int input_fd, int output_fd, const char* keyboard_path)
    : input_(input_fd), output_(output_fd), keyboard_path_(keyboard_path) {}

int Console::ReadCount(std::string_view prompt) {
  Write(prompt);
  input_.ReadLine();
  return ParseCount(input_.Line());
}

double Console::ReadEntry(int row, int column) {
  std::string prompt = "Row";
  AppendIndex(prompt, row);
  prompt += " Col";
  AppendIndex(prompt, column);
  prompt += " Data = ";
  Write(prompt);
  input_.ReadLine();
  return ParseNumber(input_.Line());
}

Matrix Console::ReadMatrix(int rows, int columns) {
  Matrix matrix;
  for (std::int64_t r = 1; r <= rows; ++r) {
    matrix.AppendNew();
    Row& row = matrix.Last();
    for (std::int64_t c = 1; c <= columns; ++c) {
      row.AppendNew();
      row.Last() = ReadEntry(static_cast<int>(r), static_cast<int>(c));
    }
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

void Console::WaitForKey() { matrix::WaitForKey(keyboard_path_); }

bool Console::FlushOutput() {
  output_.Flush();
  return !output_.Failed();
}

}  // namespace matrix
