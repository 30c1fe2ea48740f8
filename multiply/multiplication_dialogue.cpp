#include "multiply/multiplication_dialogue.h"

#include <string>

#include "common/memory_room.h"
#include "multiply/multiply.h"

namespace matrix {

namespace {

// "Please input an %iX%i matrix: \n" with the column count first.
void Announce(Console& console, int columns, int rows) {
  console.Write("Please input an " + std::to_string(columns) + "X" + std::to_string(rows) + " matrix: \n");
}

}  // namespace

int RunMultiplication(Console& console) {
  const int rows = console.ReadCount("Number of rows in the first Matrix: ");
  if (rows < 1) return console.RefuseCount("the number of rows in the first matrix");
  const int inner = console.ReadCount("Number of columns in the first Matrix: ");
  if (inner < 1) return console.RefuseCount("the number of columns in the first matrix");
  RefuseWhatCannotFit({{rows, inner}});

  // Declared in this order so that they are released as C, B, A.
  Matrix a;
  Matrix b;
  Matrix c;
  Announce(console, inner, rows);
  a = console.ReadMatrix(rows, inner);
  const int columns = console.ReadCount("Number of columns in the second Matrix: ");
  if (columns < 1) return console.RefuseCount("the number of columns in the second matrix");
  // The second matrix and the product, made while the first is kept.
  RefuseWhatCannotFit({{inner, columns}, {rows, columns}});
  Announce(console, columns, inner);
  b = console.ReadMatrix(inner, columns);
  {
    WorkProgress progress;
    const ProgressLine line = console.ShowProgress("matmul: multiplying", progress);
    c = Multiply(a, b, &progress);
  }
  console.WriteResultHeader();
  console.PrintMatrix(c, columns, "|", "|\n");
  console.WaitForKey();
  return Console::kCompleted;
}

}  // namespace matrix
