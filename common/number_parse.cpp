#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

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

bool IsExponentMark(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// The answer almost every line holds, from the first character after the
// sign: at most 19 digits, at most one point among them, no exponent. Its
// digits form an integer below 10^19; where that is below 2^53 and the
// point at most 22 places in, one division by an exact power of ten rounds
// the exact quotient, as NearestDouble does. The magnitude, or nothing for
// anything else.
std::optional<double> ReadShortDecimal(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  std::size_t point = std::string_view::npos;
  std::size_t j = 0;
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
  const bool exponent = j < text.size() && (IsExponentMark(text[j]) || IsDigit(text[j]));
  const std::size_t places = point == std::string_view::npos ? 0 : digits - point;
  if (digits == 0 || digits > 19 || exponent || value >= kExactIntegers ||
      places > static_cast<std::size_t>(kLargestExactPower)) {
    return std::nullopt;
  }
  return static_cast<double>(value) / kExactPowersOfTen[places];
}

// A decimal as typed, between the reading of its text and its rounding:
// the significant digits, without leading zeros and without the point, and
// the power of ten that scales them to the typed value. Past kKeptDigits
// the digits only tell whether any of them is non-zero.
struct Decimal {
  char digits[kKeptDigits + 1 + 24];  // room for one digit more and an exponent
  std::size_t kept = 0;
  std::uint64_t value = 0;  // the kept digits as an integer, while they fit
  bool dropped_non_zero = false;
  std::int64_t scale = 0;
  bool any_digit = false;
};

// Reads the digits and the point from the start of `text` into `decimal`;
// returns where they end.
std::size_t ReadDigits(std::string_view text, Decimal& decimal) {
  bool seen_point = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
    } else if (IsDigit(c)) {
      decimal.any_digit = true;
      if (c == '0' && decimal.kept == 0) {
        if (seen_point) --decimal.scale;
      } else if (decimal.kept < kKeptDigits) {
        if (decimal.kept < 19) decimal.value = decimal.value * 10 + static_cast<std::uint64_t>(c - '0');
        decimal.digits[decimal.kept++] = c;
        if (seen_point) --decimal.scale;
      } else {
        decimal.dropped_non_zero |= c != '0';
        if (!seen_point) ++decimal.scale;
      }
    } else {
      break;
    }
  }
  return i;
}

// The exponent at the start of `text`: a mark, an optional sign and digits,
// clamped to kExponentClamp; 0 where there is none.
std::int64_t ReadExponent(std::string_view text) {
  if (text.empty() || !IsExponentMark(text[0])) return 0;
  std::size_t j = 1;
  bool negative = false;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
  std::int64_t exponent = 0;
  for (; j < text.size() && IsDigit(text[j]); ++j) {
    if (exponent < kExponentClamp) exponent = exponent * 10 + (text[j] - '0');
  }
  return negative ? -exponent : exponent;
}

// The double nearest the decimal's magnitude, which has at least one
// significant digit.
double NearestDouble(Decimal& decimal) {
  // The decimal exponent of the leading digit separates overflow from
  // underflow when the conversion reports the value out of range.
  const std::int64_t leading = decimal.scale + static_cast<std::int64_t>(decimal.kept) - 1;
  // One digit 1 stands for all the dropped ones, which rounds the same way.
  if (decimal.dropped_non_zero) {
    decimal.digits[decimal.kept++] = '1';
    --decimal.scale;
  }
  const std::int64_t scale = decimal.scale;
  if (decimal.kept < 19 && decimal.value < kExactIntegers && scale >= -kLargestExactPower &&
      scale <= kLargestExactPower) {
    // An exact integer and an exact power of ten: one multiplication or
    // division rounds their exact product or quotient, as the full
    // conversion would.
    const double power = kExactPowersOfTen[scale < 0 ? -scale : scale];
    const auto value = static_cast<double>(decimal.value);
    return scale < 0 ? value / power : value * power;
  }
  if (leading > 400) return std::numeric_limits<double>::infinity();
  if (leading < -400) return 0.0;
  char* end = decimal.digits + decimal.kept;
  *end++ = 'e';
  end = std::to_chars(end, decimal.digits + sizeof decimal.digits, scale).ptr;
  double magnitude = 0.0;
  const auto result = std::from_chars(decimal.digits, end, magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    return leading >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return magnitude;
}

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
  if (const std::optional<double> magnitude = ReadShortDecimal(text.substr(i))) {
    return negative ? -*magnitude : *magnitude;
  }
  Decimal decimal;
  i += ReadDigits(text.substr(i), decimal);
  if (!decimal.any_digit) return 0.0;
  decimal.scale += ReadExponent(text.substr(i));
  if (decimal.kept == 0) return negative ? -0.0 : 0.0;
  const double magnitude = NearestDouble(decimal);
  return negative ? -magnitude : magnitude;
}

}  // namespace matrix
