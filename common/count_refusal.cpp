/*
 * Builds the refusal line, quoting a shortened, printable copy of the answer but parsing the whole
 * of it for the count.
 */
#include "common/count_refusal.h"

#include "common/number_text.h"

namespace matrix {

std::string CountRefusal(std::string_view program, std::string_view counted, std::string_view answer) {
  constexpr std::size_t kMostQuoted = 40;
  std::string line = std::string(program) + ": " + std::string(counted) + " must be at least 1; ";
  if (answer.empty()) {
    line += "an empty answer";
  } else {
    line += '"';
    for (const char c : answer.substr(0, kMostQuoted)) line += c >= ' ' && c <= '~' ? c : '?';
    // An answer of 41 characters shows 40 and the dots; one of exactly 40 just closes the quote.
    line += answer.size() > kMostQuoted ? "...\"" : "\"";
  }
  return line + " reads as " + std::to_string(ParseCount(answer)) + "\n";
}

}  // namespace matrix
