// Feeds a fuzzer's bytes to a dialogue in this process: the bytes become a
// file the console reads as standard input, the output goes nowhere and no
// terminal is opened for the pause.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/console.h"
#include "common/line_reader.h"

namespace matrix::fuzzing {

class DialogueInput {
 public:
  DialogueInput(const std::uint8_t* data, std::size_t size);
  ~DialogueInput();
  DialogueInput(const DialogueInput&) = delete;
  DialogueInput& operator=(const DialogueInput&) = delete;

  // The next answer read as a count, exactly as the dialogue would read it,
  // for checking the sizes before a run; `lines` answers are skipped first.
  int CountAfter(std::size_t lines);

  // Runs `dialogue` on the bytes from their start.
  int Run(int (*dialogue)(Console&));

 private:
  static int MakeInput(const std::uint8_t* data, std::size_t size);

  int input_;
  int output_;
  LineReader scan_;  // reads ahead for CountAfter, sharing the file offset
};

}  // namespace matrix::fuzzing
