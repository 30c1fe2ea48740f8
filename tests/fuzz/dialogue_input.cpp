/*
 * The bytes go into an anonymous in-memory file, which a line reader can scan for counts before a
 * console runs the dialogue on it. Both use one descriptor and therefore one offset, so a run
 * rewinds first. Failing to create, fill or open a file aborts.
 */
#include "tests/fuzz/dialogue_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "common/number_text.h"

namespace matrix::fuzzing {

int DialogueInput::MakeInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("answers", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  // A write may take fewer bytes than asked, so the loop resumes at `done`.
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  // Writing left the offset at the end, where a reader would find nothing.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

DialogueInput::DialogueInput(const std::uint8_t* data, std::size_t size)
    : input_(MakeInput(data, size)), output_(open("/dev/null", O_WRONLY | O_CLOEXEC)), scan_(input_) {
  if (output_ < 0) std::abort();
}

DialogueInput::~DialogueInput() {
  close(input_);
  close(output_);
}

// Calls continue from one another: CountAfter(2) parses the third line, and CountAfter(0) after it
// the fourth.
int DialogueInput::CountAfter(std::size_t lines) {
  for (std::size_t i = 0; i < lines; ++i) scan_.ReadLine();
  scan_.ReadLine();
  return ParseCount(scan_.Line());
}

int DialogueInput::Run(int (*dialogue)(Console&)) {
  lseek(input_, 0, SEEK_SET);
  Console console(input_, output_, output_, "/nonexistent/terminal", "fuzz");
  const int status = dialogue(console);
  console.FlushOutput();
  return status;
}

}  // namespace matrix::fuzzing
