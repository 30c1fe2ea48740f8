// The dialogues the end-to-end tests hold with both programs, as tables of
// answers, everything the program must write and its exit status. The
// cross-target check feeds the same answers to builds for other processors.
#pragma once

#include <string>
#include <vector>

namespace matrix::testing {

inline const std::string kHeader = "\nThe result is:\n";

// The entry prompts of a rows x columns matrix, padded as %5i pads.
std::string EntryPrompts(int rows, int columns);

struct RunCase {
  const char* name;
  std::string input;
  std::string expected;  // everything on standard output
  int status;
  std::string errors = {};  // everything on standard error
};

enum class Program { kMatmul, kMatinv };

struct CaseTable {
  Program program;
  std::vector<RunCase> cases;
};

std::vector<RunCase> MatmulProducts();
std::vector<RunCase> MatmulCountsBelowOne();
std::vector<RunCase> MatmulEarlyEnds();
std::vector<RunCase> MatmulLineEnds();  // CRLF, Ctrl+Z, over-long lines
std::vector<RunCase> MatmulLongOutput();
std::vector<RunCase> MatmulBadInput();
std::vector<RunCase> MatinvInverses();
std::vector<RunCase> MatinvSizesBelowOne();
std::vector<RunCase> MatinvBadInput();

// Every table above with its program.
std::vector<CaseTable> AllCaseTables();

}  // namespace matrix::testing
