// The text a refusal gives the bytes a matrix needs, and sizes whose bytes
// pass what 64 bits count. (The figure against real runs' peaks is an
// end-to-end test, under each allocator.)
#include "common/memory_room.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace matrix {
namespace {

TEST(AboutBytesText, RoundsUpInTheLargestUnit) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "about 0 bytes"},
      {999, "about 999 bytes"},
      {1000, "about 1 KB"},
      {1001, "about 2 KB"},
      {360'000'000, "about 360 MB"},
      {400'400'000'000, "about 401 GB"},
      {999'999'999'999, "about 1000 GB"},
      {UINT64_MAX, "about 19 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(AboutBytesText(c.bytes), c.text) << c.bytes;
}

TEST(BytesOfMatrix, SizesPastTwoToTheSixtyFourStopThere) {
  const MatrixBytes bytes = BytesOfMatrix(INT32_MAX, INT32_MAX);
  EXPECT_GT(bytes.least, std::uint64_t{1} << 62);
  EXPECT_EQ(bytes.most, UINT64_MAX);
  EXPECT_THROW(RefuseWhatCannotFit({{INT32_MAX, INT32_MAX}}), MatrixTooLarge);
  EXPECT_NO_THROW(RefuseWhatCannotFit({{1, 1}, {100, 100}}));
}

// What the system can give now is what the kernel counts available and
// the swap still free, not all there is: a machine whose memory is mostly
// taken refuses what only its totals would hold.
TEST(AvailableBytes, ReadsTheAvailableMemoryAndTheFreeSwap) {
  const SystemBytes bytes = AvailableBytes(
      "MemTotal:       24678116 kB\n"
      "MemFree:          812344 kB\n"
      "MemAvailable:    2097152 kB\n"
      "SwapTotal:       8388608 kB\n"
      "SwapFree:        1048576 kB\n");
  EXPECT_TRUE(bytes.known);
  EXPECT_EQ(bytes.memory, std::uint64_t{2} << 30);
  EXPECT_EQ(bytes.swap, std::uint64_t{1} << 30);
  EXPECT_FALSE(AvailableBytes("MemTotal: 1024 kB\nSwapFree: 0 kB\n").known);
  EXPECT_FALSE(AvailableBytes("").known);
}

}  // namespace
}  // namespace matrix
