#include <charconv>
#include <cstdint>
#include <limits>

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

// More significant digits than any number halfway between two doubles has
// (at most 767), so the first ones decide the rounding with the help of one
// bit for the rest.
constexpr std::size_t kKeptDigits = 800;

// Every power of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::int64_t kLargestExactPower = 22;
// Digit strings below this are integers a double holds exactly.
constexpr std::uint64_t kExactIntegers = std::uint64_t{1} << 53;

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

  {
    // The answer almost every line holds: at most 19 digits, at most one
    // point among them, no exponent. Its digits form an integer below
    // 10^19; where that is below 2^53 and the point at most 22 places in,
    // one division by an exact power of ten rounds the exact quotient, as
    // below. Anything else is read the general way.
    std::uint64_t value = 0;
    std::size_t digits = 0;
    std::size_t point = std::string_view::npos;
    std::size_t j = i;
    for (; j < text.size() && digits <= 19; ++j) {
      const char c = text[j];
      if (IsDigit(c)) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        ++digits;
      } else if (c == '.' && point == std::string_view::npos) {
        point = digits;
      } else {
        break;
      }
    }
    const bool exponent =
        j < text.size() && (text[j] == 'e' || text[j] == 'E' || text[j] == 'd' || text[j] == 'D' || IsDigit(text[j]));
    const std::size_t places = point == std::string_view::npos ? 0 : digits - point;
    if (digits > 0 && digits <= 19 && !exponent && value < kExactIntegers &&
        places <= static_cast<std::size_t>(kLargestExactPower)) {
      const double magnitude = static_cast<double>(value) / kExactPowersOfTen[places];
      return negative ? -magnitude : magnitude;
    }
  }

  // The significant digits, without leading zeros and without the point,
  // and the power of ten that scales them to the typed value. Past
  // kKeptDigits the digits only tell whether any of them is non-zero: one
  // digit 1 stands for them all, which rounds the same way.
  char digits[kKeptDigits + 1 + 24];
  std::size_t kept = 0;
  std::uint64_t value = 0;  // the kept digits as an integer, while they fit
  bool dropped_non_zero = false;
  std::int64_t scale = 0;
  bool any_digit = false;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
    } else if (IsDigit(c)) {
      any_digit = true;
      if (c == '0' && kept == 0) {
        if (seen_point) --scale;
      } else if (kept < kKeptDigits) {
        if (kept < 19) value = value * 10 + static_cast<std::uint64_t>(c - '0');
        digits[kept++] = c;
        if (seen_point) --scale;
      } else {
        dropped_non_zero |= c != '0';
        if (!seen_point) ++scale;
      }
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
  if (kept == 0) return zero;
  // The decimal exponent of the leading digit separates overflow from
  // underflow when the conversion reports the value out of range.
  const std::int64_t leading = scale + static_cast<std::int64_t>(kept) - 1;
  if (dropped_non_zero) {
    digits[kept++] = '1';
    --scale;
  }
  double magnitude = 0.0;
  if (kept < 19 && value < kExactIntegers && scale >= -kLargestExactPower && scale <= kLargestExactPower) {
    // An exact integer and an exact power of ten: one multiplication or
    // division rounds their exact product or quotient, as the full
    // conversion would.
    const double power = kExactPowersOfTen[scale < 0 ? -scale : scale];
    magnitude = scale < 0 ? static_cast<double>(value) / power : static_cast<double>(value) * power;
  } else if (leading > 400) {
    magnitude = std::numeric_limits<double>::infinity();
  } else if (leading >= -400) {
    char* end = digits + kept;
    *end++ = 'e';
    end = std::to_chars(end, digits + sizeof digits, scale).ptr;
    const auto result = std::from_chars(digits, end, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
      magnitude = leading >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace matrix
