// The number parser on arbitrary text. It never yields not-a-number, stops
// at the longest number (a character that cannot continue one changes
// nothing), a minus sign before a number negates it exactly, and a text made
// only of a plain decimal number reads as strtod reads it.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/number_text.h"

namespace {

bool Same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Digits with at most one point, then optionally e, a sign and digits;
// nothing else.
bool PlainDecimal(const std::string& text) {
  std::size_t i = 0, digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i == text.size() && i > start;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double value = matrix::ParseNumber(text);
  if (std::isnan(value)) __builtin_trap();
  if (!Same(value, matrix::ParseNumber(text + "#"))) __builtin_trap();
  const auto digit = [&text](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  if (digit(0) || (!text.empty() && text[0] == '.' && digit(1))) {
    if (!Same(-value, matrix::ParseNumber("-" + text))) __builtin_trap();
  }
  if (PlainDecimal(text) && text.size() < 1024 && !Same(value, std::strtod(text.c_str(), nullptr))) __builtin_trap();
  return 0;
}
