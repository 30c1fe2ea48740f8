#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/number_text.h"
#include "engine/double_bits.h"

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
// exponent of the first one, the slow and sure way: the value is first
// written to 17 significant digits, correctly rounded, and that text alone
// is rounded by its seventh digit, halves away from zero.
int SixDigitsFromText(double magnitude, char digits[kSignificant]) {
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

// The powers of ten the quick way scales by, each the nearest double.
constexpr int kQuickPowers = 300;
struct PowersOfTen {
  double value[2 * kQuickPowers + 1];
  PowersOfTen() {
    for (int k = -kQuickPowers; k <= kQuickPowers; ++k) {
      char text[8] = "1e";
      const char* end = std::to_chars(text + 2, text + sizeof text, k).ptr;
      std::from_chars(text, end, value[k + kQuickPowers]);
    }
  }
  double operator()(int k) const { return value[k + kQuickPowers]; }
};

// The same six digits the quick way, for magnitudes in [1e-280, 1e280]:
// scaled by a power of ten into [1e5, 1e6), the magnitude is known to
// within two roundings, 2.3e-10 there, and the 17-digit text lies within
// 5e-12 of it. Only the seventh digit's half can tell them apart, so away
// from it the scaled value, rounded half up, gives the digits. Returns
// false, leaving the work to the text, where it cannot be sure.
bool SixDigitsQuickly(double magnitude, char digits[kSignificant], int& exponent) {
  static const PowersOfTen kPower;
  if (!(magnitude >= 1e-280 && magnitude <= 1e280)) return false;
  const int binary = BinaryExponent(magnitude);
  int decimal = binary * 1233 >> 12;  // about binary * log10(2)
  double scaled = magnitude * kPower(5 - decimal);
  while (scaled >= 1e6) scaled = magnitude * kPower(5 - ++decimal);
  while (scaled < 1e5) scaled = magnitude * kPower(5 - --decimal);
  const double fraction = scaled - std::floor(scaled);
  if (std::fabs(fraction - 0.5) < 1e-9) return false;
  auto six = static_cast<std::uint32_t>(scaled) + (fraction > 0.5 ? 1 : 0);
  if (six == 1000000) {
    six = 100000;
    ++decimal;
  }
  for (int i = kSignificant - 1; i >= 0; --i, six /= 10) digits[i] = static_cast<char>('0' + six % 10);
  exponent = decimal;
  return true;
}

int SixDigits(double magnitude, char digits[kSignificant]) {
  int exponent = 0;
  return SixDigitsQuickly(magnitude, digits, exponent) ? exponent : SixDigitsFromText(magnitude, digits);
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
