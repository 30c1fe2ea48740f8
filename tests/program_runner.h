// Runs a built program the way the end-to-end tests need it: in a new
// session, its answers piped in, everything it prints captured, and never
// for longer than a time bound.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace matrix::testing {

struct RunResult {
  std::string output;
  std::string errors;       // what it wrote to standard error
  int status = -1;          // exit status, or -1 when it did not exit normally
  int signal = 0;           // the signal that ended it, if one did
  bool timed_out = false;   // killed at the time bound
  long peak_kilobytes = 0;  // the most memory it held at once (resident)
};

struct RunOptions {
  int seconds = 60;
  bool close_input = false;           // start with no standard input at all
  const char* output_file = nullptr;  // standard output goes there, not to the capture
  bool close_output = false;          // start with no standard output at all
  std::size_t address_space = 0;      // bytes of address space it may use, as ulimit -v sets; 0: no limit
  const char* input_file = nullptr;   // standard input comes from there, not from the pipe
  bool output_to_errors = false;      // standard output goes where standard error does
};

// Runs `command` (the program and its arguments) in a new session without a
// controlling terminal, so the final pause returns at once, with `input` on
// a pipe to its standard input.
RunResult RunProgram(const std::vector<std::string>& command, std::string_view input, const RunOptions& options = {});
inline RunResult RunProgram(const char* program, std::string_view input, const RunOptions& options = {}) {
  return RunProgram(std::vector<std::string>{program}, input, options);
}

// How a program at a terminal is started: as the leader of its session, or
// as a job of a shell, in a process group of its own, in the foreground or
// in the background. Only a job's process group is not orphaned, so only a
// job can be stopped by a signal and continued.
enum class Start { kSessionLeader, kForegroundJob, kBackgroundJob };

// A program whose controlling terminal is a pseudo-terminal held by the
// test, 80 columns by 24 rows to begin with: answers still come through a
// pipe (or a file, as `options` say), the keys through the terminal, and
// standard error goes to the terminal.
class TerminalSession {
 public:
  TerminalSession(const std::vector<std::string>& command, std::string_view input, Start start = Start::kSessionLeader,
                  const RunOptions& options = {});
  TerminalSession(const char* program, std::string_view input)
      : TerminalSession(std::vector<std::string>{program}, input) {}
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Sends `keys` as if typed at the terminal.
  void Type(std::string_view keys);
  // Waits at most `seconds` for the program to switch the terminal to raw
  // input, which it does when its pause begins.
  bool WaitForRawMode(int seconds = 20);
  // Whether the program is still running after waiting `milliseconds`.
  bool StillRunningAfter(int milliseconds);
  // Sends the program a signal.
  void Signal(int signal_number);
  // Waits at most `seconds` for the program to be stopped by a signal.
  bool WaitForStop(int seconds = 20);
  // A job's shell gives it the terminal and continues it, as fg does.
  void BringToForeground();
  // A job's shell takes the terminal back and continues the job without
  // it, as bg does after a stop.
  void ContinueInBackground();
  // The terminal's window takes a new size, as when it is resized.
  void Resize(int rows, int columns);
  // Waits at most `seconds` for `text` to appear among what the program
  // wrote to the terminal, from its `from`-th byte on.
  bool WaitForScreen(std::string_view text, int seconds = 20, std::size_t from = 0);
  // Everything the program wrote to the terminal so far.
  const std::string& Screen();
  // Closes the terminal's far end, as when a terminal window goes away.
  void HangUp();
  // Waits at most `seconds` for the program to end; kills it otherwise.
  RunResult Wait(int seconds = 20);
  // The terminal's mode before the program started, and now.
  const termios& InitialMode() const { return initial_mode_; }
  termios Mode() const;
  // Bytes typed at the terminal that nobody has read.
  int Unread() const;

 private:
  // Reads what the terminal has for the test, waiting at most
  // `milliseconds` for the first of it.
  void ReadScreen(int milliseconds);

  int master_ = -1;
  int slave_ = -1;  // kept open so the mode and the queue can be read
  int output_ = -1;
  int shell_commands_ = -1;  // to a job's shell
  pid_t pid_ = -1;           // the session leader: the program, or a job's shell
  pid_t program_ = -1;
  std::string screen_;
  termios initial_mode_{};
  std::string captured_;
};

}  // namespace matrix::testing
