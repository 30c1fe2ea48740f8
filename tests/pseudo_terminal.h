// Tests that need a pseudo-terminal, skipped with the reason where none can
// be opened (a container or build root without /dev/pts), so the rest of
// the suite still says pass or fail for what it can test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace matrix::testing {

// Why no pseudo-terminal can be opened here, or "" when one can: the same
// steps the tests take, master and slave.
inline std::string WhyNoPseudoTerminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return std::string("posix_openpt: ") + std::strerror(errno);
  std::string why;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    why = std::string("grantpt: ") + std::strerror(errno);
  } else {
    const char* name = ptsname(master);
    const int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
      why = std::string("open pty: ") + std::strerror(errno);
    } else {
      close(slave);
    }
  }
  close(master);
  return why;
}

// The fixture of every suite that drives a pseudo-terminal.
class NeedsPseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = WhyNoPseudoTerminal();
    if (!why.empty()) GTEST_SKIP() << "no pseudo-terminal can be opened here (" << why << ")";
  }
};

}  // namespace matrix::testing
