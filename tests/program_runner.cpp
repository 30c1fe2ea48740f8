#include "tests/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace matrix::testing {

namespace {

using Clock = std::chrono::steady_clock;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void Record(int wait_status, RunResult& result) {
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
}

// Waits for `pid` until `deadline`, killing it there.
void Reap(pid_t pid, Clock::time_point deadline, RunResult& result) {
  int wait_status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) break;
    if (RemainingMs(deadline) == 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      break;
    }
    usleep(2000);
  }
  Record(wait_status, result);
}

// Feeds `input` to `to_child` and collects `from_child` until it closes or
// the deadline passes.
void Pump(int to_child, std::string_view input, int from_child, Clock::time_point deadline, std::string& output) {
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  while ((from_child >= 0 || to_child >= 0) && RemainingMs(deadline) > 0) {
    // poll skips the entry of a descriptor already given up (-1).
    pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (poll(fds, 2, RemainingMs(deadline)) <= 0) continue;
    if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = write(to_child, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      if (n < 0 || input.empty()) {
        close(to_child);
        to_child = -1;
      }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[65536];
      const ssize_t n = read(from_child, buffer, sizeof buffer);
      if (n <= 0) {
        from_child = -1;
        continue;
      }
      output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (to_child >= 0) close(to_child);
}

struct Pipes {
  int input[2];
  int output[2];
  Pipes() {
    Check(pipe2(input, O_CLOEXEC) == 0, "pipe");
    Check(pipe2(output, O_CLOEXEC) == 0, "pipe");
    fcntl(input[1], F_SETFL, O_NONBLOCK);
  }
};

// In the child: standard input and output from the pipes, or as `options`
// say, no core files, then the program.
[[noreturn]] void ExecInChild(const std::vector<std::string>& command, const Pipes& pipes, const RunOptions& options) {
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  dup2(pipes.input[0], STDIN_FILENO);
  if (options.close_input) close(STDIN_FILENO);
  if (options.output_file != nullptr) {
    const int file = open(options.output_file, O_WRONLY);
    if (file < 0) _exit(126);
    dup2(file, STDOUT_FILENO);
  } else {
    dup2(pipes.output[1], STDOUT_FILENO);
  }
  if (options.close_output) close(STDOUT_FILENO);
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

std::string ReadWhole(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& command, std::string_view input, const RunOptions& options) {
  signal(SIGPIPE, SIG_IGN);
  Pipes pipes;
  char errors_name[] = "/tmp/program_runner_errors_XXXXXX";
  const int errors = mkstemp(errors_name);
  Check(errors >= 0, "mkstemp");
  unlink(errors_name);
  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    setsid();
    dup2(errors, STDERR_FILENO);
    ExecInChild(command, pipes, options);
  }
  close(pipes.input[0]);
  close(pipes.output[1]);
  RunResult result;
  const auto deadline = Clock::now() + std::chrono::seconds(options.seconds);
  Pump(pipes.input[1], input, pipes.output[0], deadline, result.output);
  close(pipes.output[0]);
  Reap(pid, deadline, result);
  result.errors = ReadWhole(errors);
  close(errors);
  return result;
}

TerminalSession::TerminalSession(const char* program, std::string_view input) {
  signal(SIGPIPE, SIG_IGN);
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0, "posix_openpt");
  const std::string slave_name = ptsname(master_);
  slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(slave_ >= 0, "open pty");
  initial_mode_ = Mode();
  Pipes pipes;
  pid_ = fork();
  Check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    setsid();
    // The first terminal a session leader opens becomes its controlling one.
    const int terminal = open(slave_name.c_str(), O_RDWR);
    if (terminal < 0) _exit(126);
    dup2(terminal, STDERR_FILENO);
    ExecInChild({program}, pipes, {});
  }
  close(pipes.input[0]);
  close(pipes.output[1]);
  output_ = pipes.output[0];
  // The answers are few; write them all now and end standard input there.
  Pump(pipes.input[1], input, -1, Clock::now() + std::chrono::seconds(5), captured_);
}

TerminalSession::~TerminalSession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(output_);
  close(slave_);
  close(master_);
}

void TerminalSession::Type(std::string_view keys) {
  Check(write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()), "type");
}

bool TerminalSession::WaitForRawMode(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while ((Mode().c_lflag & ICANON) != 0) {
    if (RemainingMs(deadline) == 0) return false;
    usleep(2000);
  }
  return true;
}

void TerminalSession::Signal(int signal_number) { kill(pid_, signal_number); }

void TerminalSession::HangUp() {
  close(master_);
  master_ = -1;
}

bool TerminalSession::StillRunningAfter(int milliseconds) {
  usleep(static_cast<useconds_t>(milliseconds) * 1000);
  return waitpid(pid_, nullptr, WNOHANG) == 0;
}

RunResult TerminalSession::Wait(int seconds) {
  RunResult result;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  Pump(-1, {}, output_, deadline, result.output);
  Reap(pid_, deadline, result);
  pid_ = -1;
  result.output.insert(0, captured_);
  return result;
}

termios TerminalSession::Mode() const {
  termios mode{};
  Check(tcgetattr(slave_, &mode) == 0, "tcgetattr");
  return mode;
}

int TerminalSession::Unread() const {
  int pending = 0;
  Check(ioctl(slave_, FIONREAD, &pending) == 0, "FIONREAD");
  return pending;
}

}  // namespace matrix::testing
