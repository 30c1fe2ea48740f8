/*
 * Runs a program in a child process and reports its output, exit status or signal, and peak
 * memory, either in one call over pipes or step by step on a pseudo-terminal. Both ways make
 * pipes, fork, set up the standard descriptors in the child and exec there, then pump data and
 * reap the child against one deadline. On a terminal the child is either the program itself or a
 * small job shell that starts the program in its own process group and obeys one-byte commands
 * from a pipe. The session object holds both ends of the terminal until it is hung up or
 * destroyed, and waiting for the end comes last because it forgets the process ids.
 */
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace matrix::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The message is built from errno, so the failing call has to be the last one made before this.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Clamped at zero because poll takes a negative timeout as waiting forever. Less than a whole
// millisecond left counts as none.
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
  rusage usage{};
  for (;;) {
    // wait4 has no timeout, so it is polled every 2 ms. It is used rather than waitpid because it
    // also fills in the resource usage of this one child.
    const pid_t done = wait4(pid, &wait_status, WNOHANG, &usage);
    if (done == pid) break;
    if (RemainingMs(deadline) == 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      // Blocks without a deadline, since SIGKILL cannot be caught, and collects the status so that
      // no zombie remains.
      wait4(pid, &wait_status, 0, &usage);
      break;
    }
    usleep(2000);
  }
  Record(wait_status, result);
  result.peak_kilobytes = usage.ru_maxrss;
}

// Feeds `input` to `to_child` and collects `from_child` until it closes or
// the deadline passes.
void Pump(int to_child, std::string_view input, int from_child, Clock::time_point deadline, std::string& output) {
  // With nothing to send, closing at once gives the child its end of input; otherwise a program
  // reading to the end would wait until the deadline.
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  while ((from_child >= 0 || to_child >= 0) && RemainingMs(deadline) > 0) {
    // poll skips the entry of a descriptor already given up (-1).
    pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
    // A timeout or an interrupting signal just goes round again; the loop condition decides
    // whether time is up.
    if (poll(fds, 2, RemainingMs(deadline)) <= 0) continue;
    if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      // May take only part of the input; the rest stays in the view for the next round. If the
      // child has closed its input, the write fails and the remainder is dropped.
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
        // End of output or an error ends the collecting. The descriptor is only forgotten here;
        // closing it is left to the caller.
        from_child = -1;
        continue;
      }
      output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (to_child >= 0) close(to_child);
}

// Index 0 is the reading end, 1 the writing end. Close-on-exec keeps stray copies out of the
// program, while the copies dup2 makes lose that flag and survive. There is no destructor, so each
// user closes its own ends.
struct Pipes {
  int input[2];
  int output[2];
  Pipes() {
    Check(pipe2(input, O_CLOEXEC) == 0, "pipe");
    Check(pipe2(output, O_CLOEXEC) == 0, "pipe");
    // Input larger than the pipe holds must not block the writer: the child could be stuck on a
    // full output pipe at the same moment, and neither side would move.
    fcntl(input[1], F_SETFL, O_NONBLOCK);
  }
};

// In the child: standard input and output from the pipes, or as `options`
// say, no core files, the address space limited if asked, then the program.
[[noreturn]] void ExecInChild(const std::vector<std::string>& command, const Pipes& pipes, const RunOptions& options) {
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (options.address_space > 0) {
    const rlimit address_space = {options.address_space, options.address_space};
    setrlimit(RLIMIT_AS, &address_space);
  }
  // The order below matters: the pipe is the default, a file replaces it, and closing comes last
  // so that it wins over both.
  dup2(pipes.input[0], STDIN_FILENO);
  if (options.input_file != nullptr) {
    const int file = open(options.input_file, O_RDONLY);
    if (file < 0) _exit(126);
    dup2(file, STDIN_FILENO);
  }
  if (options.close_input) close(STDIN_FILENO);
  if (options.output_file != nullptr) {
    const int file = open(options.output_file, O_WRONLY);
    if (file < 0) _exit(126);
    dup2(file, STDOUT_FILENO);
  } else {
    dup2(pipes.output[1], STDOUT_FILENO);
  }
  if (options.close_output) close(STDOUT_FILENO);
  // Last of the output settings, so it overrides the pipe, the file and even a closed output.
  if (options.output_to_errors) dup2(STDERR_FILENO, STDOUT_FILENO);
  // The pointers borrow the strings of `command`, and execv needs the null at the end. It does not
  // search PATH, so the first word must be a path.
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // Reached only if execv failed. _exit skips the exit handlers and buffered output copied from
  // the parent.
  _exit(127);
}

