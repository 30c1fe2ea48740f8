/*
 * Builds the end-to-end cases for both programs: the answers typed, the bytes standard output must
 * hold, the exit status and the text on standard error. The local helpers compose the expected
 * output from the same questions and prompts, so a table entry has to spell out little more than
 * its result rows. A run that stops at a refused count expects the questions up to that count and
 * a message from Refused. AllCaseTables gathers the tables and pairs them with their programs. The
 * helpers read string constants set up at program start, so the tables are to be built after that,
 * not from another file's static initializer.
 */
#include "tests/dialogue_cases.h"

#include <cstdio>

namespace matrix::testing {

namespace {

// The questions end without a newline. The answers arrive on standard input and are no part of the
// expected output, so successive questions stand on one line there.
const std::string kFirstRows = "Number of rows in the first Matrix: ";
const std::string kFirstColumns = "Number of columns in the first Matrix: ";
const std::string kSecondColumns = "Number of columns in the second Matrix: ";
const std::string kSize = "Number of rows: ";
// Kept as a string of its own because a hex escape takes in all hex digits after it: written in
// one literal with a following 2, it would become \x1a2.
const std::string kControlZ = "\x1a";

// The line on standard error where a count below 1 ends a run.
std::string Refused(const char* program, const char* counted, const std::string& read) {
  // `read` is the whole closing clause, quotes included. Rows(kZero) gives: matinv: the number of
  // rows must be at least 1; "0" reads as 0.
  return std::string(program) + ": " + counted + " must be at least 1; " + read + "\n";
}
std::string FirstRows(const std::string& read) {
  return Refused("matmul", "the number of rows in the first matrix", read);
}
std::string FirstColumns(const std::string& read) {
  return Refused("matmul", "the number of columns in the first matrix", read);
}
std::string SecondColumns(const std::string& read) {
  return Refused("matmul", "the number of columns in the second matrix", read);
}
std::string Rows(const std::string& read) { return Refused("matinv", "the number of rows", read); }
// Has no quoted text, as there is nothing to quote. It serves both for input without a byte and
// for input that starts with Ctrl+Z.
const std::string kEmpty = "an empty answer reads as 0";
const std::string kZero = "\"0\" reads as 0";

// Columns come first, the reverse of how sizes are passed elsewhere here: a matrix of 1 row and 2
// columns is announced as 2X1.
std::string Announce(const std::string& columns, const std::string& rows) {
  return "Please input an " + columns + "X" + rows + " matrix: \n";
}

// Everything matmul writes before the result rows of an r x n by n x m run.
std::string Dialogue(int r, int n, int m) {
  // The first matrix is r x n and the second n x m, so Dialogue(1, 3, 1) announces 3X1 with three
  // prompts, then 1X3 with three more. The newline that opens kHeader ends the line of the last
  // prompt.
  return kFirstRows + kFirstColumns + Announce(std::to_string(n), std::to_string(r)) + EntryPrompts(r, n) +
         kSecondColumns + Announce(std::to_string(m), std::to_string(n)) + EntryPrompts(n, m) + kHeader;
}

// Everything matinv writes before its result for an n x n matrix.
std::string Dialogue(int n) { return kSize + EntryPrompts(n, n) + kHeader; }

// The answers for an n x n matrix of `entry` on its diagonal, and above it
// where `bidiagonal`, zeros elsewhere.
std::string DiagonalAnswers(int n, const std::string& entry, bool bidiagonal) {
  std::string answers = std::to_string(n) + "\n";
  for (int r = 0; r < n; ++r) {
    // Answers go row by row, the order in which EntryPrompts asks for them. For n = 2 with
    // `bidiagonal` the four are entry, entry, 0, entry; without it, entry, 0, 0, entry.
    for (int c = 0; c < n; ++c) answers += (c == r || (bidiagonal && c == r + 1) ? entry : "0") + "\n";
  }
  return answers;
}

// Infinity over infinity on the diagonal of an n x n inverse, zeros
// elsewhere.
std::string NotANumberDiagonal(int n) {
  std::string rows;
  for (int r = 0; r < n; ++r) {
    rows += "|  ";
    // A zero is padded to five characters, while -1.#IND takes seven and gets no space before it.
    // For n = 2 the first row is "|  -1.#IND    0  |".
    for (int c = 0; c < n; ++c) rows += c == r ? "-1.#IND" : "    0";
    rows += "  |\n";
  }
  return rows;
}

// Bytes no user should type, zero bytes among them.
const std::string kNoise("\xde\xad\xbe\xef\x00\x01\x7f\x80\xff\n\x1b[A\x9b\x85\xa0", 16);
// The length is given because the fourth byte is zero: without it the string would end after three
// bytes. There is no newline at the end, so a case that needs one adds it.
const std::string kNoiseLine("\x01\x02\xfe\x00\x1b[A\xc3\x28\x7f\r\r", 12);
// Its first line as a refused count quotes it, none of its bytes as they are.
const std::string kNoiseRead = "\"?????????\" reads as 0";

}  // namespace

// Rows and columns count from 1, and the column runs fastest. The prompts follow one another
// without a newline.
std::string EntryPrompts(int rows, int columns) {
  std::string text;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      char prompt[64];
      // A prompt is 25 characters while both numbers fit in five. Even two numbers of eleven
      // characters make 37, well within the buffer.
      std::snprintf(prompt, sizeof prompt, "Row%5i Col%5i Data = ", r, c);
      text += prompt;
    }
  }
  return text;
}

