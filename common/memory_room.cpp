#include "common/memory_room.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/element_list.h"

namespace matrix {

namespace {

constexpr std::uint64_t kUnlimited = UINT64_MAX;

// Sums and products that stop at kUnlimited: a count of bytes past 2^64
// cannot fit anyway.
std::uint64_t CappedSum(std::uint64_t a, std::uint64_t b) { return a > kUnlimited - b ? kUnlimited : a + b; }
std::uint64_t CappedProduct(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > kUnlimited / b ? kUnlimited : a * b;
}

// The usable size of the block the allocator gives for `size` bytes, the
// same block the container's `new` of that size gets.
std::uint64_t UsableBytes(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  const std::uint64_t usable = malloc_usable_size(block);
  std::free(block);
  return std::max<std::uint64_t>(usable, size);
}

constexpr std::uint64_t kWord = sizeof(void*);
constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kCachedCopies = std::uint64_t{1} << 20;

// A number read from the first line of `path`, or kUnlimited where the file
// is missing or says "max".
std::uint64_t NumberInFile(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  if (!(file >> text) || text == "max") return kUnlimited;
  return std::strtoull(text.c_str(), nullptr, 10);
}

std::uint64_t Headroom(std::uint64_t limit, std::uint64_t used) {
  if (limit == kUnlimited) return kUnlimited;
  return limit > used ? limit - used : 0;
}

// What the cgroup this process is in, and each one above it, still lets
// it have, memory and swap.
std::uint64_t CgroupBytesLeft(std::uint64_t system_swap) {
  std::ifstream membership("/proc/self/cgroup");
  std::string line;
  std::string path;
  while (std::getline(membership, line)) {
    if (line.starts_with("0::")) path = line.substr(3);
  }
  if (path.empty()) return kUnlimited;
  std::uint64_t left = kUnlimited;
  for (;;) {
    const std::string group = "/sys/fs/cgroup" + (path == "/" ? std::string() : path) + "/";
    const std::uint64_t memory = Headroom(NumberInFile(group + "memory.max"), NumberInFile(group + "memory.current"));
    const std::uint64_t swap_limit = NumberInFile(group + "memory.swap.max");
    const std::uint64_t swap =
        swap_limit == kUnlimited ? system_swap : Headroom(swap_limit, NumberInFile(group + "memory.swap.current"));
    if (memory != kUnlimited) left = std::min(left, CappedSum(memory, swap));
    if (path == "/" || path.empty()) break;
    path.erase(std::max<std::size_t>(path.rfind('/'), 1));
  }
  return left;
}

// The process's address space and data now, from /proc/self/status, in
// bytes.
struct ProcessBytes {
  std::uint64_t address_space = 0;
  std::uint64_t data = 0;
};
ProcessBytes UsedBytes() {
  ProcessBytes used;
  std::ifstream status("/proc/self/status");
  std::string field;
  std::uint64_t kilobytes = 0;
  while (status >> field) {
    if (field == "VmSize:" && status >> kilobytes) used.address_space = kilobytes * 1024;
    if (field == "VmData:" && status >> kilobytes) used.data = kilobytes * 1024;
  }
  return used;
}

std::uint64_t LimitLeft(int resource, std::uint64_t used) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  return Headroom(limit.rlim_cur, used);
}

}  // namespace

MatrixBytes BytesOfMatrix(std::int64_t rows, std::int64_t columns) {
  const auto r = static_cast<std::uint64_t>(rows);
  const auto c = static_cast<std::uint64_t>(columns);
  const std::uint64_t number = UsableBytes(sizeof(double));
  const std::uint64_t row = UsableBytes(sizeof(Row));
  // A number: its block and its slot in the row's array; a row: its block
  // and its slot in the matrix's.
  const std::uint64_t least =
      CappedSum(CappedProduct(CappedProduct(r, c), number + kWord), CappedProduct(r, row + kWord));
  // At worst each block has a word of header, each slot array rounds up to
  // a page and has a header too, the longest array is copied once as it
  // grows, and the allocator keeps a megabyte of the arrays' freed copies
  // cached.
  const std::uint64_t per_row = row + kWord + 2 * kWord + kPage;
  const std::uint64_t once = CappedProduct(std::max(r, c), kWord) + kPage + kCachedCopies;
  const std::uint64_t most =
      CappedSum(CappedSum(CappedProduct(CappedProduct(r, c), number + 2 * kWord), CappedProduct(r, per_row)), once);
  return {least, most};
}