std::string ReadWhole(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // The child wrote through the same open file, so the shared offset stands at the end of its
  // text.
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& command, std::string_view input, const RunOptions& options) {
  // A child that exits without reading its input then makes write fail instead of killing the
  // tests.
  signal(SIGPIPE, SIG_IGN);
  Pipes pipes;
  // Errors go to a file, not a pipe: the child can never block on them, and Pump has one stream
  // less to watch. Unlinking removes the name at once, while the descriptor keeps the data.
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
  // Unless the parent drops its copy of the output's writing end, reading would never see the end.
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

namespace {

// In a job's shell, the leader of the terminal's session: starts the job in
// a process group of its own, tells the test its pid, gives it the terminal
// and continues it when asked ('f'), takes the terminal back and continues
// it when asked ('b'), and ends with its status once it has ended, 128 plus
// the signal's number when a signal ended it.
[[noreturn]] void RunJobShell(const std::vector<std::string>& command, const Pipes& pipes, int terminal,
                              bool foreground, int report, int commands, const RunOptions& options) {
  // Giving the terminal away from the background must not stop the shell.
  signal(SIGTTOU, SIG_IGN);
  const pid_t job = fork();
  if (job < 0) _exit(126);
  if (job == 0) {
    // Set both here and in the parent, so the group exists whichever of the two runs first. The
    // terminal is handed over twice for the same reason.
    setpgid(0, 0);
    if (foreground) tcsetpgrp(terminal, getpid());
    // An ignored signal stays ignored across exec, so the default is restored for the program.
    signal(SIGTTOU, SIG_DFL);
    ExecInChild(command, pipes, options);
  }
  setpgid(job, job);
  if (foreground) tcsetpgrp(terminal, job);
  // Pipe ends still open in the shell would hide the end of input from the job and the end of
  // output from the test.
  close(pipes.input[0]);
  close(pipes.input[1]);
  close(pipes.output[0]);
  close(pipes.output[1]);
  if (write(report, &job, sizeof job) != sizeof job) _exit(126);
  for (;;) {
    int status = 0;
    // A job killed by signal 9 gives 137. Without WUNTRACED a stopped job is not reported, so the
    // shell keeps waiting for commands.
    if (waitpid(job, &status, WNOHANG) == job) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    pollfd command_ready = {commands, POLLIN, 0};
    char command_byte = 0;
    // The 5 ms wait also paces the checks for the job's end.
    if (poll(&command_ready, 1, 5) == 1 && read(commands, &command_byte, 1) == 1) {
      tcsetpgrp(terminal, command_byte == 'f' ? job : getpgrp());
      kill(-job, SIGCONT);
    }
  }
}

}  // namespace

TerminalSession::TerminalSession(const std::vector<std::string>& command, std::string_view input, Start start,
                                 const RunOptions& options) {
  signal(SIGPIPE, SIG_IGN);
  // O_NOCTTY keeps the test process from taking this terminal as its own controlling one.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0, "posix_openpt");
  Resize(24, 80);
  const std::string slave_name = ptsname(master_);
  slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(slave_ >= 0, "open pty");
  // Taken before the fork, so it is the mode before the program could change it.
  initial_mode_ = Mode();
  Pipes pipes;
  int report[2];
  int commands[2];
  Check(pipe2(report, O_CLOEXEC) == 0 && pipe2(commands, O_CLOEXEC) == 0, "pipe");
  pid_ = fork();
  Check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    setsid();
    // The first terminal a session leader opens becomes its controlling one.
    const int terminal = open(slave_name.c_str(), O_RDWR);
    if (terminal < 0) _exit(126);
    dup2(terminal, STDERR_FILENO);
    if (start == Start::kSessionLeader) ExecInChild(command, pipes, options);
    RunJobShell(command, pipes, terminal, start == Start::kForegroundJob, report[1], commands[0], options);
  }
  close(pipes.input[0]);
  close(pipes.output[1]);
  close(report[1]);
  close(commands[0]);
  output_ = pipes.output[0];
  shell_commands_ = commands[1];
  program_ = pid_;
  // The shell is the direct child, but signals and state checks are meant for the job, so its pid
  // must arrive before anything else happens.
  if (start != Start::kSessionLeader) {
    pollfd ready = {report[0], POLLIN, 0};
    Check(poll(&ready, 1, 5000) == 1 && read(report[0], &program_, sizeof program_) == sizeof program_, "job");
  }
  close(report[0]);
  // The answers are few; write them all now and end standard input there.
  Pump(pipes.input[1], input, -1, Clock::now() + std::chrono::seconds(5), captured_);
}

