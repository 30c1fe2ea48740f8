#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "common/number_text.h"

namespace matrix {

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

// Beyond this many decimal places, in either direction, every answer line
// (at most 1023 digits) is already far outside double's range; clamping the
// exponent there keeps the arithmetic small without changing any result.
constexpr std::int64_t kExponentClamp = 100000;

}  // namespace

int ParseCount(std::string_view text) {
  std::size_t i = SkipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

double ParseNumber(std::string_view text) {
  std::size_t i = SkipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // The significant digits, without leading zeros and without the point,
  // and the power of ten that scales them to the typed value.
  std::string digits;
  std::int64_t scale = 0;
  bool any_digit = false;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
    } else if (IsDigit(c)) {
      any_digit = true;
      if (seen_point) --scale;
      if (c != '0' || !digits.empty()) digits.push_back(c);
    } else {
      break;
    }
  }
  if (!any_digit) return 0.0;

  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    std::size_t j = i + 1;
    bool exponent_negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent_negative = text[j++] == '-';
    if (j < text.size() && IsDigit(text[j])) {
      std::int64_t exponent = 0;
      for (; j < text.size() && IsDigit(text[j]); ++j) {
        if (exponent < kExponentClamp) exponent = exponent * 10 + (text[j] - '0');
      }
      scale += exponent_negative ? -exponent : exponent;
    }
  }

  const double zero = negative ? -0.0 : 0.0;
  if (digits.empty()) return zero;
  // The decimal exponent of the leading digit separates overflow from
  // underflow when the conversion reports the value out of range.
  const std::int64_t leading = scale + static_cast<std::int64_t>(digits.size()) - 1;
  double magnitude = 0.0;
  if (leading > 400) {
    magnitude = std::numeric_limits<double>::infinity();
  } else if (leading >= -400) {
    digits.push_back('e');
    digits += std::to_string(scale);
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (result.ec == std::errc::result_out_of_range) {
      magnitude = leading >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace matrix