SystemBytes AvailableBytes(std::string_view meminfo) {
  SystemBytes bytes;
  bool memory = false, swap = false;
  std::size_t start = 0;
  while (start < meminfo.size()) {
    std::size_t end = meminfo.find('\n', start);
    if (end == std::string_view::npos) end = meminfo.size();
    const std::string line(meminfo.substr(start, end - start));
    start = end + 1;
    char field[32] = {};
    unsigned long long kilobytes = 0;
    if (std::sscanf(line.c_str(), "%31s %llu kB", field, &kilobytes) != 2) continue;
    if (std::string_view(field) == "MemAvailable:") {
      bytes.memory = CappedProduct(kilobytes, 1024);
      memory = true;
    } else if (std::string_view(field) == "SwapFree:") {
      bytes.swap = CappedProduct(kilobytes, 1024);
      swap = true;
    }
  }
  bytes.known = memory && swap;
  return bytes;
}

std::string AboutBytesText(std::uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
  std::size_t unit = 0;
  std::uint64_t size = 1;
  while (unit + 1 < std::size(kUnits) && bytes / size >= 1000) {
    size *= 1000;
    ++unit;
  }
  const std::uint64_t count = bytes / size + (bytes % size != 0 ? 1 : 0);
  return "about " + std::to_string(count) + " " + kUnits[unit];
}

MatrixTooLarge::MatrixTooLarge(std::int64_t rows, std::int64_t columns, std::uint64_t bytes)
    : text_("a " + std::to_string(rows) + "x" + std::to_string(columns) + " matrix needs " + AboutBytesText(bytes)) {}

namespace {

// Bytes the process may still take: the least of its address-space and data
// limits less what it uses, its cgroup's memory (and swap) limit less what
// the cgroup uses, and what the system can give now (physical memory and
// swap where it does not say). UINT64_MAX where nothing says.
std::uint64_t BytesLeft() {
  std::ifstream file("/proc/meminfo");
  const std::string meminfo((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  SystemBytes system = AvailableBytes(meminfo);
  struct sysinfo machine {};
  if (!system.known && sysinfo(&machine) == 0) {
    system = {CappedProduct(machine.totalram, machine.mem_unit), CappedProduct(machine.totalswap, machine.mem_unit),
              true};
  }
  std::uint64_t left = system.known ? CappedSum(system.memory, system.swap) : kUnlimited;
  const std::uint64_t swap = system.swap;
  const ProcessBytes used = UsedBytes();
  left = std::min(left, LimitLeft(RLIMIT_AS, used.address_space));
  left = std::min(left, LimitLeft(RLIMIT_DATA, used.data));
  return std::min(left, CgroupBytesLeft(swap));
}

}  // namespace

void RefuseWhatCannotFit(std::initializer_list<MatrixShape> matrices) {
  const std::uint64_t left = BytesLeft();
  std::uint64_t needed = 0;
  for (const MatrixShape& shape : matrices) {
    const MatrixBytes bytes = BytesOfMatrix(shape.rows, shape.columns);
    needed = CappedSum(needed, bytes.least);
    // Its last row's last number is appended while all the rest is there,
    // the row's slot array then held twice, one slot shorter the second
    // time.
    const std::uint64_t growing =
        CappedSum(needed, CappedProduct(static_cast<std::uint64_t>(shape.columns) - 1, kWord));
    if (growing > left) throw MatrixTooLarge(shape.rows, shape.columns, bytes.most);
  }
}

}  // namespace matrix