TerminalSession::~TerminalSession() {
  // The job is the shell's child, so it can be killed here but not waited for; only the direct
  // child is reaped.
  if (program_ > 0 && program_ != pid_) kill(program_, SIGKILL);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(output_);
  close(shell_commands_);
  close(slave_);
  close(master_);
}

// Returns once the byte is written; the shell acts on it a little later.
void TerminalSession::BringToForeground() { Check(write(shell_commands_, "f", 1) == 1, "fg"); }

void TerminalSession::ContinueInBackground() { Check(write(shell_commands_, "b", 1) == 1, "bg"); }

void TerminalSession::Resize(int rows, int columns) {
  const winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  Check(ioctl(master_, TIOCSWINSZ, &size) == 0, "TIOCSWINSZ");
}

bool TerminalSession::WaitForStop(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  const std::string stat = "/proc/" + std::to_string(program_) + "/stat";
  for (;;) {
    // The state follows the command's name in parentheses.
    std::FILE* file = std::fopen(stat.c_str(), "r");
    char line[512] = {};
    if (file != nullptr) {
      if (std::fgets(line, sizeof line, file) == nullptr) line[0] = '\0';
      std::fclose(file);
    }
    // The last parenthesis is sought because the name may itself contain one. An unreadable file
    // leaves the line empty, which counts as not stopped.
    const char* name_end = std::strrchr(line, ')');
    if (name_end != nullptr && name_end[1] == ' ' && name_end[2] == 'T') return true;
    if (RemainingMs(deadline) == 0) return false;
    usleep(2000);
  }
}

void TerminalSession::ReadScreen(int milliseconds) {
  pollfd ready = {master_, POLLIN, 0};
  while (poll(&ready, 1, milliseconds) == 1) {
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    screen_.append(buffer, static_cast<std::size_t>(n));
    // Only the first read waits; after it, whatever is already there is drained without delay.
    milliseconds = 0;
  }
}

// The search covers everything read so far, so `from` is needed to skip an earlier appearance of
// the same text.
bool TerminalSession::WaitForScreen(std::string_view text, int seconds, std::size_t from) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    ReadScreen(20);
    if (screen_.find(text, from) != std::string::npos) return true;
    if (RemainingMs(deadline) == 0) return false;
  }
}

const std::string& TerminalSession::Screen() {
  ReadScreen(0);
  return screen_;
}

void TerminalSession::Type(std::string_view keys) {
  Check(write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()), "type");
}

bool TerminalSession::WaitForRawMode(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // The mode belongs to the terminal, not to a descriptor, so the program's change shows through
  // the slave end held here.
  while ((Mode().c_lflag & ICANON) != 0) {
    if (RemainingMs(deadline) == 0) return false;
    usleep(2000);
  }
  return true;
}

void TerminalSession::Signal(int signal_number) { kill(program_, signal_number); }

void TerminalSession::HangUp() {
  close(master_);
  // Keeps the destructor from closing a descriptor number that may have been reused since.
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
  // Both processes are forgotten so that the destructor cannot signal a pid that now belongs to
  // another process.
  pid_ = -1;
  program_ = -1;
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
