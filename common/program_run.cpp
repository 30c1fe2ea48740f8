/*
 * Runs a dialogue on a console over the standard streams and settles the exit status. A memory
 * failure becomes a status and a message first, and the output is flushed in either case. A failed
 * flush then outranks both, so at most one line is reported.
 */
#include "common/program_run.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "common/memory_room.h"

namespace matrix {

namespace {

void Report(const char* program, const char* problem) {
  const std::string line = std::string(program) + ": " + problem + "\n";
  // Nothing is left to do if standard error fails too.
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

int RunOnStandardStreams(const char* program, int (*dialogue)(Console&)) {
  Console console(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, "/dev/tty", program);
  int status = Console::kCompleted;
  std::string shortage = "out of memory";
  try {
    status = dialogue(console);
  } catch (const MatrixTooLarge& refused) {
    status = Console::kOutOfMemory;
    shortage = std::string(refused.what()) + "; " + shortage;
  } catch (const std::bad_alloc&) {
    status = Console::kOutOfMemory;
  }
  // Flushing comes before the shortage report, so output still collected goes out even when memory
  // ran short.
  if (!console.FlushOutput()) {
    Report(program, (std::string("cannot write the output: ") + std::strerror(console.OutputError())).c_str());
    return Console::kOutputFailed;
  }
  if (status == Console::kOutOfMemory) Report(program, shortage.c_str());
  return status;
}

}  // namespace matrix
