// The formatter on every double. The text is never longer than the longest
// possible one nor shorter than the width, reads back within six-digit
// precision, shows a minus sign only on negative numbers and not-a-number,
// and spells the non-finite values as fixed words.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size != sizeof(double)) return -1;
  double value = 0;
  std::memcpy(&value, data, sizeof value);
  char out[matrix::kMaxNumberText + 1];
  const std::size_t length = matrix::FormatNumber(value, out);
  if (length < 5 || length > matrix::kMaxNumberText) __builtin_trap();
  const std::string text(out, length);
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos || (start > 0 && length != 5)) __builtin_trap();
  const std::string shown = text.substr(start);
  if (std::isnan(value)) {
    if (shown != "-1.#IND") __builtin_trap();
  } else if (std::isinf(value)) {
    if (shown != (value > 0 ? "1.#INF" : "-1.#INF")) __builtin_trap();
  } else {
    if ((shown[0] == '-') != (value < 0)) __builtin_trap();
    const double back = matrix::ParseNumber(shown);
    if (!(std::fabs(back - value) <= 5.000001e-6 * std::fabs(value))) __builtin_trap();
    if (shown.find_first_not_of("0123456789.-+e") != std::string::npos) __builtin_trap();
  }
  return 0;
}
