// Standard output as the programs write it: straight through to a terminal,
// so every prompt shows before its answer is read, and in 4096-byte blocks to
// a file or a pipe.
#pragma once

#include <cstddef>
#include <string_view>

namespace matrix {

class OutputStream {
 public:
  // Writes to `fd`, which stays owned by the caller.
  explicit OutputStream(int fd);

  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  void Write(std::string_view text);

  // Writes out whatever is still collected.
  void Flush();

  // True once any write has failed; nothing more is written after that.
  bool Failed() const { return error_ != 0; }
  // The errno value of the failed write, or 0.
  int Error() const { return error_; }

 private:
  void WriteThrough(const char* data, std::size_t size);

  int fd_;
  bool terminal_;
  int error_ = 0;
  char buffer_[4096];
  std::size_t used_ = 0;
};

}  // namespace matrix