// Covers how products are added and how numbers are read and printed. Cells are at least five
// characters wide with no separator, so 0.333333 and -0.166667 touch. `errors` is left out, which
// means that standard error must stay empty.
std::vector<RunCase> MatmulProducts() {
  // The partial sum case adds 1e309, beyond a double, and -9e308; the expected 1e+308 appears only
  // if the sum is not cut to a double on the way. In the not-a-number case, infinity times 0
  // spoils the sum whatever follows. In the last case the counts " 1xyz", "+1" and "1.9" all read
  // as 1, so the result is 2 times 3.
  return {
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
}

// The expected output breaks off right after the question whose answer is refused, without a
// newline, and the status is 1. Both counts of the first matrix are asked before it is announced,
// so a refused second count leaves no announcement, while a refused third one follows the first
// matrix's prompts.
std::vector<RunCase> MatmulCountsBelowOne() {
  return {
      {"first count zero", "0\n1\n1\n", kFirstRows, 1, FirstRows(kZero)},
      {"first count negative", "-3\n", kFirstRows, 1, FirstRows("\"-3\" reads as -3")},
      {"first count not a number", "abc\n2\n", kFirstRows, 1, FirstRows("\"abc\" reads as 0")},
      {"first count wraps negative", "2147483648\n", kFirstRows, 1, FirstRows("\"2147483648\" reads as -2147483648")},
      {"second count zero", "2\n0\n", kFirstRows + kFirstColumns, 1, FirstColumns(kZero)},
      {"third count zero after the first matrix", "1\n2\n5\n6\n0\n7\n",
       kFirstRows + kFirstColumns + Announce("2", "1") + EntryPrompts(1, 2) + kSecondColumns, 1, SecondColumns(kZero)},
      {"third count not a number", "1\n1\n5\nx\n",
       kFirstRows + kFirstColumns + Announce("1", "1") + EntryPrompts(1, 1) + kSecondColumns, 1,
       SecondColumns("\"x\" reads as 0")},
      {"no input at all", "", kFirstRows, 1, FirstRows(kEmpty)},
  };
}

// When the input runs out, its last line answers the remaining questions, with or without a final
// newline. In the last case "2\n1\n" gives two rows and one column, and the 1 then serves as both
// entries, the third count and the second matrix's entry, so both results are 1.
std::vector<RunCase> MatmulEarlyEnds() {
  return {
      // The last line 2.7 answers the third count as 2 and every entry as 2.7.
      {"last line without newline", "1\n1\n2.7", Dialogue(1, 1, 2) + "| 7.29 7.29|\n", 0},
      {"last line with newline", "1\n1\n2.7\n", Dialogue(1, 1, 2) + "| 7.29 7.29|\n", 0},
      {"last line read as a count of zero", "1\n1\n0.5\n",
       kFirstRows + kFirstColumns + Announce("1", "1") + EntryPrompts(1, 1) + kSecondColumns, 1,
       SecondColumns("\"0.5\" reads as 0")},
      {"ends after the counts", "2\n1\n", Dialogue(2, 1, 1) + "|    1|\n|    1|\n", 0},
  };
}

std::vector<RunCase> MatmulLineEnds() {
  // One short of the 1023 characters kept of a line. A digit placed after these spaces is
  // character 1023 and counts; one more space moves it to 1024, where it is lost and the line
  // reads as 0. After a leading 3 the spaces fill the line exactly, so the 9 behind them is
  // dropped.
  const std::string spaces(1022, ' ');
  return {
      {"CRLF lines", "2\r\n2\r\n1\r\n2\r\n3\r\n4\r\n2\r\n5\r\n6\r\n7\r\n8\r\n",
       Dialogue(2, 2, 2) + "|   19   22|\n|   43   50|\n", 0},
      // Ctrl+Z ends the input: the 3 before it is the last line.
      {"control Z after a line", "1\n1\n3\n" + kControlZ + "2\n9\n9\n", Dialogue(1, 1, 3) + "|    9    9    9|\n", 0},
      {"control Z inside a line", "1\n1\n3" + kControlZ + "2\n9\n9\n", Dialogue(1, 1, 3) + "|    9    9    9|\n", 0},
      {"control Z at the start", kControlZ + "1\n1\n", kFirstRows, 1, FirstRows(kEmpty)},
      // The 9 beyond the first 1023 characters is dropped, not read as the next answer.
      {"rest of the line dropped", "1\n3" + spaces + "9\n1\n2\n3\n1\n1\n1\n1\n", Dialogue(1, 3, 1) + "|    6|\n", 0},
      {"digit at character 1023 kept", "1\n1\n" + spaces + "5\n1\n2\n", Dialogue(1, 1, 1) + "|   10|\n", 0},
      {"digit at character 1024 dropped", "1\n1\n4\n" + spaces + " 5\n",
       kFirstRows + kFirstColumns + Announce("1", "1") + EntryPrompts(1, 1) + kSecondColumns, 1,
       SecondColumns("\"" + std::string(40, ' ') + "...\" reads as 0")},
      {"a megabyte line", "1\n1\n" + std::string(1 << 20, '7') + "\n1\n1\n", Dialogue(1, 1, 1) + "|1.#INF|\n", 0},
  };
}

// Multiplies the 1x1 matrix 2 by a row of 1 to 700, so cell k must be 2k. The largest, 1400, has
// four digits, so the cells are all five wide and the row is 3503 bytes with its bars and newline.
std::vector<RunCase> MatmulLongOutput() {
  std::string input = "1\n1\n2\n700\n";
  std::string row = "|";
  for (int k = 1; k <= 700; ++k) {
    input += std::to_string(k) + "\n";
    char text[16];
    std::snprintf(text, sizeof text, "%5d", 2 * k);
    row += text;
  }
  return {{"700 columns, more than the output buffer", input, Dialogue(1, 1, 700) + row + "|\n", 0}};
}

// The literals with a zero byte pass their length, or the string would stop there. \000 is a full
// octal escape of three digits, so the 3 or 5 after it is a character of its own. An entry ends at
// the zero byte: 7 is read, and 7 times 3 is 21.
std::vector<RunCase> MatmulBadInput() {
  const std::string one_by_one = Dialogue(1, 1, 1);
  return {
      {"NUL before a count", std::string("\0003\n", 3), kFirstRows, 1, FirstRows("\"?3\" reads as 0")},
      {"NUL inside an entry", std::string("1\n1\n7\0005\n1\n3\n", 12), one_by_one + "|   21|\n", 0},
      {"noise for a count", kNoise, kFirstRows, 1, FirstRows(kNoiseRead)},
      {"noise for entries", "1\n1\n" + kNoiseLine + "\n1\n" + kNoiseLine, one_by_one + "|    0|\n", 0},
      {"count 2^31", "2147483648\n", kFirstRows, 1, FirstRows("\"2147483648\" reads as -2147483648")},
      {"twenty nines, then zero", "99999999999999999999\n0\n", kFirstRows + kFirstColumns, 1, FirstColumns(kZero)},
      {"2^32 + 1 reads as 1", "4294967297\n1\n2\n1\n3\n", one_by_one + "|    6|\n", 0},
  };
}

// Rows have two extra spaces inside each bar, unlike those of matmul. A determinant that is zero
// or not a number gives the message in place of rows.
std::vector<RunCase> MatinvInverses() {
  // The determinant 1e-400 is not zero, yet becomes 0 as a double: 1e-200 over 0 prints 1.#INF and
  // 0 over 0 prints -1.#IND, with no message. With a determinant of minus infinity, finite minors
  // give 0 and the infinite one gives -1.#IND.
  return {
      {"2x2", "2\n4\n7\n2\n6\n", Dialogue(2) + "|    0.6 -0.7  |\n|   -0.2  0.4  |\n", 0},
      {"singular", "2\n1\n2\n2\n4\n", Dialogue(2) + "Noninvertital!!!\n", 0},
      {"1x1", "1\n2\n", Dialogue(1) + "|    0.5  |\n", 0},
      {"1x1 zero", "1\n0\n", Dialogue(1) + "Noninvertital!!!\n", 0},
      {"identity, zeros unsigned", "2\n1\n0\n0\n1\n", Dialogue(2) + "|      1    0  |\n|      0    1  |\n", 0},
      {"not-a-number determinant", "2\n1e999\n1\n1\n0\n", Dialogue(2) + "Noninvertital!!!\n", 0},
      {"determinant below the double range", "2\n1e-200\n0\n0\n1e-200\n",
       Dialogue(2) + "|  1.#INF-1.#IND  |\n|  -1.#IND1.#INF  |\n", 0},
      {"minus infinite determinant", "2\n1\n1e999\n1\n1\n", Dialogue(2) + "|      0-1.#IND  |\n|      0    0  |\n", 0},
      {"input ends early", "2\n3\n", Dialogue(2) + "Noninvertital!!!\n", 0},
      // Nearly singular: the digits follow from the order in which each
      // minor's terms are added (built from the columns of the matrix, an
      // entry that the rows would give as 1.04659e-008 prints as 0).
      {"order of the additions",
       "4\n1.1\n0.1\n0.3\n1.1\n1.1\n0.1\n3.7\n1.1\n0.01\n1.3\n0.7\n-1.3\n2.210000001\n1.5\n4.7\n0.9\n",
       Dialogue(4) + "|  -1e+009-1e+009-1e+0091e+009  |\n"
                     "|  9.23718e+0089.23718e+0089.23718e+008-9.23718e+008  |\n"
                     "|  -0.2941180.294118    0    0  |\n"
                     "|  9.16026e+0089.16026e+0089.16026e+008-9.16026e+008  |\n",
       0},
      // Exact in double arithmetic, wrong where intermediate results keep
      // more precision (the x87 unit prints the message instead).
      {"cancellation that must be exact", "3\n21.71\n96.44\n-3\n8\n0\n-24.00\n21.71\n96.44\n-3\n",
       Dialogue(3) + "|  -2.4237e+014    02.4237e+014  |\n"
                     "|  5.20477e+013    0-5.20477e+013  |\n"
                     "|  -8.079e+013    08.079e+013  |\n",
       0},
      // Past the extended format's range: seventeen factors of 1e-300 are
      // below its smallest denormal, seventeen of 1e300 past its largest
      // number, and an infinite prefix times a zero is not a number.
      {"terms below the extended range", DiagonalAnswers(17, "1e-300", false), Dialogue(17) + "Noninvertital!!!\n", 0},
      {"infinite terms over infinite minors", DiagonalAnswers(18, "1e300", false),
       Dialogue(18) + NotANumberDiagonal(18), 0},
      {"an infinite prefix meets a zero", DiagonalAnswers(19, "1e300", false), Dialogue(19) + "Noninvertital!!!\n", 0},
      {"a bidiagonal past the extended range", DiagonalAnswers(20, "1e300", true), Dialogue(20) + "Noninvertital!!!\n",
       0},
  };
}

// matinv asks for a single count, so its first question is all that standard output holds here.
std::vector<RunCase> MatinvSizesBelowOne() {
  return {
      {"zero", "0\n1\n", kSize, 1, Rows(kZero)},
      {"negative", "-1\n", kSize, 1, Rows("\"-1\" reads as -1")},
      {"not a number", "x\n", kSize, 1, Rows("\"x\" reads as 0")},
      {"no input", "", kSize, 1, Rows(kEmpty)},
  };
}

// The noise counts up to its first newline: nine bytes, quoted as nine question marks. A last line
// cut off without a newline is still an answer, so 0.2 gives 5. A megabyte of fours reads as
// infinity, whose inverse prints as 0.
std::vector<RunCase> MatinvBadInput() {
  return {
      {"noise for matinv", kNoise, kSize, 1, Rows(kNoiseRead)},
      {"count 2^31 for matinv", "2147483648\n", kSize, 1, Rows("\"2147483648\" reads as -2147483648")},
      {"input ends inside a line", "1\n0.2", Dialogue(1) + "|      5  |\n", 0},
      {"a megabyte line for matinv", "1\n" + std::string(1 << 20, '4') + "\n", Dialogue(1) + "|      0  |\n", 0},
  };
}

// A new table must be listed here to reach the cross-target check. That check numbers its files in
// this order, so a case added in the middle renumbers those after it.
std::vector<CaseTable> AllCaseTables() {
  return {
      {Program::kMatmul, MatmulProducts()},   {Program::kMatmul, MatmulCountsBelowOne()},
      {Program::kMatmul, MatmulEarlyEnds()},  {Program::kMatmul, MatmulLineEnds()},
      {Program::kMatmul, MatmulLongOutput()}, {Program::kMatmul, MatmulBadInput()},
      {Program::kMatinv, MatinvInverses()},   {Program::kMatinv, MatinvSizesBelowOne()},
      {Program::kMatinv, MatinvBadInput()},
  };
}

}  // namespace matrix::testing
