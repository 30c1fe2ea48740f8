#include <charconv>
#include <cmath>
#include <cstring>

#include "common/number_text.h"

namespace matrix {

namespace {

constexpr std::size_t kWidth = 5;
constexpr int kSignificant = 6;

// Copies `text` right-aligned in kWidth characters, or whole if longer.
std::size_t Pad(const char* text, std::size_t length, char* out) {
  const std::size_t spaces = length < kWidth ? kWidth - length : 0;
  std::memset(out, ' ', spaces);
  std::memcpy(out + spaces, text, length);
  return spaces + length;
}

// The six significant digits of a finite non-zero magnitude and the decimal
// exponent of the first one. The value is first written to 17 significant
// digits, correctly rounded, and that text alone is rounded by its seventh
// digit, halves away from zero.
int SixDigits(double magnitude, char digits[kSignificant]) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16).ptr;
  // text is "d.dddddddddddddddde[+-]xx"
  char seventeen[17];
  seventeen[0] = text[0];
  std::memcpy(seventeen + 1, text + 2, 16);
  int exponent = 0;
  std::from_chars(text + 20, end, exponent);
  if (text[19] == '-') exponent = -exponent;

  std::memcpy(digits, seventeen, kSignificant);
  if (seventeen[kSignificant] >= '5') {
    int i = kSignificant - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++exponent;
    }
  }
  return exponent;
}

}  // namespace

std::size_t FormatNumber(double value, char* out) {
  if (std::isnan(value)) return Pad("-1.#IND", 7, out);
  if (std::isinf(value)) return value < 0 ? Pad("-1.#INF", 7, out) : Pad("1.#INF", 6, out);
  if (value == 0.0) return Pad("0", 1, out);

  char digits[kSignificant];
  const int exponent = SixDigits(std::fabs(value), digits);

  char text[kMaxNumberText];
  std::size_t n = 0;
  if (value < 0) text[n++] = '-';
  const bool fixed = exponent >= -4 && exponent < kSignificant;
  // Digits before the point, then the fraction with its leading zeros.
  const int whole = fixed ? (exponent >= 0 ? exponent + 1 : 0) : 1;
  if (whole == 0) text[n++] = '0';
  for (int i = 0; i < whole; ++i) text[n++] = digits[i];
  int last = kSignificant;  // one past the last non-zero fraction digit
  while (last > whole && digits[last - 1] == '0') --last;
  if (last > whole) {
    text[n++] = '.';
    if (fixed && exponent < 0) {
      for (int i = 0; i < -exponent - 1; ++i) text[n++] = '0';
    }
    for (int i = whole; i < last; ++i) text[n++] = digits[i];
  }
  if (!fixed) {
    const int magnitude = exponent < 0 ? -exponent : exponent;
    text[n++] = 'e';
    text[n++] = exponent < 0 ? '-' : '+';
    text[n++] = static_cast<char>('0' + magnitude / 100);
    text[n++] = static_cast<char>('0' + magnitude / 10 % 10);
    text[n++] = static_cast<char>('0' + magnitude % 10);
  }
  return Pad(text, n, out);
}

}  // namespace matrix
